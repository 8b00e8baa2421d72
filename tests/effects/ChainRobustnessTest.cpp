// The whole effects chain as a host drives it: the same output whatever block sizes the
// host uses, finite output from hot settings, and silence after loud input that costs no
// more than the loud input did (no denormal slowdown) and holds no denormals.

#include "effects/DeckFxChain.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <random>
#include <vector>

namespace pt
{
namespace
{

struct Setup
{
    const char* label;
    EffectType types[3];
    double filterKnob;
    bool low, mid, high;
};

const Setup kSetups[] = {
    { "flanger phaser delay, low-pass knob", { EffectType::Flanger, EffectType::Phaser, EffectType::Delay }, 0.3, true, true, true },
    { "filters and pan, high-pass knob",      { EffectType::LowPass, EffectType::HighPass, EffectType::AutoPan }, 0.7, true, false, true },
    { "gate crusher drive",                   { EffectType::Trans, EffectType::BitCrusher, EffectType::Distortion }, 0.5, false, true, true },
    { "delay reverb flanger",                 { EffectType::Delay, EffectType::Reverb, EffectType::Flanger }, 0.45, true, true, false },
};

void configure (DeckFxChain& chain, const Setup& s, double rate, int maxBlock)
{
    chain.prepare (rate, maxBlock);
    for (int u = 0; u < 3; ++u)
    {
        chain.unit (u).setType (s.types[u]);
        chain.unit (u).setParameter (0, 0.7f);
        chain.unit (u).setParameter (3, 0.2f);   // short cycles: lots of movement per second
        chain.unit (u).setOn (true);
    }
    chain.setBandOn (BandIsolator::Low, s.low);
    chain.setBandOn (BandIsolator::Mid, s.mid);
    chain.setBandOn (BandIsolator::High, s.high);
}

std::vector<float> music (int n, double rate, unsigned seed)
{
    std::mt19937 random (seed);
    std::uniform_real_distribution<float> noise (-0.2f, 0.2f);
    std::vector<float> x (static_cast<size_t> (n));
    for (int i = 0; i < n; ++i)
        x[size_t (i)] = float (0.4 * std::sin (2.0 * M_PI * 55.0 * i / rate) + 0.2 * std::sin (2.0 * M_PI * 1250.0 * i / rate))
                        + ((i % 5512) < 400 ? noise (random) : 0.0f);
    return x;
}

TEST (DeckFxChain, BlockSizesDoNotChangeTheOutput)
{
    constexpr double rate = 44100.0;
    constexpr int total = 44100 * 2;
    for (const auto& s : kSetups)
    {
        const auto inL = music (total, rate, 1), inR = music (total, rate, 2);

        // Reference: one call for everything (cut internally at maxBlock).
        DeckFxChain reference;
        configure (reference, s, rate, 4096);
        auto refL = inL, refR = inR;
        reference.process (refL.data(), refR.data(), total, 124.0, s.filterKnob);

        // Odd and random block sizes, some longer than maxBlock.
        std::mt19937 random (7);
        std::uniform_int_distribution<int> size (1, 5000);
        for (int pattern = 0; pattern < 3; ++pattern)
        {
            DeckFxChain chain;
            configure (chain, s, rate, 4096);
            auto l = inL, r = inR;
            for (int done = 0; done < total;)
            {
                const int n = std::min (total - done, pattern == 0 ? 1 : pattern == 1 ? 333 : size (random));
                chain.process (l.data() + done, r.data() + done, n, 124.0, s.filterKnob);
                done += n;
            }
            for (int i = 0; i < total; ++i)
            {
                ASSERT_FLOAT_EQ (l[size_t (i)], refL[size_t (i)]) << s.label << " pattern " << pattern << " at " << i;
                ASSERT_FLOAT_EQ (r[size_t (i)], refR[size_t (i)]) << s.label << " pattern " << pattern << " at " << i;
            }
        }
    }
}

TEST (DeckFxChain, HotSettingsStayFinite)
{
    constexpr double rate = 48000.0;
    for (const auto& s : kSetups)
    {
        DeckFxChain chain;
        configure (chain, s, rate, 1024);
        for (int u = 0; u < 3; ++u)
            for (int index : { 0, 1, 2, 6 })
                chain.unit (u).setParameter (index, 1.0f);   // full feedback, full drive
        auto l = music (48000 * 3, rate, 3), r = music (48000 * 3, rate, 4);
        for (auto& v : l) v *= 4.0f;                         // far past full scale
        chain.process (l.data(), r.data(), int (l.size()), 174.0, 0.0);
        for (size_t i = 0; i < l.size(); ++i)
            ASSERT_TRUE (std::isfinite (l[i]) && std::isfinite (r[i])) << s.label << " at " << i;
    }
}

TEST (DeckFxChain, SilenceAfterLoudInputHoldsNoDenormalsAndCostsNoMore)
{
    constexpr double rate = 44100.0;
    constexpr int block = 512;
    for (const auto& s : kSetups)
    {
        DeckFxChain chain;
        configure (chain, s, rate, block);
        auto l = music (block * 200, rate, 5), r = music (block * 200, rate, 6);

        using Clock = std::chrono::steady_clock;
        auto timeBlocks = [&] (bool silent)
        {
            std::vector<double> times;
            for (int b = 0; b < 200; ++b)
            {
                float* bl = l.data() + b * block;
                float* br = r.data() + b * block;
                if (silent)
                {
                    std::fill_n (bl, block, 0.0f);
                    std::fill_n (br, block, 0.0f);
                }
                const auto start = Clock::now();
                chain.process (bl, br, block, 128.0, s.filterKnob);
                times.push_back (std::chrono::duration<double> (Clock::now() - start).count());
                for (int i = 0; i < block; ++i)
                {
                    EXPECT_NE (std::fpclassify (bl[i]), FP_SUBNORMAL) << s.label;
                    EXPECT_NE (std::fpclassify (br[i]), FP_SUBNORMAL) << s.label;
                }
            }
            std::sort (times.begin(), times.end());
            return times[times.size() / 2];
        };

        const double loud = timeBlocks (false);
        // Ten seconds of silence: long enough for every tail to sink towards the
        // denormal range, where unprotected arithmetic becomes 10 to 100 times slower.
        for (int round = 0; round < 4; ++round)
            timeBlocks (true);
        const double quiet = timeBlocks (true);
        EXPECT_LT (quiet, loud * 3.0) << s.label << ": " << quiet * 1e6 << " us vs " << loud * 1e6 << " us";
    }
}

} // namespace
} // namespace pt

