#pragma once
// A table of 256 tiny pseudo-random offsets (about 1e-14) added to signals that feed
// recursive filters and envelopes, so their states never sink into the denormal range
// where x86 arithmetic becomes a hundred times slower. Read in turn on the audio thread
// through an 8-bit index that wraps by itself.

#include <array>
#include <cstdint>
#include <random>

namespace pt
{

class AntiDenormalTable
{
public:
    static constexpr double kScale = 1.0e-14;

    explicit AntiDenormalTable (std::uint32_t seed)
    {
        std::minstd_rand generator (seed);
        std::uniform_real_distribution<double> unit (0.0, 1.0);
        for (auto& v : values)
            v = unit (generator) * kScale;
    }

    double next() noexcept { return values[index++]; }

    /** Moves on as n calls of next() would, without reading. */
    void skip (int n) noexcept { index = static_cast<std::uint8_t> (index + n); }

    const std::array<double, 256>& table() const noexcept { return values; }

private:
    std::array<double, 256> values {};
    std::uint8_t index = 0; // wraps at 256 by its type
};

} // namespace pt
