#pragma once
// The reverb (effect type 9): the public-domain Freeverb structure, eight low-pass
// feedback combs and four series all-passes per channel fed by a mono sum, with the
// published tuning scaled to the sample rate.
//
// Every buffer is allocated once, in the first prepare, long enough for the highest
// supported rate; a later rate change only sets new lengths and clears, so it is safe on
// the audio thread. Derived gains are recomputed at the start of the block after a
// parameter change.
//
// Audio thread: process. prepare() allocates only on its first call.

#include "mixer/LinearRamp.h"

#include <vector>

namespace pt
{

class Reverb
{
public:
    static constexpr int kCombs = 8;
    static constexpr int kAllPasses = 4;
    static constexpr int kStereoSpread = 23;
    static constexpr double kTuningRate = 44100.0;
    static constexpr double kMaxSampleRate = 192000.0;
    static constexpr int kOffRamp = 1000;

    static constexpr int kCombTuning[kCombs] = { 1116, 1188, 1277, 1356, 1422, 1491, 1557, 1617 };
    static constexpr int kAllPassTuning[kAllPasses] = { 556, 441, 341, 225 };

    Reverb() noexcept;

    void prepare (double sampleRate, int maxBlock);
    void reset() noexcept;

    /** 0 wet, 3 room size, 4 off switch (>= 0.5 off). */
    void setParameter (int index, float value) noexcept;
    void setDamping (float v) noexcept;
    void setDry (float v) noexcept;
    void setWidth (float v) noexcept;
    /** >= 0.5 freezes the tail: no new input, feedback 1. */
    void setMode (float v) noexcept;

    void process (float* left, float* right, int n) noexcept;

    bool isIdle() const noexcept { return off && 1.0f - bypass.value() < 0.005f; }
    int combLength (int channel, int comb) const noexcept { return channels[channel & 1].combs[comb].length; }
    int allPassLength (int channel, int index) const noexcept { return channels[channel & 1].allPasses[index].length; }
    float wet() const noexcept { return wetLevel; }
    float roomSize() const noexcept { return room; }

private:
    struct Comb
    {
        std::vector<float> buffer;
        int length = 1, index = 0;
        float store = 0.0f;
    };
    struct AllPass
    {
        std::vector<float> buffer;
        int length = 1, index = 0;
    };
    struct Channel
    {
        Comb combs[kCombs];
        AllPass allPasses[kAllPasses];
    };

    void updateDerived() noexcept;

    double sampleRate = 44100.0;
    Channel channels[2];

    float room = 0.5f, damping = 0.4f, wetLevel = 0.5f, dryLevel = 0.5f, width = 0.8f, mode = 0.0f;
    bool dirty = true;
    bool off = true;
    LinearRamp bypass { kOffRamp, 1.0f };

    float inputGain = 0.015f, feedback = 0.84f, damp1 = 0.16f, damp2 = 0.84f;
    float wet1 = 0.0f, wet2 = 0.0f, dryGain = 1.0f;
};

} // namespace pt
