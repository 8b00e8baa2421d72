#pragma once
// The calibration scope's picture: a 125 x 125 byte image of the input pair, left
// channel across, right channel down. Each input sample lights its pixel at full
// intensity (251); every 512 samples the whole picture fades to 7/8, so a clean
// quadrature signal draws a steady ring and noise a faint haze.
//
// The audio thread draws (`process`); the editor reads pixels on its timer. The fade is
// kept lazily: each pixel remembers the fade period in which it was last lit, and a read
// applies the fades since then (251, then x7/8 with the fraction dropped, once per period),
// which is the same picture as fading every pixel every 512 samples at a fraction of the
// cost on the audio thread. Fields are relaxed atomics: a torn picture is harmless, a data
// race is not.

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

    std::uint8_t pixel (int column, int row) const noexcept;

private:
    static constexpr std::uint32_t kNeverLit = 0;

    // The fade period in which each pixel was last lit, plus one (0: never lit).
    std::array<std::atomic<std::uint32_t>, kSize * kSize> litIn;
    std::atomic<std::uint32_t> period { 1 };
    int untilFade = kFadePeriod;
};

} // namespace pt
