// The band isolator: with every band on, the crossovers sum flat in magnitude; a band that
// is switched out goes around the effects instead; the switch fades over 64 samples.

#include "effects/BandIsolator.h"
#include "tests/support/ToneMeter.h"

#include <gtest/gtest.h>

#include <vector>

namespace pt
{
namespace
{

// Fixture that hands each test its sample rate, so every test below runs once per rate listed at
// the end of the file.
class BandIsolatorTest : public ::testing::TestWithParam<double>
{
protected:
    double rate() const { return GetParam(); }
};

TEST_P (BandIsolatorTest, AllBandsOnSumFlat)
{
    // The tones run from 30 Hz to 15 kHz, so the flat sum is checked at many points across the
    // spectrum; a fresh isolator for each tone keeps one tone's filter state out of the next
    // measurement.
    for (double hz : { 30.0, 150.0, 300.0, 600.0, 1500.0, 3000.0, 6000.0, 15000.0 })
    {
        BandIsolator isolator;
        isolator.prepare (rate(), 512);
        // Split and then join must give the tone back within 0.25 dB on both channels, which holds
        // only if the bands add up to unity gain in magnitude.
        const auto r = test::measureTone ([&] (float* l, float* rr, int n)
        {
            isolator.split (l, rr, n);
            isolator.join (l, rr, n);
        }, hz, rate());
        EXPECT_NEAR (r.leftDb, 0.0, 0.25) << hz;
        EXPECT_NEAR (r.rightDb, 0.0, 0.25) << hz;
    }
}

TEST_P (BandIsolatorTest, BandsSwitchedOutGoAroundTheEffects)
{
    // For example, the first case switches the low band off and plays 60 Hz: split must pass it
    // more than 20 dB down, yet split plus join must still return it at full level.
    struct Case { bool low, mid, high; double hz; bool inEffects; };
    const Case cases[] = {
        { false, true,  true,    60.0, false }, { false, true,  true,  8000.0, true },
        { true,  false, true,  1000.0, false }, { true,  false, true,    60.0, true },
        { true,  true,  false, 12000.0, false }, { false, false, false, 1000.0, false },
    };
    for (const auto& c : cases)
    {
        BandIsolator isolator;
        isolator.prepare (rate(), 512);
        isolator.setBandOn (BandIsolator::Low, c.low);
        isolator.setBandOn (BandIsolator::Mid, c.mid);
        isolator.setBandOn (BandIsolator::High, c.high);

        // What reaches the effects, and what the whole path gives back.
        const auto toEffects = test::measureTone ([&] (float* l, float* r, int n) { isolator.split (l, r, n); },
                                                  c.hz, rate());
        // The all-off case at 1000 Hz expects nothing to reach the effects, so at least one case
        // checks each of the three bands being out.
        if (c.inEffects)
            EXPECT_NEAR (toEffects.leftDb, 0.0, 1.0) << c.hz;
        else
            EXPECT_LT (toEffects.leftDb, -20.0) << c.hz;

        // The same isolator is reused after the first measurement, so its filter state carries
        // over into this one.
        const auto whole = test::measureTone ([&] (float* l, float* r, int n)
        {
            isolator.split (l, r, n);
            isolator.join (l, r, n);
        }, c.hz, rate());
        EXPECT_NEAR (whole.leftDb, 0.0, 0.25) << c.hz;
    }
}

TEST_P (BandIsolatorTest, ABandFadesOverSixtyFourSamples)
{
    BandIsolator isolator;
    isolator.prepare (rate(), 512);
    std::vector<float> l (512, 0.0f), r (512, 0.0f);
    // One block with every band on settles the gains, so the fade below starts from exactly 1.
    isolator.split (l.data(), r.data(), 512);
    EXPECT_FLOAT_EQ (isolator.bandGain (BandIsolator::Mid), 1.0f);

    isolator.setBandOn (BandIsolator::Mid, false);
    isolator.split (l.data(), r.data(), 32);
    // Half the 64-sample fade after 32 samples shows a straight ramp of 1/64 per sample.
    EXPECT_NEAR (isolator.bandGain (BandIsolator::Mid), 0.5f, 1e-5f);
    isolator.split (l.data(), r.data(), 32);
    EXPECT_FLOAT_EQ (isolator.bandGain (BandIsolator::Mid), 0.0f);
    // Only the switched band moves; Low keeps unity gain.
    EXPECT_FLOAT_EQ (isolator.bandGain (BandIsolator::Low), 1.0f);
}

// Each test name ends in the integer rate, such as 44100.
INSTANTIATE_TEST_SUITE_P (Rates, BandIsolatorTest, ::testing::Values (44100.0, 48000.0),
                          [] (const auto& info) { return std::to_string (int (info.param)); });

} // namespace
} // namespace pt
