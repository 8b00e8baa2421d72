#include "deck/RealFft512.h"

#include <cmath>
#include <cstring>

namespace pt
{

namespace
{
constexpr double kTwoPi = 6.283185307179586476925286766559;
constexpr int kN = 256; // complex points

// Four floats in one SSE register; GCC and Clang map the operators onto SIMD instructions.
typedef float Vec __attribute__ ((vector_size (16)));

#if defined(__clang__)
 #define PT_SHUFFLE(a, b, i0, i1, i2, i3) __builtin_shufflevector (a, b, i0, i1, i2, i3)
#else
 typedef int VecIndex __attribute__ ((vector_size (16)));
 #define PT_SHUFFLE(a, b, i0, i1, i2, i3) __builtin_shuffle (a, b, VecIndex { i0, i1, i2, i3 })
#endif

inline Vec load (const float* p) noexcept { Vec v; std::memcpy (&v, p, sizeof v); return v; }
inline void store (float* p, Vec v) noexcept { std::memcpy (p, &v, sizeof v); }

// Four interleaved (re, im) points into a vector of real and a vector of imaginary parts.
inline void loadPoints (const float* p, Vec& r, Vec& i) noexcept
{
    const Vec a = load (p), b = load (p + 4);
    r = PT_SHUFFLE (a, b, 0, 2, 4, 6);
    i = PT_SHUFFLE (a, b, 1, 3, 5, 7);
}

inline void transpose (Vec (&v)[4]) noexcept
{
    const Vec t0 = PT_SHUFFLE (v[0], v[1], 0, 4, 1, 5);
    const Vec t1 = PT_SHUFFLE (v[0], v[1], 2, 6, 3, 7);
    const Vec t2 = PT_SHUFFLE (v[2], v[3], 0, 4, 1, 5);
    const Vec t3 = PT_SHUFFLE (v[2], v[3], 2, 6, 3, 7);
    v[0] = PT_SHUFFLE (t0, t2, 0, 1, 4, 5);
    v[1] = PT_SHUFFLE (t0, t2, 2, 3, 6, 7);
    v[2] = PT_SHUFFLE (t1, t3, 0, 1, 4, 5);
    v[3] = PT_SHUFFLE (t1, t3, 2, 3, 6, 7);
}

int reverseBits (int value, int bits) noexcept
{
    int result = 0;
    for (int b = 0; b < bits; ++b)
        result |= ((value >> b) & 1) << (bits - 1 - b);
    return result;
}
} // namespace

RealFft512::RealFft512() noexcept
{
    int offset = 0;
    for (int len = 8; len <= kN; len *= 2)
    {
        for (int j = 0; j < len / 2; ++j)
        {
            stageCos[offset + j] = float (std::cos (kTwoPi * j / len));
            stageSin[offset + j] = float (-std::sin (kTwoPi * j / len));
        }
        offset += len / 2;
    }

    for (int k = 0; k < kNumBins; ++k)
    {
        splitCos[k] = float (std::cos (kTwoPi * k / kSize));
        splitSin[k] = float (-std::sin (kTwoPi * k / kSize));
    }

    for (int q = 0; q < 64; ++q)
        reversed6[q] = (unsigned char) reverseBits (q, 6);
}

void RealFft512::transformPacked (const float* input, float* __restrict re, float* __restrict im) const noexcept
{
    // Packed point n is (input[2n], input[2n + 1]). A decimation-in-time FFT wants its
    // input in bit-reversed order: output group q (positions 4q..4q+3) starts from points
    // r, r + 128, r + 64 and r + 192 with r the 6-bit reversal of q. Reading them that way
    // while doing the first two stages (whose twiddles are 1 and -i) saves a reordering
    // pass. Four consecutive r are done at once and transposed into their four groups.
    for (int r = 0; r < 64; r += 4)
    {
        Vec p0r, p0i, p1r, p1i, p2r, p2i, p3r, p3i;
        loadPoints (input + 2 * r, p0r, p0i);
        loadPoints (input + 2 * (r + 128), p1r, p1i);
        loadPoints (input + 2 * (r + 64), p2r, p2i);
        loadPoints (input + 2 * (r + 192), p3r, p3i);

        const Vec b0r = p0r + p1r, b0i = p0i + p1i;
        const Vec b1r = p0r - p1r, b1i = p0i - p1i;
        const Vec b2r = p2r + p3r, b2i = p2i + p3i;
        const Vec b3r = p2r - p3r, b3i = p2i - p3i;

        Vec cr[4] = { b0r + b2r, b1r + b3i, b0r - b2r, b1r - b3i };  // b1 -/+ i b3
        Vec ci[4] = { b0i + b2i, b1i - b3r, b0i - b2i, b1i + b3r };
        transpose (cr);
        transpose (ci);
        for (int m = 0; m < 4; ++m)
        {
            const int q = reversed6[r + m];
            store (re + 4 * q, cr[m]);
            store (im + 4 * q, ci[m]);
        }
    }

    // The remaining six radix-2 stages, done in pairs (half-lengths h and 2h with h = 4, 16,
    // 64) so that each value is loaded and stored once per pair. Within a group of 4h
    // values, index j meets j + h in the first stage (twiddle w1 of length 2h) and then
    // j + 2h, while j + h meets j + 3h (twiddles w2 and -i w2 of length 4h).
    int offset = 0;
    for (int h = 4; h < kN; h *= 4)
    {
        const float* w1r = stageCos + offset;
        const float* w1i = stageSin + offset;
        const float* w2r = w1r + h;
        const float* w2i = w1i + h;
        offset += 3 * h;

        for (int group = 0; group < kN; group += 4 * h)
        {
            float* r0 = re + group;
            float* i0 = im + group;
            for (int j = 0; j < h; j += 4)
            {
                const Vec v1r = load (w1r + j), v1i = load (w1i + j);
                const Vec v2r = load (w2r + j), v2i = load (w2i + j);

                const Vec ar = load (r0 + j),         ai = load (i0 + j);
                const Vec br = load (r0 + j + h),     bi = load (i0 + j + h);
                const Vec cr = load (r0 + j + 2 * h), ci = load (i0 + j + 2 * h);
                const Vec dr = load (r0 + j + 3 * h), di = load (i0 + j + 3 * h);

                // First stage: (a, b) and (c, d) with w1.
                const Vec tbr = br * v1r - bi * v1i, tbi = br * v1i + bi * v1r;
                const Vec tdr = dr * v1r - di * v1i, tdi = dr * v1i + di * v1r;
                const Vec a1r = ar + tbr, a1i = ai + tbi;
                const Vec b1r = ar - tbr, b1i = ai - tbi;
                const Vec c1r = cr + tdr, c1i = ci + tdi;
                const Vec d1r = cr - tdr, d1i = ci - tdi;

                // Second stage: (a, c) with w2, (b, d) with -i w2.
                const Vec tcr = c1r * v2r - c1i * v2i, tci = c1r * v2i + c1i * v2r;
                const Vec ur = d1r * v2r - d1i * v2i, ui = d1r * v2i + d1i * v2r;  // w2 d, then times -i
                store (r0 + j,         a1r + tcr); store (i0 + j,         a1i + tci);
                store (r0 + j + 2 * h, a1r - tcr); store (i0 + j + 2 * h, a1i - tci);
                store (r0 + j + h,     b1r + ui);  store (i0 + j + h,     b1i - ur);
                store (r0 + j + 3 * h, b1r - ui);  store (i0 + j + 3 * h, b1i + ur);
            }
        }
    }
}

void RealFft512::forward (const float* input, float* re, float* im) const noexcept
{
    alignas (16) float zr[kN], zi[kN];
    transformPacked (input, zr, zi);

    for (int k = 0; k < kNumBins; ++k)
    {
        const int c = (kN - k) & (kN - 1);
        const float er = 0.5f * (zr[k] + zr[c]), ei = 0.5f * (zi[k] - zi[c]);
        const float orr = 0.5f * (zi[k] + zi[c]), oi = 0.5f * (zr[c] - zr[k]);
        re[k] = er + splitCos[k] * orr - splitSin[k] * oi;
        im[k] = ei + splitCos[k] * oi + splitSin[k] * orr;
    }
    re[kNumBins] = zr[0] - zi[0];
    im[kNumBins] = 0.0f;
}

void RealFft512::powerSpectrum (const float* input, float* __restrict power) const noexcept
{
    alignas (16) float zr[kN], zi[kN];
    transformPacked (input, zr, zi);

    // Each bin k pairs with bin 256 - k; mirrored copies keep the loop below elementwise.
    alignas (16) float mr[kN], mi[kN];
    mr[0] = zr[0];
    mi[0] = zi[0];
    for (int k = 1; k < kN; ++k)
    {
        mr[k] = zr[kN - k];
        mi[k] = zi[kN - k];
    }

    for (int k = 0; k < kNumBins; ++k)
    {
        const float er = 0.5f * (zr[k] + mr[k]), ei = 0.5f * (zi[k] - mi[k]);
        const float orr = 0.5f * (zi[k] + mi[k]), oi = 0.5f * (mr[k] - zr[k]);
        const float xr = er + splitCos[k] * orr - splitSin[k] * oi;
        const float xi = ei + splitCos[k] * oi + splitSin[k] * orr;
        power[k] = xr * xr + xi * xi;
    }
}

} // namespace pt
