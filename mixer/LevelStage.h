#pragma once
// The deck's level stage: volume fader, gain knob, track gain and mute combined into one
// target gain that the per-sample gain follows with a 5 ms one-pole.
//
// Fader law (11^v - 1) / 10 (0 at the bottom, 1.0 at the top, about -20 dB at a third of
// the way); the gain knob is linear, 2g (1.0 at its centre, 2.0 at the top); the track
// gain is the analysed factor. The last output sample pair is kept for the deck meter and
// for controller feedback.
//
// Audio thread only, except the level pair, which any thread may read.

#include "common/RelaxedAtomic.h"

namespace pt
{

class LevelStage
{
public:
    static constexpr double kGlideSeconds = 0.005;
    static constexpr double kSnap = 1.0e-6;

    void prepare (double sampleRate, int maxBlock) noexcept;
    void reset() noexcept;

    /** ((e^(v ln 11) - 1) 0.1) 2 g a; 0 when muted. */
    static double targetGain (double volume, double gainKnob, double trackGain, bool muted) noexcept;

    void process (float* left, float* right, int n, double target) noexcept;

    double smoothedGain() const noexcept { return gain; }
    float lastLeft() const noexcept { return outLeft.load(); }
    float lastRight() const noexcept { return outRight.load(); }
    /** max(|left|, |right|) of the last output pair: the deck's level. */
    double level() const noexcept;

private:
    double coefficient = 0.0;
    double gain = 0.0;
    RelaxedAtomic<float> outLeft { 0.0f }, outRight { 0.0f };
};

} // namespace pt
