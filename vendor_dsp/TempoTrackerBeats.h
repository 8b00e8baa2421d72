#pragma once
// Beat tracking for DJ music: a steady grid where the music is steady, the music's own
// beats where it is not.
//
// First a dynamic-programming pass finds the chain of beats that best balances landing
// on strong onsets against keeping the beat period (it follows gradual tempo changes and
// bridges breaks). Then one fixed grid (period and phase) is fitted to the whole
// envelope: if most chained beats sit on it, the track is steady and the grid is the
// answer, which is what a DJ wants (no jitter, one exact tempo); long stretches where the
// chain ran half a period off the grid at its period (offbeat chords through a quiet intro
// or a break) count as on it. Otherwise the chain is
// cut into runs that are straight lines in time; each long run gets its own fitted grid
// and the rest keeps the chained beats.
//
// Pure function of its input; any thread.

#include <vector>

namespace pt::vendor
{

class TempoTrackerBeats
{
public:
    struct Result
    {
        std::vector<double> beats;     // onset-frame positions, increasing
        std::vector<double> periods;   // local beat period at each beat, onset frames
        double period = 0.0;           // the track's beat period (dominant steady part)
        double steadiness = 0.0;       // share of chained beats on the one fitted grid
        bool oneGrid = false;          // the beats are one fixed grid (period, phase)
        double phase = 0.0;            // onset frame of one grid beat, when oneGrid
    };

    /** Re-lays a one-grid result with its phase moved by `shift` onset frames, over frames
        [from, to) as track() lays it. */
    static void shiftGrid (Result& result, double shift, int from, int to);

    /** `envelope`: normalised onset envelope; `period`: beat period in onset frames;
        `activeStart`/`activeEnd`: onset frames where the music is. `steadyOnly` fits
        the one grid whatever the steadiness. */
    static Result track (const std::vector<float>& envelope, double period, int activeStart,
                         int activeEnd, bool steadyOnly);

    /** Best fixed grid over frames [from, to) with a period within `range` (a fraction)
        of `period`; returns period and phase (the frame of one beat). */
    struct Grid
    {
        double period = 0.0, phase = 0.0, score = 0.0;
    };
    static Grid fitGrid (const std::vector<float>& envelope, int from, int to, double period, double range);

    /** The dynamic-programming beat chain over the whole envelope. */
    static std::vector<int> chainBeats (const std::vector<float>& envelope, double period);
};

} // namespace pt::vendor
