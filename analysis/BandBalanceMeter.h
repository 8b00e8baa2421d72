#pragma once
// A short timbre summary of a track: how its energy splits between the low band (below
// about 250 Hz: kick and bass), the middle and the top (above about 4 kHz: hats, air).
// Two one-pole low-passes split the mono sum; the three energies are summed over the
// track and given as shares of the whole. One piece of a track's fingerprint for the
// recommendation library.
//
// Plain DSP: prepare, then process blocks; one analysis thread.

#include <array>
#include <cmath>

namespace pt
{

class BandBalanceMeter
{
public:
    void prepare (double sampleRate) noexcept
    {
        const auto coefficient = [sampleRate] (double hz) { return 1.0 - std::exp (-2.0 * M_PI * hz / sampleRate); };
        lowCoefficient = coefficient (250.0);
        highCoefficient = coefficient (4000.0);
        reset();
    }

    void reset() noexcept
    {
        lowState = highState = 0.0;
        energy = {};
    }

    void process (const float* left, const float* right, int frames) noexcept
    {
        for (int i = 0; i < frames; ++i)
        {
            const double x = 0.5 * (double (left[i]) + double (right[i]));
            lowState += lowCoefficient * (x - lowState);
            highState += highCoefficient * (x - highState);
            const double low = lowState, mid = highState - lowState, high = x - highState;
            energy[0] += low * low;
            energy[1] += mid * mid;
            energy[2] += high * high;
        }
    }

    /** The three shares (summing to 1), or all 0 for silence. */
    std::array<float, 3> shares() const noexcept
    {
        const double total = energy[0] + energy[1] + energy[2];
        if (! (total > 0.0))
            return {};
        return { float (energy[0] / total), float (energy[1] / total), float (energy[2] / total) };
    }

private:
    double lowCoefficient = 0.0, highCoefficient = 0.0, lowState = 0.0, highState = 0.0;
    std::array<double, 3> energy {};
};

} // namespace pt
