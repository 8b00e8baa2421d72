#include "deck/HostPhaseLock.h"

#include "deck/BeatGrid.h"

#include <algorithm>
#include <cmath>

namespace pt
{

namespace
{
    double wrapHalf (double beats) noexcept
    {
        return beats - std::floor (beats + 0.5);
    }
} // namespace

double HostPhaseLock::hostPhase (double beats) noexcept
{
    return std::isfinite (beats) ? wrapHalf (beats) : 0.0;
}

std::optional<double> HostPhaseLock::phaseError (const BeatGrid& grid, double heardPosition, double hostBeats) noexcept
{
    const auto deck = grid.beatPhase (heardPosition);
    if (! deck)
        return std::nullopt;
    return wrapHalf (*deck - hostPhase (hostBeats));
}

HostPhaseLock::Correction HostPhaseLock::follow (const BeatGrid& grid, double heardPosition, const Host& host,
                                                 double hostSampleRate, double fileFramesPerHostFrame) const noexcept
{
    Correction c;
    if (! (host.tempo > 0.0) || ! (hostSampleRate > 0.0) || ! (fileFramesPerHostFrame > 0.0))
        return c;
    const auto error = phaseError (grid, heardPosition, host.beats);
    if (! error)
        return c;

    const double errorSeconds = *error * 60.0 / host.tempo;
    if (std::abs (errorSeconds) > kJumpSeconds)
    {
        // Back (or on) by the error, in the deck's own frames: the beat it is on now lands
        // where the host's is.
        c.jump = true;
        c.shiftFrames = -errorSeconds * hostSampleRate * fileFramesPerHostFrame;
        return c;
    }
    // In steps of kTrimStep: a trim that moved every block would reset the stretcher's
    // ratio every block, which costs it a fraction of a frame of timing each time.
    const double pull = std::clamp (-errorSeconds / kPullSeconds, -kMaxTrim, kMaxTrim);
    c.trim = 1.0 + std::round (pull / kTrimStep) * kTrimStep;
    return c;
}

} // namespace pt
