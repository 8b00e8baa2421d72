#pragma once
// A value that moves to a new target in a straight line over a fixed number of samples.
// The effects and the filter knob use it for their wet, dry and on/off levels, so that a
// control that jumps between two blocks is heard as a short fade instead of a click.
//
// Audio thread only; plain state, no allocation.

namespace pt
{

class LinearRamp
{
public:
    explicit LinearRamp (int lengthInSamples = 64, float initial = 0.0f) noexcept
        : length (lengthInSamples > 0 ? lengthInSamples : 1), current (initial), target (initial) {}

    /** Jumps to a value at once (reset, first use). */
    void snapTo (float value) noexcept
    {
        current = target = value;
        remaining = 0;
    }

    /** A new target restarts the ramp from where the value is now. */
    void setTarget (float newTarget) noexcept
    {
        if (newTarget == target)
            return;
        target = newTarget;
        remaining = length;
        step = (target - current) / float (length);
    }

    float next() noexcept
    {
        if (remaining > 0)
        {
            current += step;
            if (--remaining == 0)
                current = target;
        }
        return current;
    }

    float value() const noexcept { return current; }
    float targetValue() const noexcept { return target; }
    bool isRamping() const noexcept { return remaining > 0; }

private:
    int length;
    float current;
    float target;
    float step = 0.0f;
    int remaining = 0;
};

} // namespace pt
