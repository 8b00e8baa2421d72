#include "vendor_dsp/RubberBandStretch.h"
#include "vendor_dsp/TimeStretcher.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <vector>

namespace pt
{
namespace
{

constexpr double kRate = 44100.0;
constexpr int kBlock = 128;

/** Runs a stretcher over a mono source duplicated to stereo, the way the deck does: ask
    how much input the next block needs, give it, take the block. `factorsAt` may change
    the factors by output frame. */
std::vector<float> stretchAll (CStretch& s, const std::vector<float>& source, int outputFrames,
                               const std::function<void (int outFrame)>& factorsAt = {})
{
    std::vector<float> out;
    std::vector<float> l (kBlock), r (kBlock);
    float* outPtrs[2] = { l.data(), r.data() };
    size_t read = 0;
    std::vector<float> chunk;
    while (int (out.size()) < outputFrames)
    {
        if (factorsAt)
            factorsAt (int (out.size()));
        const int need = s.inputFramesNeeded();
        chunk.assign (size_t (need), 0.0f);
        for (int i = 0; i < need; ++i, ++read)
            chunk[size_t (i)] = read < source.size() ? source[read] : 0.0f;
        const float* in[2] = { chunk.data(), chunk.data() };
        const int got = s.process (in, need, outPtrs);
        out.insert (out.end(), l.begin(), l.begin() + got);
    }
    return out;
}

/** Frame of the loudest sample within +-radius of `around`. */
int peakNear (const std::vector<float>& x, int around, int radius)
{
    int best = around;
    float bestValue = -1.0f;
    for (int i = std::max (0, around - radius); i < std::min (int (x.size()), around + radius); ++i)
        if (std::abs (x[size_t (i)]) > bestValue)
        {
            bestValue = std::abs (x[size_t (i)]);
            best = i;
        }
    return best;
}

// The bursts peak 2 frames after they start; the library keeps them within about a
// millisecond of where they belong at +-8 % (measured: at most 45 frames).
constexpr int kBurstPeak = 2;
constexpr int kAlignmentFrames = 48;

/** Short, bright bursts every `spacing` frames: easy to find again after stretching. */
std::vector<float> burstTrain (int frames, int spacing)
{
    std::vector<float> x (size_t (frames), 0.0f);
    for (int start = spacing; start + 64 < frames; start += spacing)
        for (int i = 0; i < 64; ++i)
            x[size_t (start + i)] = float (std::sin (i * 0.9) * (1.0 - i / 64.0));
    return x;
}

TEST (TimeStretcherFactory, RefusesWhatTheDeckCannotUse)
{
    struct Case { int block, channels; double rate; int mode; bool made; };
    const Case cases[] = {
        { 128, 2, 44100.0, 2, true },   { 128, 2, 44100.0, 0, true },
        { 128, 2, 48000.0, 4, true },   { 1024, 48, 384000.0, 2, true },
        { 1025, 2, 44100.0, 2, false }, { 0, 2, 44100.0, 2, false },
        { 128, 0, 44100.0, 2, false },  { 128, 49, 44100.0, 2, false },
        { 128, 2, 7999.0, 2, false },   { 128, 2, 384001.0, 2, false },
        { 128, 2, 44100.0, 6, false },  { 128, 2, 44100.0, -1, false },
    };
    for (const auto& c : cases)
    {
        auto s = CreateStretcher (c.block, c.channels, c.rate, c.mode);
        EXPECT_EQ (s != nullptr, c.made) << c.block << " " << c.channels << " " << c.rate << " " << c.mode;
        if (s != nullptr)
            EXPECT_EQ (s->blockSize(), c.block);
    }
}

TEST (TimeStretcherAlignment, OutputStartsWhereTheInputStartsAtEveryRatio)
{
    const auto source = burstTrain (44100 * 3, 11025);
    for (int mode : { 2, 0 })
        for (double ratio : { 1.0, 1.08, 0.92 })
        {
            auto s = CreateStretcher (kBlock, 2, kRate, mode);
            s->setFactors (1.0 / ratio, 1.0);
            s->reset();
            const auto out = stretchAll (*s, source, int (44100 * 2.5 / ratio));
            for (int burst = 11025; burst < 44100 * 2; burst += 11025)
            {
                const int expected = int (std::lround (burst / ratio));
                EXPECT_NEAR (peakNear (out, expected, 900), expected + kBurstPeak, kAlignmentFrames)
                    << "mode " << mode << " ratio " << ratio << " burst " << burst;
            }
        }
}

TEST (TimeStretcherAlignment, SwitchingKeyLockKeepsTheTiming)
{
    // Key lock off plays like a record (pitch follows the tempo), on keeps the key. Both
    // must put a beat at the same time, and switching in the middle must not move it.
    const double ratio = 1.08;
    const auto source = burstTrain (44100 * 6, 11025);
    for (int mode : { 2, 0 })
    {
        auto s = CreateStretcher (kBlock, 2, kRate, mode);
        s->setFactors (1.0 / ratio, 1.0);
        s->reset();
        const int switchAt = int (44100 * 1.3);
        const auto out = stretchAll (*s, source, int (44100 * 5.5 / ratio), [&] (int frame)
        {
            const bool keyLockOff = frame >= switchAt && frame < 2 * switchAt;
            s->setFactors (1.0 / ratio, keyLockOff ? ratio : 1.0);
        });
        for (int burst = 11025; burst < 44100 * 5; burst += 11025)
        {
            const int expected = int (std::lround (burst / ratio));
            EXPECT_NEAR (peakNear (out, expected, 900), expected + kBurstPeak, kAlignmentFrames) << "mode " << mode << " burst " << burst;
        }
    }
}

TEST (TimeStretcherKey, KeyLockHoldsATonesPitch)
{
    std::vector<float> tone (44100 * 3);
    for (size_t i = 0; i < tone.size(); ++i)
        tone[i] = 0.5f * float (std::sin (2.0 * M_PI * 440.0 * double (i) / kRate));

    for (double ratio : { 1.08, 0.92 })
    {
        auto s = CreateStretcher (kBlock, 2, kRate, 2);
        s->setFactors (1.0 / ratio, 1.0);
        const auto out = stretchAll (*s, tone, 44100 * 2);

        // Zero crossings over the settled second half give the frequency.
        int first = -1, last = -1, crossings = 0;
        for (int i = 44100; i < 44100 * 2 - 1; ++i)
            if (out[size_t (i)] <= 0.0f && out[size_t (i + 1)] > 0.0f)
            {
                if (first < 0) first = i;
                last = i;
                ++crossings;
            }
        const double hz = (crossings - 1) * kRate / double (last - first);
        EXPECT_NEAR (1200.0 * std::log2 (hz / 440.0), 0.0, 5.0) << "ratio " << ratio;
    }
}

} // namespace
} // namespace pt
