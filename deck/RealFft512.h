#pragma once
// A forward FFT of 512 real values, for the overview's three band values.
//
// The loader runs one transform per 512 decoded frames, so a five-minute track costs about
// 26,000 of them while the deck may already be playing; the transform therefore has to be
// cheap and must never allocate. It packs the 512 reals into 256 complex values (even
// samples real, odd samples imaginary), runs a 256-point complex FFT on split real and
// imaginary arrays, four values per SIMD operation, two radix-2 stages per pass over the
// data, and untangles the 256 complex results into the spectrum of the real input (about
// 1 us per transform on one core). Twiddles are computed once, in the constructor.
//
// The transform is unnormalised: X[k] = sum over n of x[n] e^(-2 pi i k n / 512), so a
// full-scale sine at a bin's exact frequency gives a magnitude of 256.
//
// One object is used by one thread at a time (the transform keeps its scratch on the stack,
// so a const object could be shared, but nothing needs that).

namespace pt
{

class RealFft512
{
public:
    static constexpr int kSize = 512;
    static constexpr int kNumBins = kSize / 2;  // bins 0..255; the Nyquist bin is separate

    RealFft512() noexcept;

    /** Bins 0..256 of the spectrum of `input` (512 values): real parts into `re`, imaginary
        parts into `im`, 257 values each. */
    void forward (const float* input, float* re, float* im) const noexcept;

    /** Squared magnitudes re^2 + im^2 of bins 0..255 of the spectrum of `input`. */
    void powerSpectrum (const float* input, float* power) const noexcept;

private:
    static constexpr int kComplexSize = kSize / 2;

    // The complex FFT of the packed input, result in natural order.
    void transformPacked (const float* input, float* re, float* im) const noexcept;

    // Twiddles of the butterfly stages of length 8..256, stage after stage: e^(-2 pi i j / len)
    // for j = 0..len/2-1 (4 + 8 + ... + 128 = 252 values).
    alignas (16) float stageCos[252];
    alignas (16) float stageSin[252];
    // e^(-2 pi i k / 512) for k = 0..255, used to split the packed result.
    alignas (16) float splitCos[kNumBins];
    alignas (16) float splitSin[kNumBins];
    // Bit reversal of 6 bits: where the first two stages find their inputs.
    unsigned char reversed6[64];
};

} // namespace pt
