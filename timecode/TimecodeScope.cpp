#include "timecode/TimecodeScope.h"

#include <cmath>

namespace pt
{

TimecodeScope::TimecodeScope()
{
    reset();
}

void TimecodeScope::reset() noexcept
{
    for (auto& p : pixels)
        p.store (0, std::memory_order_relaxed);
    untilFade = kFadePeriod;
}

void TimecodeScope::fade() noexcept
{
    for (auto& p : pixels)
    {
        const auto v = p.load (std::memory_order_relaxed);
        if (v != 0)
            p.store (std::uint8_t (v * 7 / 8), std::memory_order_relaxed);
    }
}

void TimecodeScope::process (const float* left, const float* right, int count) noexcept
{
    for (int i = 0; i < count; ++i)
    {
        const double x = kCentre + kScale * double (left[i]);
        const double y = kCentre + kScale * double (right[i]);
        // Only pixels inside the frame are drawn (the border row and column stay dark).
        if (x >= 1.0 && x < double (kSize) && y >= 1.0 && y < double (kSize))
        {
            const int column = int (x), row = int (y);
            if (column <= kSize - 1 && row <= kSize - 1)
                pixels[size_t (row * kSize + column)].store (kLit, std::memory_order_relaxed);
        }
        if (--untilFade == 0)
        {
            fade();
            untilFade = kFadePeriod;
        }
    }
}

} // namespace pt
