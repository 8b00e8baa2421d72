#pragma once
// The deck's own control CD format, as written by the generator and read by CDTracker.
//
// 44.1 kHz stereo. The left channel is a 918.75 Hz sine of amplitude 0.5 (48 samples a
// cycle); the right channel the same carrier a quarter turn away at amplitude 0.25. A
// frame of six cycles (288 samples) carries one 20-bit frame number: cycle 0 is the sync
// (all six data slots set), cycles 1 to 5 carry four bits each, most significant first,
// framed by a clear slot 0 and a parity slot 5 that makes slots 1 to 5 odd. A set slot
// adds half a cycle of a 16-sample sine pulse onto the left channel.

#include <array>
#include <cstdint>

namespace pt
{

class ControlCDSignal
{
public:
    static constexpr int kSampleRate = 44100;
    static constexpr int kCycle = 48;
    static constexpr int kCyclesPerFrame = 6;
    static constexpr int kFrameSamples = kCycle * kCyclesPerFrame;   // 288
    static constexpr int kFullLengthFrames = 244800;                 // about 26.6 minutes

    ControlCDSignal();

    /** The six data slots of cycle `cycle` (0..5) of frame `frame`, slot 0 first. */
    static std::array<bool, 6> slots (std::uint32_t frame, int cycle) noexcept;

    /** Writes frame `frame`'s 288 samples into `left` and `right`. */
    void writeFrame (std::uint32_t frame, float* left, float* right) const noexcept;

    const std::array<float, kCycle>& sineTable() const noexcept { return sine; }
    const std::array<float, kCycle>& cosineTable() const noexcept { return cosine; }
    const std::array<float, 16>& pulseTable() const noexcept { return pulse; }

private:
    std::array<float, kCycle> sine {}, cosine {};   // amplitude 0.5
    std::array<float, 16> pulse {};                 // amplitude 0.25
};

} // namespace pt
