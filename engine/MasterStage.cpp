#include "engine/MasterStage.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>

namespace pt
{

void MasterStage::prepare (double newSampleRate) noexcept
{
    if (newSampleRate > 0.0)
        sampleRate = newSampleRate;
}

void MasterStage::reset() noexcept
{
    envelope = 1.0;
    meters[0] = 0.0f;
    meters[1] = 0.0f;
}

void MasterStage::setVolume (double newVolume) noexcept
{
    masterVolume = (newVolume > 0.0) ? std::min (newVolume, 1.0) : 0.0;
}

namespace
{
    // A sample that is not a number, or beyond any level audio can have, counts as
    // silence: one bad value must neither reach the host nor drive the limiter.
    inline double finiteOrSilence (double v) noexcept
    {
        return std::abs (v) <= 1.0e30 ? v : 0.0;
    }

    // The last word on what leaves the plug-in: never beyond full scale, never NaN. The
    // limiter already keeps |x| <= 1 up to rounding; this catches that rounding and
    // anything a later change might let through.
    inline float ceiling (double v) noexcept
    {
        if (v >= -1.0)
            return static_cast<float> (v <= 1.0 ? v : 1.0);
        return v < -1.0 ? -1.0f : 0.0f;   // the second test fails only for NaN
    }
}

namespace
{
    // A level this far below full scale leaves an envelope at rest (1.0) exactly there: the
    // release step (1 - x) * c + x stays below 1.0 by far more than any rounding.
    constexpr double kRestingLevel = 1.0 - 1.0e-6;
    constexpr std::uint32_t kLargestFiniteBits = 0x7f7fffffu;

    // |x| as the bits of a float: for magnitudes, integer order is number order, every NaN
    // and infinity lies above the largest finite value, and an integer maximum vectorises
    // where a float maximum may not.
    inline std::uint32_t magnitudeBits (float x) noexcept
    {
        std::uint32_t bits;
        std::memcpy (&bits, &x, sizeof bits);
        return bits & 0x7fffffffu;
    }

    inline float fromBits (std::uint32_t bits) noexcept
    {
        float x;
        std::memcpy (&x, &bits, sizeof x);
        return x;
    }

    std::uint32_t peakBits (const float* x, int n) noexcept
    {
        std::uint32_t peak = 0;
        for (int i = 0; i < n; ++i)
            peak = std::max (peak, magnitudeBits (x[i]));
        return peak;
    }

    // The samples as the general loop computes them when it leaves them alone: the same
    // arithmetic, so the output is bit for bit the same.
    template <bool adding>
    void scale (float* left, float* right, int n, double gain, const float* addLeft,
                const float* addRight, std::uint32_t& peakL, std::uint32_t& peakR) noexcept
    {
        for (int i = 0; i < n; ++i)
        {
            double l = left[i] * gain;
            double r = right[i] * gain;
            if constexpr (adding)
            {
                l += addLeft[i];
                r += addRight[i];
            }
            left[i] = static_cast<float> (l);
            right[i] = static_cast<float> (r);
            peakL = std::max (peakL, magnitudeBits (left[i]));
            peakR = std::max (peakR, magnitudeBits (right[i]));
        }
    }
}

bool MasterStage::processBelowFullScale (float* left, float* right, int n, double gain,
                                         const float* addLeft, const float* addRight,
                                         float& peakLeft, float& peakRight) noexcept
{
    if (envelope != 1.0)
        return false;
    const bool adding = addLeft != nullptr && addRight != nullptr;
    const auto in = std::max (peakBits (left, n), peakBits (right, n));
    const auto added = adding ? std::max (peakBits (addLeft, n), peakBits (addRight, n)) : 0u;
    if (in > kLargestFiniteBits || added > kLargestFiniteBits
        || double (fromBits (in)) * std::abs (gain) + double (fromBits (added)) > kRestingLevel)
        return false;

    std::uint32_t peakL = 0, peakR = 0;
    if (adding)
        scale<true> (left, right, n, gain, addLeft, addRight, peakL, peakR);
    else
        scale<false> (left, right, n, gain, nullptr, nullptr, peakL, peakR);
    peakLeft = fromBits (peakL);
    peakRight = fromBits (peakR);
    return true;
}

void MasterStage::process (float* left, float* right, int n, const SmoothingCoefficients& c,
                           AntiDenormalTable& antiDenormal, const float* addLeft,
                           const float* addRight) noexcept
{
    const double gain = masterVolume.load();
    const bool adding = addLeft != nullptr && addRight != nullptr;
    double e = envelope;
    float peakL = 0.0f, peakR = 0.0f;

    // Music below full scale with the limiter at rest: the envelope stays at 1.0 and no
    // sample is touched beyond its volume, so the per-sample limiter is skipped.
    if (processBelowFullScale (left, right, n, gain, addLeft, addRight, peakL, peakR))
    {
        antiDenormal.skip (n);
        updateMeter (0, peakL, n);
        updateMeter (1, peakR, n);
        return;
    }

    for (int i = 0; i < n; ++i)
    {
        double l = left[i] * gain;
        double r = right[i] * gain;
        if (adding)
        {
            l += addLeft[i];
            r += addRight[i];
        }
        l = finiteOrSilence (l);
        r = finiteOrSilence (r);
        const double x = std::max (std::abs (l), std::abs (r)) + antiDenormal.next();

        // Peak-following attack: a rising level takes the envelope at once, so the very
        // first sample of a transient is already divided down to full scale; a falling
        // level lets it go with the release time. Below 1.0 the envelope has no effect,
        // so it rests there: after any amount of silence it is still a normal number.
        e = e < x ? x : std::max (onePoleStep (e, x, c.limiterRelease), 1.0);

        if (e > 1.0)
        {
            const double reduce = 1.0 / e;
            l *= reduce;
            r *= reduce;
        }

        left[i] = ceiling (l);
        right[i] = ceiling (r);
        peakL = std::max (peakL, std::abs (left[i]));
        peakR = std::max (peakR, std::abs (right[i]));
    }

    envelope = e;
    updateMeter (0, peakL, n);
    updateMeter (1, peakR, n);
}

void MasterStage::processSilence (int n, const SmoothingCoefficients& c) noexcept
{
    // On silence the level is only the anti-denormal offset (1e-14), far below the
    // envelope (which rests at 1.0 or above), so each sample is a release step toward
    // nothing, e *= release, until the envelope reaches its resting value.
    if (envelope > 1.0)   // at rest it stays there: no power to work out
        envelope = std::max (envelope * std::pow (c.limiterRelease, double (n)), 1.0);
    updateMeter (0, 0.0f, n);
    updateMeter (1, 0.0f, n);
}

void MasterStage::updateMeter (int channel, float blockPeak, int n) noexcept
{
    const double fallen = meters[channel].load() - n * 1000.0 / (kMeterFallMs * sampleRate);
    double value = std::min (double (blockPeak), 1.0);

    if (fallen > value)
        value = fallen;
    if (value < kMeterFloor)
        value = 0.0;

    meters[channel] = static_cast<float> (value);
}

} // namespace pt
