// The 512-point real FFT against a plain DFT computed in double precision.

#include "deck/RealFft512.h"

#include <gtest/gtest.h>

#include <cmath>
#include <algorithm>
#include <functional>
#include <memory>
#include <random>
#include <string>
#include <vector>

namespace pt
{
namespace
{

// Double-precision pi, so the reference DFT adds no float error of its own to the comparison.
constexpr double kPi = 3.14159265358979323846;

struct Spectrum
{
    std::vector<double> re, im;
};

Spectrum plainDft (const std::vector<float>& x)
{
    // Only bins 0 to 256 (DC through Nyquist) are built: for 512 real samples the upper bins are
    // conjugates of these, so they add nothing to check.
    Spectrum s { std::vector<double> (257), std::vector<double> (257) };
    for (int k = 0; k <= 256; ++k)
        for (int n = 0; n < 512; ++n)
        {
            // Reducing k*n modulo 512 keeps the angle within one turn, so cos and sin get small
            // arguments; e.g. k=200, n=300 gives 60000 % 512 = 96. The largest product, 256*511 =
            // 130816, fits easily in int.
            const double angle = -2.0 * kPi * double ((k * n) % 512) / 512.0;
            s.re[size_t (k)] += x[size_t (n)] * std::cos (angle);
            s.im[size_t (k)] += x[size_t (n)] * std::sin (angle);
        }
    return s;
}

struct Input
{
    std::string name;
    std::function<float (int)> sample;
};

std::vector<Input> inputs()
{
    // The noise lives in a shared_ptr that the lambda copies, so the buffer outlives this
    // function.
    auto noise = std::make_shared<std::vector<float>> (512);
    // A fixed seed makes the noise, and so any failure, the same on every run.
    std::mt19937 random (3);
    std::uniform_real_distribution<float> level (-1.0f, 1.0f);
    for (auto& v : *noise)
        v = level (random);

    // Exact single-bin signals (impulses, constant, bins 3 and 200, Nyquist) plus a 100 Hz tone
    // that does not fit a whole number of periods in 512 samples, so its energy leaks into every
    // bin.
    return {
        { "impulse at 0", [] (int n) { return n == 0 ? 1.0f : 0.0f; } },
        { "impulse at 77", [] (int n) { return n == 77 ? 1.0f : 0.0f; } },
        { "constant", [] (int) { return 0.5f; } },
        { "alternating (Nyquist)", [] (int n) { return n % 2 == 0 ? 1.0f : -1.0f; } },
        { "cosine at bin 3", [] (int n) { return float (std::cos (2.0 * kPi * 3 * n / 512)); } },
        { "sine at bin 200", [] (int n) { return float (std::sin (2.0 * kPi * 200 * n / 512)); } },
        { "100 Hz at 44.1 kHz", [] (int n) { return float (std::sin (2.0 * kPi * 100 * n / 44100)); } },
        { "noise", [noise] (int n) { return (*noise)[size_t (n)]; } },
    };
}

TEST (RealFft512, MatchesAPlainDft)
{
    RealFft512 fft;
    for (const auto& input : inputs())
    {
        SCOPED_TRACE (input.name);
        std::vector<float> x (512);
        for (int n = 0; n < 512; ++n)
            x[size_t (n)] = input.sample (n);
        const Spectrum expected = plainDft (x);

        // power gets 256 entries, and only bins 0 to 255 of it are compared below; Nyquist is
        // checked through re and im alone.
        std::vector<float> re (257), im (257), power (256);
        fft.forward (x.data(), re.data(), im.data());
        fft.powerSpectrum (x.data(), power.data());

        double worst = 0.0, worstMagnitude = 0.0;
        for (size_t k = 0; k <= 256; ++k)
        {
            // One worst-case error across the real and imaginary parts of every bin.
            worst = std::max ({ worst, std::abs (re[k] - expected.re[k]), std::abs (im[k] - expected.im[k]) });
            if (k < 256)
            {
                const double magnitude = std::hypot (expected.re[k], expected.im[k]);
                // Comparing the square root of power with the DFT magnitude keeps the tolerance in
                // the same units as re and im, which holds only if powerSpectrum returns unscaled
                // re^2 + im^2.
                worstMagnitude = std::max (worstMagnitude, std::abs (std::sqrt (double (power[k])) - magnitude));
            }
        }
        // Unnormalised: values reach 512, and float arithmetic leaves a few millionths of that.
        EXPECT_LT (worst, 2e-4);
        EXPECT_LT (worstMagnitude, 2e-4);
    }
}

} // namespace
} // namespace pt
