// What a DJ hears when the effects are switched out: with every band flag cleared the
// units get silence and the deck sounds dry, even at full wet with long echoes on; and the
// delay's off switch stops the line once its mix is within 0.005 of dry, cutting the echo
// tail instead of letting it ring on.

#include "effects/DeckFxChain.h"
#include "effects/TapeDelay.h"
#include "tests/support/ToneMeter.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

namespace pt
{
namespace
{

class NoBandsTest : public ::testing::TestWithParam<double>
{
protected:
    double rate() const { return GetParam(); }

    /** Delay, Flanger and Reverb all on, fully wet: anything reaching them is obvious. */
    void prepareLoudChain (DeckFxChain& chain, bool bandsOn) const
    {
        chain.prepare (rate(), 512);
        chain.unit (0).setType (EffectType::Delay);
        chain.unit (1).setType (EffectType::Flanger);
        chain.unit (2).setType (EffectType::Reverb);
        for (int u = 0; u < 3; ++u)
            chain.unit (u).setOn (true);
        chain.setDryWet (1.0f);
        for (int band : { BandIsolator::Low, BandIsolator::Mid, BandIsolator::High })
            chain.setBandOn (band, bandsOn);
    }
};

TEST_P (NoBandsTest, EffectsGetSilenceAndTheDeckSoundsDry)
{
    // A click, then silence: whatever rings after the crossovers settle came from a unit.
    auto tailEnergy = [&] (bool bandsOn)
    {
        DeckFxChain chain;
        prepareLoudChain (chain, bandsOn);
        std::vector<float> silent (512, 0.0f), sr (512, 0.0f);
        for (int b = 0; b < 4; ++b)   // the band ramps reach their targets
        {
            std::fill (silent.begin(), silent.end(), 0.0f);
            std::fill (sr.begin(), sr.end(), 0.0f);
            chain.process (silent.data(), sr.data(), 512, 120.0, 0.5);
        }
        const int total = int (rate() * 1.5);
        std::vector<float> l (size_t (total), 0.0f), r (size_t (total), 0.0f);
        l[0] = r[0] = 0.8f;
        for (int done = 0; done < total; done += 512)
            chain.process (l.data() + done, r.data() + done, std::min (512, total - done), 120.0, 0.5);
        double e = 0.0;
        for (size_t i = size_t (0.05 * rate()); i < l.size(); ++i)
            e += double (l[i]) * l[i] + double (r[i]) * r[i];
        return e;
    };
    EXPECT_GT (tailEnergy (true), 1e-2) << "with the bands in, the units ring on";
    EXPECT_LT (tailEnergy (false), 1e-9) << "with no band in, they must get silence";

    // And the deck itself goes through at its own level across the spectrum.
    for (double hz : { 50.0, 300.0, 1000.0, 3000.0, 9000.0 })
    {
        DeckFxChain chain;
        prepareLoudChain (chain, false);
        const auto tone = test::measureTone ([&] (float* l, float* r, int n) { chain.process (l, r, n, 120.0, 0.5); },
                                             hz, rate());
        EXPECT_NEAR (tone.leftDb, 0.0, 0.25) << hz;
        EXPECT_NEAR (tone.rightDb, 0.0, 0.25) << hz;
    }
}

INSTANTIATE_TEST_SUITE_P (Rates, NoBandsTest, ::testing::Values (44100.0, 48000.0));

//==============================================================================
TEST (TapeDelayOffSwitch, CutsTheTailOnceWithinHalfAPercentOfDry)
{
    constexpr double rate = 44100.0;
    constexpr int quarter = 5512;            // 1/16 at 120 BPM: 125 ms, 5512.5 samples
    auto run = [&] (bool switchOff, std::vector<float>& out)
    {
        TapeDelay delay;
        delay.prepare (rate, 512);
        delay.setParameter (0, 0.5f);
        delay.setParameter (2, 1.0f);        // echo level and feedback 0.9: a long tail
        delay.setParameter (3, 0.143f);
        delay.setParameter (4, 0.0f);        // on

        // Half a second of a tone fills the line, then silence: only echoes remain.
        const int total = int (rate * 2.0);
        out.assign (size_t (total), 0.0f);
        for (int i = 0; i < int (rate * 0.5); ++i)
            out[size_t (i)] = float (0.5 * std::sin (2.0 * M_PI * 220.0 * i / rate));
        auto right = out;
        const int switchAt = 512 * 50;       // ~0.58 s: inside the tail, on a block start
        for (int done = 0; done < total; done += 512)
        {
            if (switchOff && done == switchAt)
                delay.setParameter (4, 1.0f);
            delay.process (out.data() + done, right.data() + done, std::min (512, total - done), 120.0);
        }
        return switchAt;
    };

    std::vector<float> ringing, cut;
    run (false, ringing);
    const int switchAt = run (true, cut);

    // Left on, the tail is still well audible a second later.
    double lateRinging = 0.0;
    for (int i = switchAt + 2 * quarter; i < int (rate * 2.0); ++i)
        lateRinging = std::max (lateRinging, double (std::abs (ringing[size_t (i)])));
    EXPECT_GT (lateRinging, 0.01);

    // Switched off: a fade over the 1000-sample ramp, then exact silence, although the
    // line still held echoes that would have come out.
    int lastSound = -1;
    for (int i = switchAt; i < int (cut.size()); ++i)
        if (cut[size_t (i)] != 0.0f)
            lastSound = i;
    ASSERT_GE (lastSound, switchAt + 900) << "a fade, not a cut at the switch";
    EXPECT_LE (lastSound, switchAt + 1000) << "the line is no longer processed once the mix is nearly dry";

    // Up to the cut the line runs on unchanged and the output is its echo times 1 - M,
    // with M rising by 1/1000 per sample; the cut comes when 1 - M is below 0.005.
    for (int i = switchAt; i <= lastSound; ++i)
    {
        const double keep = 1.0 - double (i - switchAt + 1) / 1000.0;
        ASSERT_NEAR (cut[size_t (i)], ringing[size_t (i)] * keep, 1e-4) << i - switchAt;
    }
    EXPECT_LT (1.0 - double (lastSound - switchAt + 1) / 1000.0, 0.0051);
}

} // namespace
} // namespace pt
