#include "mixer/LadderFilter.h"

#include "mixer/DenormalFlush.h"

#include <algorithm>
#include <cmath>

namespace pt
{

LadderFilter::LadderFilter() noexcept
{
    reset();
}

void LadderFilter::prepare (double, int) noexcept {}

void LadderFilter::reset() noexcept
{
    random.reset();
    wetLevel.snapTo (0.0f);
    dryLevel.snapTo (1.0f);
    mix.snapTo (1.0f);
    wetOn = false;
    f = 1.0 - p;
    xPrev = y1 = y2 = y3 = y4 = 0.0;
}

void LadderFilter::setCutoffControl (double c) noexcept
{
    p = std::clamp (std::pow (std::clamp (c, 0.0, 1.0), 0.22), 0.01, 0.98);
}

void LadderFilter::setWet (bool wet) noexcept
{
    wetOn = wet;
    mix.setTarget (wet ? 0.0f : 1.0f);
    wetLevel.setTarget (wet ? 1.0f : 0.0f);
    dryLevel.setTarget (wet ? 0.0f : 1.0f);
}

inline bool LadderFilter::step (float& sample) noexcept
{
    // Checked per sample, so that where the ladder stops does not depend on how the
    // host cut the stream into blocks.
    if (isBypassed())
    {
        mix.snapTo (1.0f);
        wetLevel.snapTo (0.0f);
        dryLevel.snapTo (1.0f);
        return false;
    }
    const double noise = random.next() * 1.0e-14;
    f += (1.0 - p + noise - f) * 0.001;
    // Once the corner has settled, the noise is far below f's last bit and f stops
    // changing: the coefficients are then reused instead of recomputed every sample.
    if (f != coefficientsFor)
    {
        coefficientsFor = f;
        const double q = 1.0 - f;
        P = f + 0.8 * f * q;
        K = 2.0 * P - 1.0;
        R = kResonance * (1.0 + 0.5 * q * (1.0 - q + 5.6 * q * q));
    }
    const double dry = sample;
    const double x = dry + noise - R * y4;
    const double old1 = y1, old2 = y2, old3 = y3;
    y1 = (x + xPrev) * P - K * y1;
    y2 = (y1 + old1) * P - K * y2;
    y3 = (y2 + old2) * P - K * y3;
    y4 = (y3 + old3) * P - K * y4;
    xPrev = x;
    const double W = wetLevel.next(), D = dryLevel.next(), M = mix.next();
    sample = flushDenormal (float (dry * M + (1.0 - M) * (y4 * W * kWetCompensation + dry * D)));
    return true;
}

void LadderFilter::process (float* buffer, int n) noexcept
{
    for (int i = 0; i < n; ++i)
        if (! step (buffer[i]))
            return;
}

void LadderFilter::processPair (LadderFilter& a, float* bufferA, LadderFilter& b, float* bufferB, int n) noexcept
{
    // Each ladder is one long dependency chain per sample; stepping the two channels in
    // the same loop lets the processor work on both chains at once. Each filter still
    // sees exactly the samples and order it would in its own loop.
    bool aRunning = true, bRunning = true;
    for (int i = 0; i < n && (aRunning || bRunning); ++i)
    {
        if (aRunning)
            aRunning = a.step (bufferA[i]);
        if (bRunning)
            bRunning = b.step (bufferB[i]);
    }
}

} // namespace pt
