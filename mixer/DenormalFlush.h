#pragma once
// Flushing of values that would drag recursive filters into the denormal range, where
// x86 arithmetic becomes many times slower. Two flavours, as the filters need them: by
// exponent bits (zero and denormal floats become exactly 0) and by magnitude.

#include <cmath>
#include <cstdint>
#include <cstring>

namespace pt
{

/** A float whose exponent bits are all zero (zero or denormal) becomes +0. */
inline float flushDenormal (float x) noexcept
{
    std::uint32_t bits;
    std::memcpy (&bits, &x, sizeof bits);
    return (bits & 0x7f800000u) == 0 ? 0.0f : x;
}

/** The same for doubles. */
inline double flushDenormal (double x) noexcept
{
    std::uint64_t bits;
    std::memcpy (&bits, &x, sizeof bits);
    return (bits & 0x7ff0000000000000ull) == 0 ? 0.0 : x;
}

/** Values below a floor in magnitude become 0 (the band processor's 1e-9 rule). */
template <typename T>
inline T flushBelow (T x, T floor) noexcept
{
    return std::abs (x) < floor ? T (0) : x;
}

} // namespace pt
