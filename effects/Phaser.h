#pragma once
// The phaser (effect type 2): eight first-order all-pass sections with feedback, their
// corner swept around 1 kHz by +-1000 cents in time with the beat. The LFO is the
// flanger's phase accumulator turned into a triangle with integer arithmetic; the
// all-pass coefficient is recomputed every 32 samples (the count runs on across blocks).
//
// Audio thread only; no allocation.

#include "effects/WetDryMix.h"

#include <cstdint>

namespace pt
{

class Phaser
{
public:
    static constexpr int kMaxSections = 12;
    static constexpr int kSections = 8;
    static constexpr int kControlInterval = 32;

    Phaser() noexcept;

    void prepare (double sampleRate, int maxBlock) noexcept;
    void reset() noexcept;

    /** 0 dry/wet, 1 feedback 0.2..0.8, 2 right-channel phase offset, 3 beat length,
        4 off switch, 6 feedback polarity. */
    void setParameter (int index, float value) noexcept;

    void process (float* left, float* right, int n, double tempo) noexcept;

    bool isIdle() const noexcept { return levels.isIdle(); }
    double beats() const noexcept { return beatLength; }
    double feedbackAmount() const noexcept { return feedback; }

    /** The sweep of a phase: a triangle in -1..1 (a quarter turn is added by the caller). */
    static double triangle (std::uint32_t phase) noexcept;
    /** Corner in Hz for a triangle value, limited to 10 Hz .. 0.49 fs. */
    static double corner (double triangleValue, double sampleRate) noexcept;
    /** First-order all-pass coefficient whose phase passes -90 degrees at `hz`. */
    static double allPassCoefficient (double hz, double sampleRate) noexcept;

private:
    struct Channel
    {
        double u1[kMaxSections] {}, y1[kMaxSections] {};
        double last = 0.0;
        double coefficient = 0.0;
    };

    double sampleRate = 44100.0;
    double beatLength = 4.0;
    double feedback = 0.5;
    double polarity = 1.0;
    std::uint32_t phase = 0;
    std::uint32_t rightOffset = 0x80000000u;
    int controlCountdown = 0;
    Channel channels[2];

    WetDryMix levels;
};

} // namespace pt
