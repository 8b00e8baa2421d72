#pragma once
// One-pole smoothing: x moves toward a target t as x = (x - t) * c + t, with
// c = exp(-1 / (sampleRate * T)). The engine derives its four time constants once per
// block from the host's current sample rate, so a rate change takes effect at once.

#include <cmath>

namespace pt
{

inline double onePoleCoefficient (double sampleRate, double seconds) noexcept
{
    return std::exp (-1.0 / (sampleRate * seconds));
}

inline double onePoleStep (double x, double target, double coefficient) noexcept
{
    return (x - target) * coefficient + target;
}

struct SmoothingCoefficients
{
    static constexpr double kLimiterAttackSeconds = 0.0001;
    static constexpr double kLimiterReleaseSeconds = 0.099;
    static constexpr double kSpeedGlideSeconds = 0.005;
    static constexpr double kDecaySeconds = 0.1;

    double limiterAttack = 0.0;
    double limiterRelease = 0.0;
    double speedGlide = 0.0;  // deck speed and deck volume
    double decay = 0.0;       // jog velocity and temporary pitch offset

    static SmoothingCoefficients forSampleRate (double sampleRate) noexcept
    {
        return { onePoleCoefficient (sampleRate, kLimiterAttackSeconds),
                 onePoleCoefficient (sampleRate, kLimiterReleaseSeconds),
                 onePoleCoefficient (sampleRate, kSpeedGlideSeconds),
                 onePoleCoefficient (sampleRate, kDecaySeconds) };
    }
};

} // namespace pt
