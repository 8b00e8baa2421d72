#include "effects/Reverb.h"

#include <algorithm>
#include <cmath>
#include <emmintrin.h>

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

    /** flushByOne on four values at once, with the same result in every lane. */
    inline __m128 flushByOne4 (__m128 x) noexcept
    {
        const __m128 magnitude = _mm_andnot_ps (_mm_set1_ps (-0.0f), x);
        const __m128 tiny = _mm_cmplt_ps (magnitude, _mm_set1_ps (2.5e-8f));
        const __m128 one = _mm_set1_ps (1.0f);
        const __m128 flushed = _mm_sub_ps (_mm_add_ps (x, one), one);
        return _mm_or_ps (_mm_and_ps (tiny, flushed), _mm_andnot_ps (tiny, x));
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

    // The combs' states live in locals for the block, and each group of four combs runs
    // its damping and feedback arithmetic as one vector: the same operations in the same
    // order per comb as a scalar loop, so the output is the same to the bit.
    constexpr int kGroups = kCombs / 4;
    float* buffer[2][kCombs];
    int index[2][kCombs], length[2][kCombs];
    __m128 store[2][kGroups];
    for (int ch = 0; ch < 2; ++ch)
        for (int k = 0; k < kCombs; ++k)
        {
            auto& comb = channels[ch].combs[k];
            buffer[ch][k] = comb.buffer.data();
            index[ch][k] = comb.index;
            length[ch][k] = comb.length;
            if (k % 4 == 0)
                store[ch][k / 4] = _mm_setr_ps (comb.store, channels[ch].combs[k + 1].store,
                                                channels[ch].combs[k + 2].store, channels[ch].combs[k + 3].store);
        }
    auto writeBack = [&]
    {
        for (int ch = 0; ch < 2; ++ch)
            for (int g = 0; g < kGroups; ++g)
            {
                alignas (16) float st[4];
                _mm_store_ps (st, store[ch][g]);
                for (int k = 0; k < 4; ++k)
                {
                    channels[ch].combs[4 * g + k].index = index[ch][4 * g + k];
                    channels[ch].combs[4 * g + k].store = st[k];
                }
            }
    };

    const __m128 d1 = _mm_set1_ps (damp1), d2 = _mm_set1_ps (damp2), fb = _mm_set1_ps (feedback);
    for (int i = 0; i < n; ++i)
    {
        if (isIdle())
        {
            writeBack();
            // The tail is cut; a reverb switched on again starts from an empty room.
            if (channels[0].combs[0].index != 0)
                reset();
            return;
        }

        const float in = (left[i] + right[i]) * inputGain;
        const __m128 in4 = _mm_set1_ps (in);
        float out[2];
        for (int ch = 0; ch < 2; ++ch)
        {
            float sum = 0.0f;
            for (int g = 0; g < kGroups; ++g)
            {
                float* const* b = buffer[ch] + 4 * g;
                int* const idx = index[ch] + 4 * g;
                const int* const len = length[ch] + 4 * g;
                alignas (16) float y[4], w[4];
                for (int k = 0; k < 4; ++k)
                    y[k] = b[k][idx[k]];
                const __m128 y4 = _mm_load_ps (y);
                store[ch][g] = flushByOne4 (_mm_add_ps (_mm_mul_ps (y4, d2), _mm_mul_ps (store[ch][g], d1)));
                _mm_store_ps (w, flushByOne4 (_mm_add_ps (in4, _mm_mul_ps (store[ch][g], fb))));
                for (int k = 0; k < 4; ++k)
                {
                    b[k][idx[k]] = w[k];
                    if (++idx[k] >= len[k])
                        idx[k] = 0;
                    sum += y[k];
                }
            }
            auto& c = channels[ch];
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
    writeBack();
}

} // namespace pt
