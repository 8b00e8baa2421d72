#pragma once
// The flanger (effect type 1): a 1..4 ms modulated delay with feedback, its sweep locked
// to the beat. The right channel's LFO runs at an adjustable phase offset (180 degrees by
// default), which spreads the sweep across the stereo image.
//
// The LFO is a 32-bit phase accumulator reading a 4096-entry sine table; the delay is
// kept in 16.16 fixed point and read from a 2048-sample line with linear interpolation.
// A change of the phase offset glides over 1024 samples.
//
// Audio thread: process. prepare() allocates only on its first call (the table and lines
// are sized for every supported rate).

#include "effects/WetDryMix.h"

#include <array>
#include <cstdint>
#include <vector>

namespace pt
{

class Flanger
{
public:
    static constexpr int kLineLength = 2048;
    static constexpr int kTableSize = 4096;
    static constexpr int kGlideSamples = 1024;

    Flanger() noexcept;

    void prepare (double sampleRate, int maxBlock);
    void reset() noexcept;

    /** 0 dry/wet, 1 feedback 0.2..0.8, 2 right-channel phase offset, 3 beat length,
        4 off switch, 6 feedback polarity. */
    void setParameter (int index, float value) noexcept;

    void process (float* left, float* right, int n, double tempo) noexcept;

    bool isIdle() const noexcept { return levels.isIdle(); }
    double beats() const noexcept { return beatLength; }
    double feedbackAmount() const noexcept { return feedback; }
    /** The modulated delay of a channel in 16.16 fixed-point samples at an LFO phase. */
    std::int64_t delayAt (std::uint32_t phase) const noexcept;

private:
    static const std::array<std::int32_t, kTableSize + 1>& sineTable() noexcept;

    double sampleRate = 44100.0;
    std::vector<float> lines[2];
    int writeIndex = 0;

    double beatLength = 8.0;
    float feedback = 0.62f;
    float polarity = 1.0f;
    std::uint32_t phase = 0;
    std::uint32_t rightOffset = 0x80000000u;
    std::uint32_t previousOffset = 0x80000000u;
    int glideRemaining = 0;
    std::int64_t depth = 0, baseOffset = 0;

    WetDryMix levels;
};

} // namespace pt
