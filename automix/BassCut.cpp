/*
 * Computes one set of high-pass coefficients in prepare. process runs each channel through two
 * identical sections in series, then blends the input back in per sample by the bass gain.
 */
#include "automix/BassCut.h"

#include <cmath>

namespace pt::automix
{

void BassCut::prepare (double sampleRate) noexcept
{
    // Butterworth high-pass section by the bilinear transform (Q = 1/sqrt 2).
    const double w = 2.0 * M_PI * kCutoffHz / (sampleRate > 0.0 ? sampleRate : 44100.0);
    const double cw = std::cos (w), alpha = std::sin (w) / (2.0 * M_SQRT1_2);
    const double a0 = 1.0 + alpha;
    b[0] = (1.0 + cw) / 2.0 / a0;
    b[1] = -(1.0 + cw) / a0;
    b[2] = b[0];
    a[0] = 1.0;
    a[1] = -2.0 * cw / a0;
    a[2] = (1.0 - alpha) / a0;
    // Clears both channels' filter state so that old samples do not ring through the new
    // coefficients.
    reset();
}

void BassCut::reset() noexcept
{
    for (auto& channel : sections)
        for (auto& s : channel)
            s = {};
}

void BassCut::process (float* left, float* right, const float* bassGain, int n) noexcept
{
    float* channels[2] = { left, right };
    for (int c = 0; c < 2; ++c)
    {
        float* x = channels[c];
        auto& s = sections[c];
        for (int i = 0; i < n; ++i)
        {
            const double in = x[i];
            const double high = s[1].run (s[0].run (in, b, a), b, a);
            x[i] = float (high + double (bassGain[i]) * (in - high));
        }
    }
}

} // namespace pt::automix
