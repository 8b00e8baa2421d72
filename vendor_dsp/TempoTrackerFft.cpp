#include "vendor_dsp/TempoTrackerFft.h"

#include <cmath>

namespace pt::vendor
{

// A real input of n values is packed into n/2 complex values (even samples real, odd
// samples imaginary); one complex transform of half the size and an untangling pass give
// the spectrum, half the work of transforming the reals directly.
TempoTrackerFft::TempoTrackerFft (int size) : n (size)
{
    const int half = n / 2;
    int bits = 0;
    while ((1 << bits) < half)
        ++bits;

    bitReversed.resize (size_t (half));
    for (int i = 0; i < half; ++i)
    {
        int r = 0;
        for (int b = 0; b < bits; ++b)
            if (i & (1 << b))
                r |= 1 << (bits - 1 - b);
        bitReversed[size_t (i)] = r;
    }

    twiddles.resize (size_t (half));
    for (int k = 0; k < half; ++k)
    {
        const double angle = -2.0 * M_PI * k / n;
        twiddles[size_t (k)] = { float (std::cos (angle)), float (std::sin (angle)) };
    }
    work.resize (size_t (half));
}

void TempoTrackerFft::transform() noexcept
{
    // Butterflies written out on floats: std::complex multiplication checks for infinities
    // on every product, which made the transform ten times slower.
    const int half = n / 2;
    float* data = reinterpret_cast<float*> (work.data());
    const float* tw = reinterpret_cast<const float*> (twiddles.data());
    for (int len = 2; len <= half; len <<= 1)
    {
        const int step = n / len;   // twiddle stride in the table of the full size
        const int h = len / 2;
        for (int start = 0; start < half; start += len)
        {
            float* a = data + 2 * start;
            float* b = data + 2 * (start + h);
            for (int j = 0; j < h; ++j)
            {
                const float wr = tw[2 * j * step], wi = tw[2 * j * step + 1];
                const float br = b[2 * j] * wr - b[2 * j + 1] * wi;
                const float bi = b[2 * j] * wi + b[2 * j + 1] * wr;
                const float ar = a[2 * j], ai = a[2 * j + 1];
                a[2 * j] = ar + br;
                a[2 * j + 1] = ai + bi;
                b[2 * j] = ar - br;
                b[2 * j + 1] = ai - bi;
            }
        }
    }
}

void TempoTrackerFft::magnitudes (const float* input, float* out) noexcept
{
    const int half = n / 2;
    for (int i = 0; i < half; ++i)
        work[size_t (bitReversed[size_t (i)])] = { input[2 * i], input[2 * i + 1] };

    transform();

    // Untangle: X[k] = E[k] + W^k O[k], with E and O the spectra of the even and odd
    // samples, recovered from Z[k] and conj(Z[half-k]).
    const float* z = reinterpret_cast<const float*> (work.data());
    const float* tw = reinterpret_cast<const float*> (twiddles.data());
    out[0] = std::fabs (z[0] + z[1]);
    out[half] = std::fabs (z[0] - z[1]);
    for (int k = 1; k < half; ++k)
    {
        const float zr = z[2 * k], zi = z[2 * k + 1];
        const float cr = z[2 * (half - k)], ci = -z[2 * (half - k) + 1];   // conj (Z[half-k])
        const float er = 0.5f * (zr + cr), ei = 0.5f * (zi + ci);
        // odd = -i/2 (z - zc)
        const float dr = zr - cr, di = zi - ci;
        const float orr = 0.5f * di, oi = -0.5f * dr;
        const float wr = tw[2 * k], wi = tw[2 * k + 1];
        const float xr = er + wr * orr - wi * oi;
        const float xi = ei + wr * oi + wi * orr;
        out[k] = std::sqrt (xr * xr + xi * xi);
    }
}

} // namespace pt::vendor
