#pragma once
// The filter knob's four-pole ladder low-pass for one channel.
//
// Four one-pole stages with resonance feedback; the corner follows the cutoff control
// through a slow per-sample smoother (0.001 per sample), so the knob sweeps instead of
// stepping. A tiny Park-Miller noise (1e-14) rides on the input and on the corner, which
// keeps the feedback loop out of the denormal range without testing every value.
//
// Its output blends the dry input with the filtered signal: wet and dry levels ramp over
// 64 samples, the mix over 1000, and a ladder that was switched to dry leaves the buffer
// untouched once it is within 0.005 of fully dry.
//
// Audio thread only; plain state, no allocation.

#include "mixer/LinearRamp.h"
#include "mixer/ParkMillerRandom.h"

namespace pt
{

class LadderFilter
{
public:
    static constexpr int kLevelRampSamples = 64;
    static constexpr int kMixRampSamples = 1000;
    static constexpr double kResonance = 0.5;
    static constexpr double kWetCompensation = 1.5;

    LadderFilter() noexcept;

    /** The ladder's corner does not depend on the rate; kept for the common interface. */
    void prepare (double sampleRate, int maxBlock) noexcept;
    /** Clears the stages and returns to dry. */
    void reset() noexcept;

    /** Cutoff control c in 0..1 (0 open, 1 closed): internal p = clamp(c^0.22, 0.01, 0.98). */
    void setCutoffControl (double c) noexcept;
    /** Wet: fully filtered (mix 0, wet 1, dry 0); otherwise back to dry (mix 1, wet 0, dry 1). */
    void setWet (bool wet) noexcept;

    void process (float* buffer, int n) noexcept;
    /** a.process (bufferA, n) and b.process (bufferB, n), interleaved: the same results in
        about half the time of two separate calls. */
    static void processPair (LadderFilter& a, float* bufferA, LadderFilter& b, float* bufferB, int n) noexcept;

    /** True while the ladder leaves its buffer untouched. */
    bool isBypassed() const noexcept { return ! wetOn && 1.0f - mix.value() < 0.005f; }
    double smoothedFrequency() const noexcept { return f; }

private:
    /** One sample in place; false (and nothing touched) once the ladder is bypassed. */
    bool step (float& sample) noexcept;

    ParkMillerRandom random;
    LinearRamp wetLevel { kLevelRampSamples, 0.0f };
    LinearRamp dryLevel { kLevelRampSamples, 1.0f };
    LinearRamp mix { kMixRampSamples, 1.0f };
    bool wetOn = false;

    double p = 0.01;     // internal cutoff from the control
    double f = 0.99;     // smoothed 1 - p; starts open
    double xPrev = 0.0;
    double y1 = 0.0, y2 = 0.0, y3 = 0.0, y4 = 0.0;
    double coefficientsFor = -1.0;   // the f that P, K and R below were computed for
    double P = 0.0, K = 0.0, R = 0.0;
};

} // namespace pt
