#include "mixer/LevelStage.h"

#include <algorithm>
#include <cmath>

namespace pt
{

void LevelStage::prepare (double sampleRate, int) noexcept
{
    coefficient = std::exp (-1.0 / (kGlideSeconds * (sampleRate > 0.0 ? sampleRate : 44100.0)));
}

void LevelStage::reset() noexcept
{
    gain = 0.0;
    outLeft = 0.0f;
    outRight = 0.0f;
}

double LevelStage::targetGain (double volume, double gainKnob, double trackGain, bool muted) noexcept
{
    if (muted)
        return 0.0;
    // ln 11 as the single-precision constant the fader law has always used.
    constexpr double kLn11 = 2.397895336151123;
    return ((std::exp (volume * kLn11) - 1.0) * 0.1) * 2.0 * gainKnob * trackGain;
}

void LevelStage::process (float* left, float* right, int n, double target) noexcept
{
    if (n <= 0)
        return;

    double s = gain;
    if (s == target && std::isfinite (target))
    {
        // Settled: every step would give the target again, so the block is one plain
        // (vectorised) multiplication, the same to the bit.
        for (int i = 0; i < n; ++i)
        {
            left[i] = float (left[i] * s);
            right[i] = float (right[i] * s);
        }
    }
    else
    {
        for (int i = 0; i < n; ++i)
        {
            left[i] = float (left[i] * s);
            right[i] = float (right[i] * s);
            s = target + (s - target) * coefficient;
            if (std::abs (s - target) < kSnap)
                s = target;
        }
    }
    gain = s;
    outLeft = left[n - 1];
    outRight = right[n - 1];
}

double LevelStage::level() const noexcept
{
    return std::max (std::abs (double (outLeft.load())), std::abs (double (outRight.load())));
}

} // namespace pt
