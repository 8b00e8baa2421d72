// The channel EQ measured with sines at both common rates: the knob law at the band
// centres and edges, the kills, and the two guards of its inner loop (coefficients move
// only past 0.02 dB; decaying states end in exact zeros, never denormals).

#include "mixer/ThreeBandEq.h"
#include "tests/support/ToneMeter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace pt
{
namespace
{

class ThreeBandEqTest : public ::testing::TestWithParam<double>
{
protected:
    double rate() const { return GetParam(); }

    // A new EQ for each measurement keeps filter state from carrying over between frequencies; the
    // result gives each channel's level in dB.
    test::ToneResult measure (const EqSettings& s, double hz)
    {
        ThreeBandEq eq;
        eq.prepare (rate(), 512);
        return test::measureTone ([&] (float* l, float* r, int n) { eq.process (l, r, n, s); }, hz, rate());
    }
};

// Only the knobs are set; the kill flags keep their `EqSettings` defaults, which the centred-knob
// test shows leave the signal flat.
EqSettings knobs (float low, float mid, float high)
{
    EqSettings s;
    s.low = low; s.mid = mid; s.high = high;
    return s;
}

// Only the kills are set; the knobs keep their defaults, which are why the kept band in the
// two-kill test lands near 0 dB.
EqSettings kills (bool low, bool mid, bool high)
{
    EqSettings s;
    s.killLow = low; s.killMid = mid; s.killHigh = high;
    return s;
}

TEST (ThreeBandEqLaw, KnobToDecibels)
{
    EXPECT_DOUBLE_EQ (ThreeBandEq::knobToDb (0.5), 0.0);
    EXPECT_DOUBLE_EQ (ThreeBandEq::knobToDb (0.0), -30.0);
    EXPECT_DOUBLE_EQ (ThreeBandEq::knobToDb (1.0), 10.0);
    // 0.75 gives 10 - 40 * 0.0625 = 7.5 dB. This fits 10 - 40 (1 - k)^2, which also gives 0 dB at
    // 0.5 and +10 dB at 1.
    EXPECT_DOUBLE_EQ (ThreeBandEq::knobToDb (0.75), 10.0 - 40.0 * 0.0625);
}

TEST_P (ThreeBandEqTest, CentredKnobsAreFlatEverywhere)
{
    for (double hz : { 30.0, 100.0, 440.0, 1000.0, 3000.0, 10000.0, 16000.0 })
    {
        const auto r = measure (knobs (0.5f, 0.5f, 0.5f), hz);
        EXPECT_NEAR (r.leftDb, 0.0, 0.01) << hz << " Hz";
        EXPECT_NEAR (r.rightDb, 0.0, 0.01) << hz << " Hz";
    }
}

struct BandCase
{
    const char* label;
    float low, mid, high;
    double hz;
    double expectedDb;
    double toleranceDb;
};

// Each case moves one knob to an end. It is read either in its own band, where the full -30 or +10
// dB must show, or far from it, where the level must stay within 0.3 dB of flat.
TEST_P (ThreeBandEqTest, EachBandReachesItsRangeAndLeavesTheOthers)
{
    const BandCase cases[] = {
        // The shelves reach their full gain well beyond their corner frequencies.
        { "low 0 deep",     0.0f, 0.5f, 0.5f,    20.0, -30.0, 1.5 },
        { "low 1 deep",     1.0f, 0.5f, 0.5f,    20.0, +10.0, 0.5 },
        { "low 0 at 2k",    0.0f, 0.5f, 0.5f,  2000.0,   0.0, 0.3 },
        { "mid 0 centre",   0.5f, 0.0f, 0.5f,  1000.0, -30.0, 0.2 },
        { "mid 1 centre",   0.5f, 1.0f, 0.5f,  1000.0, +10.0, 0.1 },
        { "mid 0 at 100",   0.5f, 0.0f, 0.5f,   100.0,   0.0, 0.3 },
        { "mid 0 at 10k",   0.5f, 0.0f, 0.5f, 10000.0,   0.0, 0.3 },
        { "high 0 top",     0.5f, 0.5f, 0.0f, 20000.0, -30.0, 3.0 },
        { "high 1 top",     0.5f, 0.5f, 1.0f, 20000.0, +10.0, 1.0 },
        { "high 0 at 300",  0.5f, 0.5f, 0.0f,   300.0,   0.0, 0.3 },
    };
    for (const auto& c : cases)
    {
        const auto r = measure (knobs (c.low, c.mid, c.high), c.hz);
        EXPECT_NEAR (r.leftDb, c.expectedDb, c.toleranceDb) << c.label;
        EXPECT_NEAR (r.rightDb, c.expectedDb, c.toleranceDb) << c.label;
    }
}

TEST_P (ThreeBandEqTest, ThreeKillsGiveExactSilenceWhateverTheKnobs)
{
    ThreeBandEq eq;
    eq.prepare (rate(), 512);
    auto s = kills (true, true, true);
    // Knobs at full boost show that the kills override any gain: every output sample must be
    // exactly 0.
    s.low = s.mid = s.high = 1.0f;
    std::vector<float> l (512, 0.7f), r (512, -0.7f);
    eq.process (l.data(), r.data(), 512, s);
    for (int i = 0; i < 512; ++i)
        ASSERT_TRUE (l[size_t (i)] == 0.0f && r[size_t (i)] == 0.0f) << i;
}

TEST_P (ThreeBandEqTest, TwoKillsLeaveTheThirdBand)
{
    struct KillCase
    {
        const char* label;
        bool low, mid, high;
        double keptHz;
        double killedHz[2];
    };
    // `killedHz` holds one frequency in each of the two killed bands; both must fall below -45 dB.
    const KillCase cases[] = {
        { "high kept", true,  true,  false, 18000.0, { 40.0, 1000.0 } },
        { "mid kept",  true,  false, true,   1000.0, { 30.0, 20000.0 } },
        { "low kept",  false, true,  true,     40.0, { 1000.0, 20000.0 } },
    };
    for (const auto& c : cases)
    {
        const auto s = kills (c.low, c.mid, c.high);
        // The -78 dB skirts of the two killed bands reach a few dB into the kept one
        // (the mid at 1 kHz loses about 4 dB): audible as "the mids alone", not as a cut.
        const double kept = measure (s, c.keptHz).leftDb;
        EXPECT_GT (kept, -5.0) << c.label;
        EXPECT_LT (kept, 0.5) << c.label;
        for (double hz : c.killedHz)
            EXPECT_LT (measure (s, hz).leftDb, -45.0) << c.label << " at " << hz;
    }
}

TEST_P (ThreeBandEqTest, CoefficientsMoveOnlyPastTheThreshold)
{
    ThreeBandEq eq;
    eq.prepare (rate(), 512);
    std::vector<float> l (64, 0.1f), r (64, 0.1f);

    // From 0.5, a knob step of 0.0001 is about 0.004 dB: nothing is recomputed.
    eq.process (l.data(), r.data(), 64, knobs (0.5f, 0.5001f, 0.5f));
    // `gainOfCoefficients` reports the dB the Mid coefficients were last built for. Here 0 dB,
    // with a b0 of 1.0, means the untouched flat set is still in place.
    EXPECT_EQ (eq.gainOfCoefficients (ThreeBandEq::Mid), 0.0);
    EXPECT_FLOAT_EQ (eq.coefficients (ThreeBandEq::Mid).b0, 1.0f);

    // 0.001 is about 0.04 dB: recomputed, at the exact target.
    eq.process (l.data(), r.data(), 64, knobs (0.5f, 0.501f, 0.5f));
    // After the larger step the stored gain equals the knob's dB exactly, not a smoothed step
    // towards it.
    EXPECT_NEAR (eq.gainOfCoefficients (ThreeBandEq::Mid), ThreeBandEq::knobToDb (0.501f), 1e-9);
    EXPECT_NE (eq.coefficients (ThreeBandEq::Mid).b0, 1.0f);
}

TEST_P (ThreeBandEqTest, SilenceAfterLoudInputEndsInExactZeros)
{
    ThreeBandEq eq;
    eq.prepare (rate(), 512);
    // Low and high boosted with the mid cut give the filters large states to decay from.
    const auto s = knobs (1.0f, 0.0f, 1.0f);
    std::vector<float> l (512), r (512);
    for (int block = 0; block < 20; ++block)
    {
        for (int i = 0; i < 512; ++i)
            l[size_t (i)] = r[size_t (i)] = (i % 7 < 3) ? 0.95f : -0.95f;
        eq.process (l.data(), r.data(), 512, s);
    }
    // About three seconds of silence in 512-sample blocks; every sample on the way down must be
    // normal or zero, never subnormal.
    for (int block = 0; block < int (rate()) * 3 / 512; ++block)
    {
        std::fill (l.begin(), l.end(), 0.0f);
        std::fill (r.begin(), r.end(), 0.0f);
        eq.process (l.data(), r.data(), 512, s);
        for (int i = 0; i < 512; ++i)
            ASSERT_NE (std::fpclassify (l[size_t (i)]), FP_SUBNORMAL);
    }
    // By the end of the decay the output must have reached exact zero, not a tiny leftover.
    for (int i = 0; i < 512; ++i)
        EXPECT_EQ (l[size_t (i)], 0.0f);
}

// The rates become the parameter names 44100 and 48000, so a failing case shows which rate it ran
// at.
INSTANTIATE_TEST_SUITE_P (Rates, ThreeBandEqTest, ::testing::Values (44100.0, 48000.0),
                          [] (const auto& info) { return std::to_string (int (info.param)); });

} // namespace
} // namespace pt
