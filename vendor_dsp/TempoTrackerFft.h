#pragma once
// A radix-2 complex FFT of one fixed power-of-two size, for the beat tracker's spectra.
// Twiddles and the bit-reversal table are made once in the constructor; transforms never
// allocate. One object per thread (it keeps scratch buffers).

#include <complex>
#include <vector>

namespace pt::vendor
{

class TempoTrackerFft
{
public:
    explicit TempoTrackerFft (int size);

    int size() const noexcept { return n; }

    /** Magnitudes |X[k]| of bins 0..size/2 of the real input (size values), unnormalised. */
    void magnitudes (const float* input, float* magnitudeOut) noexcept;

private:
    void transform() noexcept;

    int n;
    std::vector<int> bitReversed;
    std::vector<std::complex<float>> twiddles;
    std::vector<std::complex<float>> work;
};

} // namespace pt::vendor
