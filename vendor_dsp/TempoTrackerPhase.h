#pragma once
// Which of the regular events is the beat, once tempo and grid are known.
//
// A grid fitted to onsets locks onto the strongest regular events, and those are not
// always the beats: in swung music the late eighth note can be louder than the beat, and
// in "oom-pah" styles (polka, ska, much game and march music) the chord on the offbeat
// often outweighs the bass note on the beat. Two musical regularities settle it:
//   - swing is long-short: the beat comes first and the swung note two thirds of a beat
//     later. A grid with its strongest neighbour one third of a period *after* it sits on
//     the swung note; the beat is that neighbour.
//   - kick drums and bass notes mark the beat in offbeat-accented styles: when the low
//     band's onsets sit clearly half a period away from a grid locked onto the loud
//     offbeat chop, the beat is there.
//   - in reggae's one-drop and rockers beats everything tonal (chop, bass, organ) sits
//     on the offbeats and only the drums mark the beat: when half a period away the
//     onsets are mostly drums, with a kick among them, as loud as any drum on the grid,
//     the beat is there. When the chop itself sounds like a drum (a muted guitar), its
//     pitch still gives it away: chord attacks on the grid, none half a period away,
//     and the loudest low drum hit of the cycle there.
//   - harmony changes on beats, not between them. When the onsets at the grid and half a
//     period away are of similar strength, the position where the pitch-class profile
//     changes more is the beat.
//
// Pure function of its input; any thread.

#include "vendor_dsp/TempoTrackerBeats.h"

#include <vector>

namespace pt::vendor
{

class TempoTrackerPhase
{
public:
    /** The shift in onset frames (0, a third or half of a period) that puts a one-grid
        result on the beat. `lowEnvelope`: the onset envelope of the low band alone;
        `percussiveEnvelope`: that of the percussive part alone (empty: not used);
        `lowPercussiveEnvelope`: that part below the low band's edge (empty: not used).
        `chroma`: 12 values per pitch-class frame, frame j centred on onset frame
        j * chromaEvery - chromaLag. */
    static double beatShift (const TempoTrackerBeats::Result& result, const std::vector<float>& envelope,
                             const std::vector<float>& lowEnvelope,
                             const std::vector<float>& chroma, int chromaEvery, int chromaLag,
                             const std::vector<float>& percussiveEnvelope = {},
                             const std::vector<float>& lowPercussiveEnvelope = {});

    /** Mean over `beats` of the strongest value of `e` within 3 % of a period of
        beat + fraction * period. */
    static double strengthAt (const std::vector<double>& beats, double period, const std::vector<float>& e,
                              double fraction);
};

} // namespace pt::vendor
