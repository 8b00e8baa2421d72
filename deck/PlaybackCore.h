#pragma once
// The deck's per-frame player: reads the track at a fractional position with cubic
// interpolation, crossfades out of every jump, glides the speed, wraps loops, keeps the
// start point and walks the beat grid.
//
// It runs on the audio thread only. Control threads change the deck's fields at any
// time; the core reads them once per call and writes back what it moved. A jump a
// command made while the core ran wins over the core's own advance (the position is
// written back only if nobody else wrote it meanwhile), so a cue press is never lost.

#include "common/AntiDenormal.h"
#include "deck/BeatGrid.h"
#include "deck/PositionWarp.h"

#include <cstdint>

namespace pt
{

class Deck;

class PlaybackCore
{
public:
    static constexpr double kDeclickFactor = 0.984;   // about 430 frames from 1 to 0.001
    static constexpr double kDeclickFloor = 0.001;
    static constexpr double kNudgeCreepPerFrame = 2.5e-7;
    static constexpr double kStopSpeed = 0.001;

    /** What stays constant for one call. */
    struct Block
    {
        double baseSpeed = 1.0;      // file rate / host rate, times r without the stretcher
        double speedGlide = 0.0;     // one-pole coefficients of the engine
        double decay = 0.0;
        double balanceLeft = 1.0, balanceRight = 1.0;
        const BeatGrid* grid = nullptr;
        PositionWarp* warp = nullptr;   // the deck's Gatewarp
        double hostRate = 44100.0;
        bool quantise = false;
        /** Under timecode control: the record's speed for each frame (1.0 nominal), which
            replaces the motor, the jog and the reverse switch; null otherwise. */
        const float* timecodeSpeed = nullptr;
        /** Added to every timecode speed: the pull toward the record's position. */
        double timecodePull = 0.0;
    };

    /** A mapped position this far from the deck's (in seconds) crossfades. */
    static constexpr double kWarpDeclickSeconds = 0.002;

    /** Produces `n` frames into `left`/`right`. */
    static void produce (Deck& deck, const Block& block, AntiDenormalTable& antiDenormal,
                         float* left, float* right, int n) noexcept;

    /** 4-point cubic read of one frame (0 outside 0 < i < length - 2). */
    static void readFrame (const std::int16_t* frames, int length, double position,
                           double& left, double& right) noexcept;

    /** Loop length of beat-loop mode in frames: 2^index / 32 beats. */
    static double beatLoopLength (int index, double fileRate, double tempo) noexcept;

private:
    /** `produce` with the timecode's terms in the frame loop or without them. */
    template <bool timecode>
    static void produceFrames (Deck& deck, const Block& block, AntiDenormalTable& antiDenormal,
                               float* left, float* right, int n) noexcept;
};

} // namespace pt
