/*
 * Builds the control CD's audio one 288-sample frame at a time from three lookup tables filled
 * once in the constructor. writeFrame asks slots for each cycle's six on/off slots and, for every
 * set slot, adds one half of the pulse table to the left carrier.
 */
#include "timecode/ControlCDSignal.h"

#include <cmath>

namespace pt
{

ControlCDSignal::ControlCDSignal()
{
    constexpr double kTwoPi = 6.283185307179586;
    for (int k = 0; k < kCycle; ++k)
    {
        // Both carrier tables have amplitude 0.5; the right channel later scales the cosine by
        // -0.5, which gives 0.25.
        sine[size_t (k)] = float (std::sin (kTwoPi * k / kCycle) * 0.5);
        cosine[size_t (k)] = float (std::cos (kTwoPi * k / kCycle) * 0.5);
    }
    for (int k = 0; k < 16; ++k)
        pulse[size_t (k)] = float (std::sin (kTwoPi * k / 16) * 0.25);
}

std::array<bool, 6> ControlCDSignal::slots (std::uint32_t frame, int cycle) noexcept
{
    std::array<bool, 6> s {};
    if (cycle == 0)
    {
        s.fill (true);
        return s;
    }
    // Cycle 1 takes bits 19 to 16 and cycle 5 bits 3 to 0. For example, frame 0x12345 at cycle 1
    // gives nibble 1, so slots 1 to 4 are clear, clear, clear, set, and slot 5 stays clear because
    // one bit is already set.
    const auto nibble = (frame >> (4 * (5 - cycle))) & 15u;
    int ones = 0;
    for (int b = 0; b < 4; ++b)
    {
        s[size_t (1 + b)] = ((nibble >> (3 - b)) & 1u) != 0;
        ones += s[size_t (1 + b)] ? 1 : 0;
    }
    s[5] = (ones % 2) == 0;
    return s;
}

void ControlCDSignal::writeFrame (std::uint32_t frame, float* left, float* right) const noexcept
{
    for (int c = 0; c < kCyclesPerFrame; ++c)
    {
        const auto set = slots (frame, c);
        for (int k = 0; k < kCycle; ++k)
        {
            // 48 samples split into six slots of 8. Even slots add the pulse's positive half
            // (pulse[0..7]) and odd slots its negative half (pulse[8..15]).
            const int slot = k / 8;
            float l = sine[size_t (k)];
            if (set[size_t (slot)])
                l += pulse[size_t ((slot % 2 == 0 ? 0 : 8) + k % 8)];
            // left and right each need room for 288 samples.
            left[c * kCycle + k] = l;
            right[c * kCycle + k] = -0.5f * cosine[size_t (k)];
        }
    }
}

} // namespace pt
