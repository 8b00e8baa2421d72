/*
 * Splits each stereo sample into low, mid and high bands with two crossovers per channel and
 * weights each band by its ramped gain into the effects buffer. The complementary weight goes to a
 * side buffer that join() adds back. prepare() must size the side buffer before split(), and
 * join() must follow split() on the same block.
 */
#include "effects/BandIsolator.h"

#include "mixer/DenormalFlush.h"

#include <algorithm>

namespace pt
{

BandIsolator::BandIsolator() noexcept
{
    for (auto& g : gains)
        g = LinearRamp (kRampSamples, 1.0f);
}

void BandIsolator::prepare (double newSampleRate, int maxBlock)
{
    // A zero or negative rate falls back to 44100, so the crossovers always get a positive rate.
    sampleRate = newSampleRate > 0.0 ? newSampleRate : 44100.0;
    for (int ch = 0; ch < 2; ++ch)
    {
        lowSplit[ch].setup (kLowCornerHz, sampleRate);
        highSplit[ch].setup (kHighCornerHz, sampleRate);
        // The buffer only grows, so a repeated prepare with the same maxBlock does not allocate.
        if (side[ch].size() < size_t (std::max (maxBlock, 1)))
            side[ch].assign (size_t (std::max (maxBlock, 1)), 0.0f);
    }
    reset();
}

void BandIsolator::reset() noexcept
{
    for (int ch = 0; ch < 2; ++ch)
    {
        lowSplit[ch].reset();
        highSplit[ch].reset();
    }
    flushCountdown = 0;
}

void BandIsolator::setBandOn (int band, bool on) noexcept
{
    if (band >= 0 && band < 3)
        gains[band].setTarget (on ? 1.0f : 0.0f);
}

void BandIsolator::split (float* left, float* right, int n) noexcept
{
    // Clamped to the side buffer's length; DeckFxChain cuts its blocks to maxBlock, which keeps n
    // within it.
    n = std::min (n, int (side[0].size()));
    float* channels[2] = { left, right };

    for (int i = 0; i < n; ++i)
    {
        // After reset the countdown is 0, so the first sample flushes and then every 32nd one
        // does.
        if (--flushCountdown <= 0)
        {
            for (int ch = 0; ch < 2; ++ch)
            {
                lowSplit[ch].flushStates();
                highSplit[ch].flushStates();
            }
            flushCountdown = kFlushInterval;
        }
        // A band gain of 0.25 sends a quarter of that band to the effects and three quarters to
        // the side buffer, so the two paths sum to the full band.
        const double g[3] = { gains[Low].next(), gains[Mid].next(), gains[High].next() };
        for (int ch = 0; ch < 2; ++ch)
        {
            double low, rest, mid, high;
            lowSplit[ch].process (channels[ch][i], low, rest);
            highSplit[ch].process (rest, mid, high);
            // Flushed after narrowing: a tiny double becomes a float denormal.
            channels[ch][i] = flushDenormal (float (low * g[Low] + mid * g[Mid] + high * g[High]));
            side[ch][size_t (i)] = flushDenormal (float (low * (1.0 - g[Low]) + mid * (1.0 - g[Mid]) + high * (1.0 - g[High])));
        }
    }
}

void BandIsolator::join (float* left, float* right, int n) const noexcept
{
    n = std::min (n, int (side[0].size()));
    for (int i = 0; i < n; ++i)
    {
        left[i] += side[0][size_t (i)];
        right[i] += side[1][size_t (i)];
    }
}

} // namespace pt
