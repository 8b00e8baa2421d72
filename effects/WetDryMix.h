#pragma once
// The wet, dry and off-switch levels that the delay, flanger and phaser share.
//
// Wet and dry (from the unit's dry/wet parameter) ramp over 64 samples; the off switch's
// mix M ramps over 1000 samples to 1 (off) or 0 (on). An engine whose switch is off and
// whose M is within 0.005 of 1 is idle: it leaves its buffer untouched.
//
// Audio thread only.

#include "mixer/LinearRamp.h"

namespace pt
{

class WetDryMix
{
public:
    static constexpr int kLevelRamp = 64;
    static constexpr int kOffRamp = 1000;
    static constexpr float kIdleDistance = 0.005f;

    void setDryWet (float v) noexcept
    {
        wet.setTarget (v);
        dry.setTarget (1.0f - v);
    }

    void setOff (bool shouldBeOff) noexcept
    {
        off = shouldBeOff;
        offMix.setTarget (off ? 1.0f : 0.0f);
    }

    /** All ramps at their targets (reset, first use). */
    void settle() noexcept
    {
        wet.snapTo (wet.targetValue());
        dry.snapTo (dry.targetValue());
        offMix.snapTo (offMix.targetValue());
    }

    bool isOff() const noexcept { return off; }
    bool isIdle() const noexcept { return off && 1.0f - offMix.value() < kIdleDistance; }

    struct Levels
    {
        float wet, dry, offMix;
    };
    Levels next() noexcept { return { wet.next(), dry.next(), offMix.next() }; }

private:
    LinearRamp wet { kLevelRamp, 0.5f };
    LinearRamp dry { kLevelRamp, 0.5f };
    LinearRamp offMix { kOffRamp, 1.0f };
    bool off = true;
};

} // namespace pt
