#pragma once
// The minimal standard generator (multiplier 16807, modulus 2^31 - 1), evaluated with
// Schrage's decomposition so that nothing overflows 32 bits. The ladder filter draws its
// anti-denormal noise from it: a fixed start state makes the noise, and so every test
// that measures the filter, repeatable.

#include <cstdint>

namespace pt
{

class ParkMillerRandom
{
public:
    static constexpr std::int32_t kStartState = 29377;

    explicit ParkMillerRandom (std::int32_t seed = kStartState) noexcept : start (seed), state (seed) {}

    void reset() noexcept { state = start; }

    /** The next value in 0..1 (the state scaled by 2^-31). */
    double next() noexcept
    {
        constexpr std::int32_t a = 16807, m = 2147483647, q = 127773, r = 2836;
        const std::int32_t hi = state / q;
        const std::int32_t lo = state % q;
        state = a * lo - r * hi;
        if (state <= 0)
            state += m;
        return double (state) * (1.0 / 2147483648.0);
    }

    std::int32_t currentState() const noexcept { return state; }

private:
    std::int32_t start;
    std::int32_t state;
};

} // namespace pt
