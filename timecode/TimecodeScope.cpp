/*
 * Keeps the scope picture as a per-pixel "last lit" period stamp rather than as intensities.
 * process stamps each sample's pixel with the current period and advances the period every
 * kFadePeriod samples. pixel turns the gap between the current period and a pixel's stamp into
 * repeated 7/8 fades.
 */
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
    for (auto& p : litIn)
        p.store (kNeverLit, std::memory_order_relaxed);
    // Starting at 1 means a stamp can never equal kNeverLit.
    period.store (1, std::memory_order_relaxed);
    untilFade = kFadePeriod;
}

std::uint8_t TimecodeScope::pixel (int column, int row) const noexcept
{
    const auto lit = litIn[std::size_t (row * kSize + column)].load (std::memory_order_relaxed);
    if (lit == kNeverLit)
        return 0;
    const auto fades = period.load (std::memory_order_relaxed) - lit;
    unsigned v = kLit;
    // A pixel lit three periods ago reads 251, then 219, 191 and 167; the loop stops once the
    // value reaches 0.
    for (std::uint32_t k = 0; k < fades && v != 0; ++k)
        v = v * 7 / 8;
    return std::uint8_t (v);
}

void TimecodeScope::process (const float* left, const float* right, int count) noexcept
{
    for (int i = 0; i < count; ++i)
    {
        // Only inputs from -0.244 up to just under 0.252 land inside the frame; 0.2 maps to column
        // 112.
        const double x = kCentre + kScale * double (left[i]);
        const double y = kCentre + kScale * double (right[i]);
        // Only pixels inside the frame are drawn (the border row and column stay dark).
        if (x >= 1.0 && x < double (kSize) && y >= 1.0 && y < double (kSize))
        {
            const int column = int (x), row = int (y);
            if (column <= kSize - 1 && row <= kSize - 1)
                litIn[std::size_t (row * kSize + column)].store (period.load (std::memory_order_relaxed), std::memory_order_relaxed);
        }
        // The countdown runs across calls, so a fade period spans chunk boundaries.
        if (--untilFade == 0)
        {
            period.store (period.load (std::memory_order_relaxed) + 1, std::memory_order_relaxed);
            untilFade = kFadePeriod;
        }
    }
}

} // namespace pt
