#pragma once
// The calibration scope's picture: a 125 x 125 byte image of the input pair, left
// channel across, right channel down. Each input sample lights its pixel at full
// intensity (251); every 512 samples the whole picture fades to 7/8, so a clean
// quadrature signal draws a steady ring and noise a faint haze.
//
// The audio thread draws (`process`); the editor reads pixels on its timer. Pixels are
// relaxed atomic bytes: a torn picture is harmless, a data race is not.

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>

namespace pt
{

class TimecodeScope
{
public:
    static constexpr int kSize = 125;
    static constexpr int kCentre = 62;
    static constexpr double kScale = 250.0;
    static constexpr std::uint8_t kLit = 251;
    static constexpr int kFadePeriod = 512;

    TimecodeScope();

    void process (const float* left, const float* right, int count) noexcept;
    void reset() noexcept;

    std::uint8_t pixel (int column, int row) const noexcept
    {
        return pixels[std::size_t (row * kSize + column)].load (std::memory_order_relaxed);
    }

private:
    void fade() noexcept;

    std::array<std::atomic<std::uint8_t>, kSize * kSize> pixels;
    int untilFade = kFadePeriod;
};

} // namespace pt
