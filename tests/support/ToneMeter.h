#pragma once
// Measures what a stereo processor does to a steady sine: the tone is pushed through in
// blocks, the start (where filters settle) is skipped, and the output's RMS is compared
// with the input's. Header-only, for the DSP test executables.
//
// Test thread only.

#include <algorithm>
#include <cmath>
#include <functional>
#include <vector>

namespace pt::test
{

/** process(left, right, n) in place, as the DSP classes do. */
using StereoProcess = std::function<void (float*, float*, int)>;

struct ToneResult
{
    double leftDb, rightDb;
};

inline double rmsDb (const float* x, int n)
{
    double sum = 0.0;
    for (int i = 0; i < n; ++i)
        sum += double (x[i]) * x[i];
    return 10.0 * std::log10 (sum / std::max (n, 1) + 1.0e-30);
}

/** Gain in dB of `process` at `hz`, amplitude 0.25, measured after `settleSeconds`. */
inline ToneResult measureTone (const StereoProcess& process, double hz, double sampleRate,
                               double settleSeconds = 0.5, double measureSeconds = 0.25, int block = 512)
{
    const int settle = int (settleSeconds * sampleRate);
    // A whole number of periods, at least the requested length, so RMS is exact.
    const int periods = std::max (1, int (std::ceil (measureSeconds * hz)));
    const int measure = std::max (1, int (std::lround (periods * sampleRate / hz)));
    const int total = settle + measure;

    std::vector<float> left (static_cast<size_t> (total)), right (static_cast<size_t> (total));
    for (int i = 0; i < total; ++i)
        left[size_t (i)] = right[size_t (i)] = float (0.25 * std::sin (2.0 * M_PI * hz * i / sampleRate));

    const double inputDb = rmsDb (left.data() + settle, measure);
    for (int done = 0; done < total; done += block)
    {
        const int n = std::min (block, total - done);
        process (left.data() + done, right.data() + done, n);
    }
    return { rmsDb (left.data() + settle, measure) - inputDb, rmsDb (right.data() + settle, measure) - inputDb };
}

} // namespace pt::test
