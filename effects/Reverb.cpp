#include "effects/Reverb.h"

#include <algorithm>
#include <cmath>

namespace pt
{

namespace
{
    // Values within rounding distance of 0 are flushed by adding and subtracting 1.0, so
    // a decaying tail ends in true silence instead of lingering denormals. Larger values
    // keep full precision: rounding every value through 1.0 would quantise the feedback
    // loops to 2^-24 steps, and a tail whose decay per pass is below half a step never
    // dies (it hangs around -85 dB in the largest room).
    inline float flushByOne (float x) noexcept
    {
        // Below 2^-25 the sum rounds back to exactly 1 on either side, so the result is
        // exactly 0; a wider band would round some values up to 2^-23 and keep them alive.
        return std::abs (x) < 2.5e-8f ? (x + 1.0f) - 1.0f : x;
    }

    int scaledLength (int tuning, double sampleRate) noexcept
    {
        return std::max (1, int (double (tuning) * sampleRate / Reverb::kTuningRate));
    }
} // namespace

Reverb::Reverb() noexcept
{
    bypass.snapTo (1.0f);
}

void Reverb::prepare (double newSampleRate, int)
{
    sampleRate = std::clamp (newSampleRate > 0.0 ? newSampleRate : 44100.0, 8000.0, kMaxSampleRate);

    for (int ch = 0; ch < 2; ++ch)
    {
        const int spread = ch == 0 ? 0 : kStereoSpread;
        auto& c = channels[ch];
        for (int i = 0; i < kCombs; ++i)
        {
            auto& comb = c.combs[i];
            const auto capacity = size_t (scaledLength (kCombTuning[i] + spread, kMaxSampleRate));
            if (comb.buffer.size() < capacity)
                comb.buffer.assign (capacity, 0.0f);
            comb.length = scaledLength (kCombTuning[i] + spread, sampleRate);
        }
        for (int i = 0; i < kAllPasses; ++i)
        {
            auto& allPass = c.allPasses[i];
            const auto capacity = size_t (scaledLength (kAllPassTuning[i] + spread, kMaxSampleRate));
            if (allPass.buffer.size() < capacity)
                allPass.buffer.assign (capacity, 0.0f);
            allPass.length = scaledLength (kAllPassTuning[i] + spread, sampleRate);
        }
    }
    reset();
}

void Reverb::reset() noexcept
{
    for (auto& c : channels)
    {
        for (auto& comb : c.combs)
        {
            std::fill (comb.buffer.begin(), comb.buffer.end(), 0.0f);
            comb.index = 0;
            comb.store = 0.0f;
        }
        for (auto& allPass : c.allPasses)
        {
            std::fill (allPass.buffer.begin(), allPass.buffer.end(), 0.0f);
            allPass.index = 0;
        }
    }
}

void Reverb::setParameter (int index, float value) noexcept
{
    const float v = std::isnan (value) ? 0.0f : std::clamp (value, 0.0f, 1.0f);
    switch (index)
    {
        case 0: wetLevel = v; break;
        case 3: room = v; break;
        case 4:
            off = v >= 0.5f;
            bypass.setTarget (off ? 1.0f : 0.0f);
            break;
        default: return;
    }
    dirty = true;
}

void Reverb::setDamping (float v) noexcept { damping = std::clamp (v, 0.0f, 1.0f); dirty = true; }
void Reverb::setDry (float v) noexcept     { dryLevel = std::clamp (v, 0.0f, 1.0f); dirty = true; }
void Reverb::setWidth (float v) noexcept   { width = std::clamp (v, 0.0f, 1.0f); dirty = true; }
void Reverb::setMode (float v) noexcept    { mode = std::clamp (v, 0.0f, 1.0f); dirty = true; }

void Reverb::updateDerived() noexcept
{
    const float wetGain = wetLevel * 3.0f;
    wet1 = wetGain * (width / 2.0f + 0.5f);
    wet2 = wetGain * (1.0f - width) / 2.0f;
    dryGain = dryLevel * 2.0f;

    if (mode >= 0.5f)
    {
        inputGain = 0.0f;
        feedback = 1.0f;
        damp1 = 0.0f;
    }
    else
    {
        inputGain = 0.015f;
        feedback = room * 0.28f + 0.7f;
        damp1 = damping * 0.4f;
    }
    damp2 = 1.0f - damp1;
    dirty = false;
}

void Reverb::process (float* left, float* right, int n) noexcept
{
    if (channels[0].combs[0].buffer.empty())
        return;
    if (dirty)
        updateDerived();

    for (int i = 0; i < n; ++i)
    {
        if (isIdle())
        {
            // The tail is cut; a reverb switched on again starts from an empty room.
            if (channels[0].combs[0].index != 0)
                reset();
            return;
        }

        const float in = (left[i] + right[i]) * inputGain;
        float out[2];
        for (int ch = 0; ch < 2; ++ch)
        {
            auto& c = channels[ch];
            float sum = 0.0f;
            for (auto& comb : c.combs)
            {
                const float y = comb.buffer[size_t (comb.index)];
                comb.store = flushByOne (y * damp2 + comb.store * damp1);
                comb.buffer[size_t (comb.index)] = flushByOne (in + comb.store * feedback);
                if (++comb.index >= comb.length)
                    comb.index = 0;
                sum += y;
            }
            for (auto& allPass : c.allPasses)
            {
                const float b = allPass.buffer[size_t (allPass.index)];
                allPass.buffer[size_t (allPass.index)] = flushByOne (sum + b * 0.5f);
                sum = b - sum;
                if (++allPass.index >= allPass.length)
                    allPass.index = 0;
            }
            out[ch] = sum;
        }

        const float m = bypass.next();
        const float l = out[0] * wet1 + out[1] * wet2 + left[i] * dryGain;
        const float r = out[1] * wet1 + out[0] * wet2 + right[i] * dryGain;
        left[i] = l * (1.0f - m) + left[i] * m;
        right[i] = r * (1.0f - m) + right[i] * m;
    }
}

} // namespace pt
