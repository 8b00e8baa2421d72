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

void LadderFilter::process (float* buffer, int n) noexcept
{
    const double target = 1.0 - p;
    const double r = kResonance;

    for (int i = 0; i < n; ++i)
    {
        // Checked per sample, so that where the ladder stops does not depend on how the
        // host cut the stream into blocks.
        if (isBypassed())
        {
            mix.snapTo (1.0f);
            wetLevel.snapTo (0.0f);
            dryLevel.snapTo (1.0f);
            return;
        }

        const double noise = random.next() * 1.0e-14;
        f += (target + noise - f) * 0.001;

        const double q = 1.0 - f;
        const double P = f + 0.8 * f * q;
        const double K = 2.0 * P - 1.0;
        const double R = r * (1.0 + 0.5 * q * (1.0 - q + 5.6 * q * q));

        const double dry = buffer[i];
        const double x = dry + noise - R * y4;
        const double old1 = y1, old2 = y2, old3 = y3;
        y1 = (x + xPrev) * P - K * y1;
        y2 = (y1 + old1) * P - K * y2;
        y3 = (y2 + old2) * P - K * y3;
        y4 = (y3 + old3) * P - K * y4;
        xPrev = x;

        const double W = wetLevel.next(), D = dryLevel.next(), M = mix.next();
        buffer[i] = flushDenormal (float (dry * M + (1.0 - M) * (y4 * W * kWetCompensation + dry * D)));
    }
}

} // namespace pt
