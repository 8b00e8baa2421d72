#pragma once
// Which metrical level a drummer's pattern puts the beat on, once a grid is laid.
//
// Slow music with busy hats and fast music with a half-time feel can have the same
// envelope periodicities, so tempo induction alone guesses the octave of pieces between
// 70 and 100 or 140 and 200 BPM. The drums say which it is: in a backbeat the kick
// falls on one beat and the snare (or clap) on the next.
//   - A slow grid with the kick on its beats and the snare halfway between them (or the
//     other way round) is the half-time reading of a fast backbeat: the beat is twice as
//     fast. So is one with swung eighths a third and five sixths of the way through its
//     beats and an even bass on its beats and halfway (fast swing with a walking bass).
//   - A fast grid whose kick and snare both lean to the same half of its beats (every
//     other beat), with the beats between left to the hats, is the double-time reading
//     of a slow backbeat under sixteenth-note hats: the beat is half as fast. Swung
//     eighths on the grid's own beats keep it.
// An offbeat chord chop (ska, oom-pah) leaves a slow grid alone: the chop is no snare,
// and the kick there sits on the beats together with the bass.
//
// Pure function of its input; any thread.

#include "vendor_dsp/TempoTrackerBeats.h"

#include <vector>

namespace pt::vendor
{

class TempoTrackerOctave
{
public:
    /** 2 when the one-grid result's beats should be twice as fast, 0.5 when half as fast
        (`keepOddBeats` then says which of its beats stay: the odd ones, or the even
        ones), 1 to keep it. `lowDrums`: the percussive onsets below the low band's edge
        (kicks); `highDrums`: the percussive onsets above it (snares, claps, hats);
        `low`: all onsets of the low band (kicks and bass notes). `bpm` is the grid's tempo: only 70-100 BPM grids may double,
        only 140-200 BPM grids may halve. */
    static double factor (const TempoTrackerBeats::Result& result, double bpm, const std::vector<float>& envelope,
                          const std::vector<float>& lowDrums,
                          const std::vector<float>& highDrums, const std::vector<float>& low, bool& keepOddBeats);

    /** Re-lays a one-grid result at `factor` (2 or 0.5) of its tempo over frames
        [from, to), keeping the odd or even beats when halving. */
    static void apply (TempoTrackerBeats::Result& result, double factor, bool keepOddBeats, int from, int to);
};

} // namespace pt::vendor
