#pragma once
// Holds a synced deck's beat phase on the host's beat for as long as Sync Lock holds.
//
// Once a block, before the deck renders, it compares where the deck's beat is heard with
// where the host's beat is, and answers with a small trim of the playback rate that pulls
// the two together (a first-order loop: a phase error of e seconds trims the rate by
// e / kPullSeconds, at most kMaxTrim), or, past kJumpSeconds, with a jump straight onto
// the host's phase. The tempo itself follows the host's tempo block by block elsewhere;
// the trim only takes out what that leaves behind (a speed glide's lag through a tempo
// ramp, the few samples a start lands off, a grid whose beats breathe), so it stays far
// below what an ear hears as a pitch change, and with key lock on the stretcher takes it
// as tempo alone.
//
// The host's phase comes from its musical position (quarter notes counted from its bar
// start when it gives one), never from its time in seconds times its current tempo, which
// is wrong as soon as the tempo has changed once. A host loop that jumps back by whole
// bars leaves the phase as it was; one that jumps to another phase is caught by the jump.
//
// A plain audio-thread class: no allocation, no lock.

#include <optional>

namespace pt
{

class BeatGrid;

class HostPhaseLock
{
public:
    static constexpr double kPullSeconds = 0.5;    // the loop's time constant
    static constexpr double kMaxTrim = 0.004;      // 0.4 %: under 7 cents without key lock
    static constexpr double kJumpSeconds = 0.025;  // beyond this the deck jumps onto the beat
    static constexpr double kTrimStep = 0.0001;    // the trim moves in steps (0.05 ms of error)

    struct Host
    {
        double beats = 0.0;      // musical position in quarter notes (from the bar start)
        double tempo = 120.0;    // beats per minute, > 0
    };

    struct Correction
    {
        double trim = 1.0;       // multiplies the playback rate for this block
        bool jump = false;
        double shiftFrames = 0.0;   // on a jump: add to the deck's position (track frames)
    };

    /** The host's beat phase, -0.5..0.5 beats (0 on the beat). */
    static double hostPhase (double beats) noexcept;

    /** Phase error (deck minus host) in beats, -0.5..0.5; nothing when the grid has no
        beat near the heard position. */
    static std::optional<double> phaseError (const BeatGrid& grid, double heardPosition, double hostBeats) noexcept;

    /** The correction for one block. `heardPosition` is the track frame heard at the
        block's first output frame; `fileFramesPerHostFrame` how far the deck moves per
        output frame at its current speed. */
    Correction follow (const BeatGrid& grid, double heardPosition, const Host& host,
                       double hostSampleRate, double fileFramesPerHostFrame) const noexcept;
};

} // namespace pt
