// The filter knob measured with sines: the centre band is bit-exact dry, a touch left is a
// light low-pass, a touch right a high-pass near 32 Hz, the ends are strong filters, and
// the way back to the centre ends in an untouched buffer. Plus the noise generator that
// the ladder's repeatability rests on.

#include "mixer/FilterKnob.h"
#include "mixer/ParkMillerRandom.h"
#include "tests/support/ToneMeter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace pt
{
namespace
{

TEST (ParkMillerRandom, FollowsTheMinimalStandardSequence)
{
    // The published check: from seed 1, the 10000th state is 1043618065.
    ParkMillerRandom fromOne (1);
    double value = 0.0;
    for (int i = 0; i < 10000; ++i)
        value = fromOne.next();
    EXPECT_EQ (fromOne.currentState(), 1043618065);
    EXPECT_DOUBLE_EQ (value, 1043618065.0 / 2147483648.0);

    ParkMillerRandom ladderNoise;
    EXPECT_DOUBLE_EQ (ladderNoise.next(), 493739239.0 / 2147483648.0);   // 29377 * 16807
    ladderNoise.reset();
    EXPECT_EQ (ladderNoise.currentState(), ParkMillerRandom::kStartState);
}

class FilterKnobTest : public ::testing::TestWithParam<double>
{
protected:
    double rate() const { return GetParam(); }

    test::ToneResult measure (double knob, double hz)
    {
        FilterKnob filter;
        filter.prepare (rate(), 512);
        filter.reset();
        return test::measureTone ([&] (float* l, float* r, int n) { filter.process (l, r, n, knob); }, hz, rate());
    }
};

TEST_P (FilterKnobTest, CentreBandLeavesTheSignalUntouched)
{
    FilterKnob filter;
    filter.prepare (rate(), 512);
    for (double knob : { 0.5, 0.5005, 0.4995 })
    {
        std::vector<float> l (512), r (512);
        for (int i = 0; i < 512; ++i)
        {
            l[size_t (i)] = float (0.8 * std::sin (0.3 * i));
            r[size_t (i)] = float (-0.6 * std::sin (0.11 * i));
        }
        const auto inL = l, inR = r;
        filter.process (l.data(), r.data(), 512, knob);
        EXPECT_EQ (l, inL) << knob;
        EXPECT_EQ (r, inR) << knob;
    }
}

struct ResponseCase
{
    const char* label;
    double knob, hz, minDb, maxDb;
};

TEST_P (FilterKnobTest, EachSideFiltersAsTheKnobSays)
{
    const ResponseCase cases[] = {
        // 0.49: the ladder is wet but nearly open; the passband keeps its level (the
        // resonance loss is made up by the 1.5 wet gain), the top end is softened. The
        // ladder's corner is a fraction of the rate: "top" is 0.45 of it.
        { "light low-pass, bass",   0.49,    100.0,  -1.5,   0.5 },
        { "light low-pass, mids",   0.49,   1000.0,  -1.5,   0.5 },
        { "light low-pass, top",    0.49,     0.45, -40.0,  -1.5 },
        // Fully left: only the deep bass survives (the closed ladder's corner is below
        // 100 Hz, so 40 Hz already loses a few dB).
        { "closed low-pass, bass",  0.0,      40.0,  -8.0,   1.0 },
        { "closed low-pass, mids",  0.0,    2000.0, -200.0, -30.0 },
        // 0.51: a high-pass with its corner near 32 Hz (35.5 Hz).
        { "high-pass 0.51, mids",   0.51,   1000.0,  -0.3,   0.3 },
        { "high-pass 0.51, bass",   0.51,    150.0,  -0.6,   0.6 },
        { "high-pass 0.51, rumble", 0.51,     15.0, -200.0, -20.0 },
        // Fully right: a 5.5 kHz high-pass.
        { "open high-pass, mids",   1.0,    1000.0, -200.0, -30.0 },
        // Its sections' gain grows towards the top of the spectrum when the corner is high
        // (2 (Q + sin w) / (2Q + sin w) each), so the band above it stands a few dB proud.
        { "open high-pass, top",    1.0,   15000.0,  -1.0,   5.5 },
    };
    for (const auto& c : cases)
    {
        const auto r = measure (c.knob, c.hz < 1.0 ? c.hz * rate() : c.hz);
        EXPECT_GE (r.leftDb, c.minDb) << c.label;
        EXPECT_LE (r.leftDb, c.maxDb) << c.label;
        EXPECT_NEAR (r.rightDb, r.leftDb, 0.05) << c.label;
    }
}

TEST_P (FilterKnobTest, ReturningToTheCentreEndsInAnUntouchedBuffer)
{
    for (double side : { 0.2, 0.8 })
    {
        FilterKnob filter;
        filter.prepare (rate(), 512);
        std::vector<float> l (512, 0.3f), r (512, 0.3f);
        for (int b = 0; b < 20; ++b)
            filter.process (l.data(), r.data(), 512, side);

        // The fade back takes the 1000-sample mix ramp or the 1 % input follower.
        for (int b = 0; b < 10; ++b)
            filter.process (l.data(), r.data(), 512, 0.5);
        EXPECT_TRUE (filter.ladder (0).isBypassed()) << side;
        EXPECT_TRUE (filter.highPass().isIdle()) << side;

        std::vector<float> probe (512), probeR (512);
        for (int i = 0; i < 512; ++i)
            probe[size_t (i)] = probeR[size_t (i)] = float (std::sin (0.01 * i));
        const auto before = probe;
        filter.process (probe.data(), probeR.data(), 512, 0.5);
        EXPECT_EQ (probe, before) << side;
    }
}

INSTANTIATE_TEST_SUITE_P (Rates, FilterKnobTest, ::testing::Values (44100.0, 48000.0),
                          [] (const auto& info) { return std::to_string (int (info.param)); });

} // namespace
} // namespace pt
