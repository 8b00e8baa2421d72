#include "effects/LinkwitzRiley4.h"

#include "mixer/DenormalFlush.h"

#include <algorithm>
#include <cmath>
#include <iterator>

namespace pt
{

void LinkwitzRiley4::setup (double hz, double sampleRate) noexcept
{
    const double fs = sampleRate > 0.0 ? sampleRate : 44100.0;
    const double fc = std::clamp (hz, 1.0, 0.45 * fs);
    const double pi = 3.14159265358979323846;
    const double wc = 2.0 * pi * fc;
    const double k = wc / std::tan (pi * fc / fs);
    const double sqrt2 = std::sqrt (2.0);

    // Denominator of (s^2 + sqrt2 wc s + wc^2)^2 after s = k (1 - z^-1) / (1 + z^-1).
    const double c4 = k * k * k * k, c3 = 2.0 * sqrt2 * wc * k * k * k, c2 = 4.0 * wc * wc * k * k,
                 c1 = 2.0 * sqrt2 * wc * wc * wc * k, c0 = wc * wc * wc * wc;
    const double den[5] = { c4 + c3 + c2 + c1 + c0,
                            -4.0 * c4 - 2.0 * c3 + 2.0 * c1 + 4.0 * c0,
                            6.0 * c4 - 2.0 * c2 + 6.0 * c0,
                            -4.0 * c4 + 2.0 * c3 - 2.0 * c1 + 4.0 * c0,
                            c4 - c3 + c2 - c1 + c0 };
    const double lowNum[5] = { c0, 4.0 * c0, 6.0 * c0, 4.0 * c0, c0 };
    const double highNum[5] = { c4, -4.0 * c4, 6.0 * c4, -4.0 * c4, c4 };

    for (int i = 0; i < 5; ++i)
    {
        lowPass.b[i] = lowNum[i] / den[0];
        highPass.b[i] = highNum[i] / den[0];
        lowPass.a[i] = highPass.a[i] = den[i] / den[0];
    }
}

void LinkwitzRiley4::reset() noexcept
{
    std::fill (std::begin (lowPass.z), std::end (lowPass.z), 0.0);
    std::fill (std::begin (highPass.z), std::end (highPass.z), 0.0);
}

// Far above the double denormal range: a tail below anything a float output can carry
// would otherwise keep the filter busy for minutes. A state cannot fall from here into
// denormals within the few samples between two calls.
void LinkwitzRiley4::flushStates() noexcept
{
    for (auto* s : { &lowPass, &highPass })
        for (auto& v : s->z)
            v = flushBelow (v, 1.0e-30);
}

} // namespace pt
