#pragma once
// The tape delay (effect type 0): a beat-synchronised stereo echo.
//
// Each channel owns a line of 2^18 samples (about 5.9 s at 44.1 kHz), allocated once in
// prepare and never again, whatever the rate. The delay time is the beat length at the
// deck's tempo, set every block; a new time is heard through a crossfade between two read
// taps, so turning the beat knob glides instead of clicking. The echo level is also the
// feedback: 0.9 times parameter 2.
//
// Audio thread: process. prepare() allocates only on its first call.

#include "effects/WetDryMix.h"

#include <vector>

namespace pt
{

class TapeDelay
{
public:
    static constexpr int kLineLength = 1 << 18;
    static constexpr int kTapPeriod = 512;       // the taps swap every 512 samples
    static constexpr int kCrossfadeStart = 12;
    static constexpr int kCrossfadeLength = 499;
    static constexpr int kNumParameters = 7;

    TapeDelay() noexcept;

    void prepare (double sampleRate, int maxBlock);
    void reset() noexcept;

    /** 0 dry/wet, 2 echo level and feedback, 3 beat length (delay table), 4 off switch. */
    void setParameter (int index, float value) noexcept;

    void process (float* left, float* right, int n, double tempo) noexcept;

    bool isIdle() const noexcept { return levels.isIdle(); }
    /** The delay in samples that the newer tap reads at. */
    double delaySamples() const noexcept { return tapNew; }
    double beats() const noexcept { return beatLength; }
    /** Bytes of delay memory held. */
    std::size_t memoryBytes() const noexcept;

private:
    float readTap (const std::vector<float>& line, double delay) const noexcept;

    double sampleRate = 44100.0;
    std::vector<float> lines[2];
    int writeIndex = 0;

    double beatLength = 1.0;
    float feedback = 0.45f;
    double delayTarget = 0.0;     // samples, from the last valid tempo
    double tapOld = 0.0, tapNew = 0.0;
    int tapCount = 0;
    bool tapsPrimed = false;

    WetDryMix levels;
};

} // namespace pt
