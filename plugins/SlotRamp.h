#pragma once
// A linear parameter ramp of a fixed number of steps: setting a new target spreads the
// distance over `totalSteps` equal advances, so a wet/dry change never clicks.
//
// Threads: owned by one thread (the audio thread for the slot's gains); no atomics here.

namespace pt
{

struct SlotRamp
{
    float current = 0.0f;
    float target = 0.0f;
    int remainingSteps = 0;
    int totalSteps = 64;
    float stepSize = 0.0f;

    explicit SlotRamp (int steps = 64, float initial = 0.0f) noexcept
        : current (initial), target (initial), totalSteps (steps) {}

    /** A changed target restarts the ramp from where it stands now. */
    void setTarget (float newTarget) noexcept
    {
        if (newTarget == target)
            return;
        target = newTarget;
        stepSize = (target - current) * (1.0f / float (totalSteps));
        remainingSteps = totalSteps;
    }

    /** Jumps straight to `value` (a slot that starts or an ended ramp). */
    void snapTo (float value) noexcept
    {
        current = target = value;
        remainingSteps = 0;
        stepSize = 0.0f;
    }

    float advance() noexcept
    {
        if (remainingSteps > 0)
        {
            --remainingSteps;
            current = remainingSteps == 0 ? target : current + stepSize;
        }
        return current;
    }

    /** `n` advances at once (a block in which nobody reads the values between). */
    void skip (int n) noexcept
    {
        if (n <= 0 || remainingSteps <= 0)
            return;
        if (n >= remainingSteps)
        {
            snapTo (target);
            return;
        }
        remainingSteps -= n;
        current += stepSize * float (n);
    }

    bool isRamping() const noexcept { return remainingSteps > 0; }
};

} // namespace pt
