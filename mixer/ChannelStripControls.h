#pragma once
// The channel strip's knob and switch values of one deck.
//
// Control threads write them (the engine's mixer commands hold the engine lock around
// each write); the audio thread reads them once per block. Every setter clamps to 0..1
// and refuses NaN, which would otherwise reach a per-sample gain.

#include "common/RelaxedAtomic.h"
#include "mixer/ThreeBandEq.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace pt
{

struct ChannelStripControls
{
    RelaxedAtomic<double> volume { 1.0 };
    RelaxedAtomic<double> gain { 0.5 };
    RelaxedAtomic<double> eqLow { 0.5 }, eqMid { 0.5 }, eqHigh { 0.5 };
    RelaxedAtomic<std::uint8_t> killLow { 0 }, killMid { 0 }, killHigh { 0 };
    RelaxedAtomic<double> filter { 0.5 };
    RelaxedAtomic<std::uint8_t> mute { 0 };
    RelaxedAtomic<std::uint8_t> pfl { 0 };   // stored and reported; no cue bus in one deck

    /** Writes v clamped to 0..1; false (nothing written) for NaN. */
    static bool setUnit (RelaxedAtomic<double>& field, double v) noexcept
    {
        if (std::isnan (v))
            return false;
        field = std::clamp (v, 0.0, 1.0);
        return true;
    }

    EqSettings eqSettings() const noexcept
    {
        EqSettings s;
        s.low = float (eqLow.load());
        s.mid = float (eqMid.load());
        s.high = float (eqHigh.load());
        s.killLow = killLow.load() != 0;
        s.killMid = killMid.load() != 0;
        s.killHigh = killHigh.load() != 0;
        return s;
    }
};

} // namespace pt
