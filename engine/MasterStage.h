#pragma once
// The plug-in's last stage: master volume, a peak limiter and the two output meters.
// Everything the host receives goes through it: a signal the master volume must not
// touch (the library's preview) joins after the volume and ahead of the limiter.
//
// The limiter follows max(|L|, |R|): a rising level sets its envelope at once (so the
// first sample of a transient is already brought to full scale, with no look-ahead and
// no latency to report), a falling one lets it go with a 99 ms release, and the signal
// is divided by the envelope whenever that is above 1.0. A hard ceiling at +-1.0 after
// it, which also turns a NaN or infinite sample into silence, guarantees that the
// plug-in never hands its host anything beyond full scale. The meters hold the
// block's peak and fall linearly from 1 to 0 in 300 ms.
//
// Audio thread only, except `setVolume` (any thread; a relaxed atomic) and the meter
// getters (the editor's timer and the command set's status values).

#include "common/AntiDenormal.h"
#include "common/RelaxedAtomic.h"
#include "common/Smoothing.h"

namespace pt
{

class MasterStage
{
public:
    static constexpr int kMeterFallMs = 300;
    static constexpr double kMeterFloor = 1.0e-8;

    void prepare (double sampleRate) noexcept;
    void reset() noexcept;

    /** Clamped to 0..1; NaN counts as 0. */
    void setVolume (double newVolume) noexcept;
    double volume() const noexcept { return masterVolume.load(); }

    /** Volume, limiter and meters over n samples, in place. `addLeft` and `addRight`
        (both or neither) hold n samples added after the volume and before the limiter. */
    void process (float* left, float* right, int n, const SmoothingCoefficients& coefficients,
                  AntiDenormalTable& antiDenormal, const float* addLeft = nullptr,
                  const float* addRight = nullptr) noexcept;

    /** The same stage over n samples of exact silence, without touching samples: the
        limiter releases and the meters fall exactly as they would, at a fraction of the
        cost (an idle deck in a busy host should cost next to nothing). */
    void processSilence (int n, const SmoothingCoefficients& coefficients) noexcept;

    float meterLeft() const noexcept  { return meters[0].load(); }
    float meterRight() const noexcept { return meters[1].load(); }
    double limiterEnvelope() const noexcept { return envelope; }

private:
    /** The common case of a limiter at rest and a block below full scale, where the stage
        only scales (and adds): true when it rendered the block. */
    bool processBelowFullScale (float* left, float* right, int n, double gain, const float* addLeft,
                                const float* addRight, float& peakLeft, float& peakRight) noexcept;
    void updateMeter (int channel, float blockPeak, int n) noexcept;

    RelaxedAtomic<double> masterVolume { 1.0 };
    RelaxedAtomic<float> meters[2] { 0.0f, 0.0f };
    double envelope = 1.0;
    double sampleRate = 44100.0;
};

} // namespace pt
