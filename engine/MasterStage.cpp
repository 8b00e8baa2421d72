#include "engine/MasterStage.h"

#include <algorithm>
#include <cmath>

namespace pt
{

void MasterStage::prepare (double newSampleRate) noexcept
{
    if (newSampleRate > 0.0)
        sampleRate = newSampleRate;
}

void MasterStage::reset() noexcept
{
    envelope = 1.0;
    meters[0] = 0.0f;
    meters[1] = 0.0f;
}

void MasterStage::setVolume (double newVolume) noexcept
{
    masterVolume = (newVolume > 0.0) ? std::min (newVolume, 1.0) : 0.0;
}

void MasterStage::process (float* left, float* right, int n, const SmoothingCoefficients& c,
                           AntiDenormalTable& antiDenormal) noexcept
{
    const double gain = masterVolume.load();
    double e = envelope;
    float peakL = 0.0f, peakR = 0.0f;

    for (int i = 0; i < n; ++i)
    {
        double l = left[i] * gain;
        double r = right[i] * gain;
        const double x = std::max (std::abs (l), std::abs (r)) + antiDenormal.next();

        e = onePoleStep (e, x, e < x ? c.limiterAttack : c.limiterRelease);

        if (e > 1.0)
        {
            const double reduce = 1.0 / e;
            l *= reduce;
            r *= reduce;
        }

        left[i] = static_cast<float> (l);
        right[i] = static_cast<float> (r);
        peakL = std::max (peakL, std::abs (left[i]));
        peakR = std::max (peakR, std::abs (right[i]));
    }

    // A NaN or infinity that reached the master bus must not poison the limiter for the
    // rest of the session: the envelope starts over from rest.
    envelope = std::isfinite (e) ? e : 1.0;
    updateMeter (0, peakL, n);
    updateMeter (1, peakR, n);
}

void MasterStage::processSilence (int n, const SmoothingCoefficients& c) noexcept
{
    // On silence the level is only the anti-denormal offset (1e-14), far below any
    // envelope above 1e-12, so each sample is a pure release step: e *= release.
    envelope *= std::pow (c.limiterRelease, double (n));
    updateMeter (0, 0.0f, n);
    updateMeter (1, 0.0f, n);
}

void MasterStage::updateMeter (int channel, float blockPeak, int n) noexcept
{
    const double fallen = meters[channel].load() - n * 1000.0 / (kMeterFallMs * sampleRate);
    double value = std::min (double (blockPeak), 1.0);

    if (fallen > value)
        value = fallen;
    if (value < kMeterFloor)
        value = 0.0;

    meters[channel] = static_cast<float> (value);
}

} // namespace pt
