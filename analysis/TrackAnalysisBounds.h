#pragma once
// Range checks for what an analysis file hands to a deck.
//
// An analysis file is text that anyone may have edited, and its numbers go straight into
// the deck: a tempo divides frame counts and is turned into integers by the grid and the
// effects, the gain multiplies the output, the downbeat index is subtracted from beat
// counts. So every value read is brought into the range the deck and analysis produce
// themselves: a tempo that is not positive takes the default 120, any other is clamped to
// 30..256 BPM; the gain to the autogain's own span (-18..+30 dB); positions to frames
// 0..2^31-1 (a cue before the track start counts as unset); the downbeat to an index the
// grid can hold; the grid mode to 0 or 1. Pure functions, any thread.

#include "analysis/TrackAnalysisFile.h"

namespace pt
{

namespace AnalysisBounds
{
    constexpr double kMinTempo = 30.0;
    constexpr double kMaxTempo = 256.0;
    constexpr double kDefaultTempo = 120.0;
    constexpr double kMaxFrame = 2147483647.0;

    double tempo (double bpm) noexcept;
    double autogain (double gain) noexcept;

    /** One entry of a beat list as read. */
    void apply (BeatMarker& marker) noexcept;
    /** Everything else of a read file; the beat list is bounded as it is built. */
    void apply (TrackAnalysis& analysis) noexcept;
}

} // namespace pt