namespace pt
{
namespace
{

TEST (DeckFxChain, RateChangeKeepsTheMemoryAndRetimesTheEffects)
{
    DeckFxChain chain;
    chain.prepare (192000.0, 2048);
    const auto bytes = chain.delayMemoryBytes();
    EXPECT_EQ (bytes, 3u * 2u * (1u << 18) * sizeof (float));   // about 6.3 MB

    for (double rate : { 44100.0, 48000.0, 96000.0 })
    {
        chain.prepare (rate, 2048);
        EXPECT_EQ (chain.delayMemoryBytes(), bytes) << rate;

        auto& delay = chain.unit (2);
        delay.setOn (true);
        delay.setParameter (3, 0.6f);   // one beat
        std::vector<float> l (2048), r (2048);
        chain.process (l.data(), r.data(), 2048, 120.0, 0.5);
        EXPECT_DOUBLE_EQ (delay.delayEngine().delaySamples(), 0.5 * rate) << rate;
    }
}

TEST (EffectUnit, TypeChangeCrossfadesAndSwitchingBackResumesTheEngine)
{
    constexpr double rate = 44100.0;
    EffectUnit unit (EffectType::Delay);
    unit.prepare (rate, 512);
    unit.setParameter (2, 1.0f);     // long echo tail
    unit.setParameter (3, 0.0f);     // 1/32 at 120: 689 samples
    unit.setOn (true);

    std::vector<float> l (512), r (512);
    float previous = 0.0f, largestStep = 0.0f;
    auto block = [&] (bool tone, int index)
    {
        for (int i = 0; i < 512; ++i)
            l[size_t (i)] = r[size_t (i)] = tone ? float (0.4 * std::sin (2.0 * M_PI * 70.0 * (index * 512 + i) / rate)) : 0.0f;
        unit.process (l.data(), r.data(), 512, 120.0);
        for (float v : l)
        {
            largestStep = std::max (largestStep, std::abs (v - previous));
            previous = v;
        }
    };

    int b = 0;
    for (; b < 40; ++b)
        block (true, b);
    unit.selectType (0.3f);                              // Phaser, while the tone plays
    for (; b < 80; ++b)
        block (true, b);
    EXPECT_LT (largestStep, 0.2f);                        // a hard switch would jump further

    for (; b < 120; ++b)
        block (false, b);                                // the phaser rings out on silence
    unit.selectType (0.05f);                             // back to Delay
    block (false, b);
    double echo = 0.0;
    for (float v : l)
        echo += std::abs (v);
    EXPECT_GT (echo, 1.0) << "the delay line kept its echoes while the phaser played";
}

} // namespace
} // namespace pt

namespace pt
{
namespace
{

TEST (DeckFxChain, WithoutEffectsTheDeckPlaysBitForBitAndFadesBetweenPaths)
{
    constexpr double rate = 48000.0;
    DeckFxChain chain;
    chain.prepare (rate, 512);
    // Tones only: a noise burst would hide a click in its own sample-to-sample jumps.
    std::vector<float> input (512 * 120);
    for (size_t i = 0; i < input.size(); ++i)
        input[i] = float (0.4 * std::sin (2.0 * M_PI * 55.0 * double (i) / rate) + 0.2 * std::sin (2.0 * M_PI * 700.0 * double (i) / rate));
    auto l = input, r = input;

    float largestStep = 0.0f;
    for (int b = 0; b < 120; ++b)
    {
        if (b == 40)
            chain.unit (1).setOn (true);    // phaser in: the isolator path fades in
        if (b == 60)
            chain.unit (1).setOn (false);   // and out again after the unit's own fade
        chain.process (l.data() + b * 512, r.data() + b * 512, 512, 128.0, 0.5);
        if (b == 39)
            EXPECT_FALSE (chain.isolatorInUse());
        if (b == 45)
            EXPECT_TRUE (chain.isolatorInUse());
    }
    EXPECT_FALSE (chain.isolatorInUse());

    for (int i = 0; i < 512 * 40; ++i)
        ASSERT_EQ (l[size_t (i)], input[size_t (i)]) << i;
    for (int i = 512 * 70; i < 512 * 120; ++i)
        ASSERT_EQ (l[size_t (i)], input[size_t (i)]) << i;
    float largestInputStep = 0.0f;
    for (int i = 512 * 40 - 10; i < 512 * 70; ++i)
    {
        largestStep = std::max (largestStep, std::abs (l[size_t (i)] - l[size_t (i - 1)]));
        largestInputStep = std::max (largestInputStep, std::abs (input[size_t (i)] - input[size_t (i - 1)]));
    }
    // Both path changes are fades: the output moves no faster than the tones themselves
    // (with room for the phaser's own colour), where a cut would jump by a tenth or more.
    EXPECT_LT (largestStep, 1.5f * largestInputStep);
}

} // namespace
} // namespace pt
