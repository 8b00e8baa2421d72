// Tests of the master stage as a DSP unit (volume, peak limiter, meters) and of the two
// small helpers it runs on: the anti-denormal table and the one-pole coefficients.
//
// Signals go through in blocks of changing, mostly odd sizes, because the host may hand
// over any block length and the limiter and meters must not depend on where blocks end.

#include "common/AntiDenormal.h"
#include "common/Smoothing.h"
#include "engine/MasterStage.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <random>
#include <set>
#include <string>
#include <vector>

namespace pt
{
namespace
{

constexpr double kTwoPi = 6.283185307179586;

std::vector<float> sine (double sampleRate, double hz, double amplitude, std::size_t frames)
{
    std::vector<float> v (frames);
    for (std::size_t i = 0; i < frames; ++i)
        v[i] = float (amplitude * std::sin (kTwoPi * hz * double (i) / sampleRate));
    return v;
}

std::vector<float> dc (float value, std::size_t frames) { return std::vector<float> (frames, value); }

std::size_t frames (double sampleRate, double seconds) { return std::size_t (std::lround (sampleRate * seconds)); }

float peak (const std::vector<float>& v, std::size_t from = 0, std::size_t to = std::numeric_limits<std::size_t>::max())
{
    float p = 0.0f;
    for (std::size_t i = from; i < std::min (to, v.size()); ++i)
        p = std::max (p, std::abs (v[i]));
    return p;
}

class MasterStageTest : public ::testing::TestWithParam<double>
{
protected:
    MasterStageTest()
        : sampleRate (GetParam()),
          coefficients (SmoothingCoefficients::forSampleRate (sampleRate))
    {
        stage.prepare (sampleRate);
        stage.reset();
    }

    /** Runs both channels through the stage in place, in blocks of random sizes 1..1500. */
    void run (std::vector<float>& left, std::vector<float>& right)
    {
        ASSERT_EQ (left.size(), right.size());
        std::uniform_int_distribution<int> size (1, 1500);
        for (std::size_t pos = 0; pos < left.size();)
        {
            const int n = int (std::min<std::size_t> (std::size_t (size (rng)), left.size() - pos));
            stage.process (left.data() + pos, right.data() + pos, n, coefficients, antiDenormal);
            pos += std::size_t (n);
        }
    }

    /** One channel pair of silence (or any value) of the given length, through the stage. */
    void runConstant (float value, std::size_t length)
    {
        auto l = dc (value, length), r = dc (value, length);
        run (l, r);
    }

    double sampleRate;
    SmoothingCoefficients coefficients;
    MasterStage stage;
    AntiDenormalTable antiDenormal { 2024 };
    std::mt19937 rng { 7 };
};

//==============================================================================
TEST_P (MasterStageTest, VolumeScalesBothChannels)
{
    for (double volume : { 1.0, 0.5, 0.25, 0.0 })
    {
        SCOPED_TRACE (volume);
        stage.reset();
        stage.setVolume (volume);
        const auto inLeft = sine (sampleRate, 440.0, 0.8, frames (sampleRate, 0.2));
        const auto inRight = dc (-0.6f, inLeft.size());
        auto l = inLeft, r = inRight;
        run (l, r);

        for (std::size_t i = 0; i < l.size(); ++i)
        {
            ASSERT_NEAR (l[i], inLeft[i] * volume, 1e-6) << "frame " << i;
            ASSERT_NEAR (r[i], inRight[i] * volume, 1e-6) << "frame " << i;
        }
    }
}

TEST_P (MasterStageTest, VolumeIsClampedToUnitRange)
{
    stage.setVolume (1.5);
    EXPECT_EQ (stage.volume(), 1.0);
    stage.setVolume (-0.5);
    EXPECT_EQ (stage.volume(), 0.0);
    stage.setVolume (std::numeric_limits<double>::quiet_NaN());
    EXPECT_EQ (stage.volume(), 0.0);
    stage.setVolume (0.7);
    EXPECT_EQ (stage.volume(), 0.7);
}

//==============================================================================
// Limiter

TEST_P (MasterStageTest, LoudDcSettlesAtFullScaleWithinAFewMilliseconds)
{
    auto l = dc (2.0f, frames (sampleRate, 1.0));
    auto r = dc (-2.0f, l.size());
    run (l, r);

    // Find the last frame above full scale: everything after it is limited.
    std::size_t lastOver = 0;
    for (std::size_t i = 0; i < l.size(); ++i)
        if (std::abs (l[i]) > 1.0f + 1e-4f || std::abs (r[i]) > 1.0f + 1e-4f)
            lastOver = i;

    EXPECT_EQ (lastOver, 0u) << "a frame above full scale got through";
    EXPECT_EQ (peak (l), 1.0f);
    EXPECT_FLOAT_EQ (l[0], 1.0f) << "the first frame is brought to full scale, not below";

    // Settled, the level sits at full scale rather than being pushed far below it.
    const auto tail = l.size() - frames (sampleRate, 0.1);
    EXPECT_NEAR (l[tail], 1.0f, 1e-4f);
    EXPECT_NEAR (r[tail], -1.0f, 1e-4f);
    EXPECT_NEAR (stage.limiterEnvelope(), 2.0, 1e-3);
}

TEST_P (MasterStageTest, LoudSineStaysAtFullScaleAfterTheAttack)
{
    for (double hz : { 50.0, 1000.0, 5000.0 })
    {
        SCOPED_TRACE (hz);
        stage.reset();
        auto l = sine (sampleRate, hz, 2.0, frames (sampleRate, 1.0));
        auto r = l;
        run (l, r);

        // Between peaks the envelope releases a little; the next peak takes it back at
        // once, so nothing passes above full scale, from the first cycle on.
        EXPECT_LE (peak (l), 1.0f);
        // Nor may it pump the sine far down: the next peaks reach close to full scale.
        EXPECT_GE (peak (l, frames (sampleRate, 0.9)), 0.97f);
    }
}

TEST_P (MasterStageTest, FullScaleBurstPassesAtFullScaleFromItsFirstSample)
{
    // A full-scale square burst at master volume 1.0, arriving on a fresh stage, after
    // silence (the envelope has released to nothing) and after quiet music. It passes
    // at exactly full scale from its first sample: neither over, nor ducked.
    const std::size_t attack = 0;
    for (int history = 0; history < 3; ++history)
    {
        SCOPED_TRACE (history);
        stage.reset();
        if (history == 1)
            runConstant (0.0f, frames (sampleRate, 1.0));
        if (history == 2)
        {
            auto l = sine (sampleRate, 440.0, 0.3, frames (sampleRate, 0.5)), r = l;
            run (l, r);
        }

        auto l = std::vector<float> (frames (sampleRate, 0.05));
        for (std::size_t i = 0; i < l.size(); ++i)
            l[i] = (i / 50) % 2 == 0 ? 1.0f : -1.0f;
        auto r = l;
        for (auto& v : r) v = -v;
        run (l, r);

        EXPECT_LE (std::abs (l[0]), 1.0f + 1e-5f);
        EXPECT_GE (std::abs (l[0]), 1.0f - 1e-5f) << "the burst is not ducked on its way in";
        for (std::size_t i = attack; i < l.size(); ++i)
        {
            ASSERT_NEAR (std::abs (l[i]), 1.0f, 1e-5f) << i;
            ASSERT_NEAR (std::abs (r[i]), 1.0f, 1e-5f) << i;
        }
    }
}

TEST_P (MasterStageTest, TransientIsCaughtOnItsFirstSampleWhateverCameBefore)
{
    // A step from a quiet or silent passage: the first loud sample must already be at
    // full scale (a slow attack let 1.5 through unchanged for several samples).
    struct History { const char* name; float level; double seconds; };
    const History histories[] = { { "fresh stage", 0.0f, 0.0 }, { "after silence", 0.0f, 2.0 },
                                  { "after a quiet passage", 0.2f, 0.5 },
                                  { "while releasing from a loud one", 3.0f, 0.05 } };
    for (const auto& history : histories)
        for (float step : { 1.0001f, 1.5f, 4.0f, 1000.0f })
        {
            SCOPED_TRACE (std::string (history.name) + ", step to " + std::to_string (step));
            stage.reset();
            if (history.seconds > 0.0)
                runConstant (history.level, frames (sampleRate, history.seconds));

            // Still held down by an earlier, louder passage, the step is divided by that
            // (less one release step).
            const double held = std::max (double (step), stage.limiterEnvelope());
            std::vector<float> l { step, step, step, step, step, 0.5f * step },
                               r { -step, 0.0f, step, -step, 0.0f, 0.0f };
            stage.process (l.data(), r.data(), int (l.size()), coefficients, antiDenormal);
            EXPECT_NEAR (l[0], step / held, 1e-3);
            EXPECT_NEAR (r[0], -step / held, 1e-3);
            for (std::size_t i = 0; i < l.size(); ++i)
            {
                EXPECT_LE (std::abs (l[i]), 1.0f) << i;
                EXPECT_LE (std::abs (r[i]), 1.0f) << i;
            }
            EXPECT_LT (l.back(), 0.51f * step / held) << "the release holds the gain down after the step";
        }
}

TEST_P (MasterStageTest, BelowFullScaleAtRestTheStageOnlyScalesAndAdds)
{
    // A loud passage sets the limiter to work; once it has let go, quiet music (with and
    // without an added signal) comes out as exactly volume times input plus the addition,
    // and a loud sample inside a quiet block is still held at full scale.
    stage.setVolume (0.8);
    runConstant (3.0f, frames (sampleRate, 0.05));
    runConstant (0.0f, frames (sampleRate, 2.0));
    ASSERT_EQ (stage.limiterEnvelope(), 1.0);

    const auto inLeft = sine (sampleRate, 440.0, 0.9, 700);
    const auto inRight = sine (sampleRate, 330.0, -0.7, 700);
    const auto add = sine (sampleRate, 1000.0, 0.1, 700);
    for (bool adding : { false, true })
    {
        SCOPED_TRACE (adding);
        auto l = inLeft, r = inRight;
        stage.process (l.data(), r.data(), int (l.size()), coefficients, antiDenormal,
                       adding ? add.data() : nullptr, adding ? add.data() : nullptr);
        for (std::size_t i = 0; i < l.size(); ++i)
        {
            const double extra = adding ? double (add[i]) : 0.0;
            ASSERT_EQ (l[i], float (inLeft[i] * 0.8 + extra)) << "frame " << i;
            ASSERT_EQ (r[i], float (inRight[i] * 0.8 + extra)) << "frame " << i;
        }
        EXPECT_EQ (stage.meterLeft(), peak (l));
        EXPECT_EQ (stage.limiterEnvelope(), 1.0);
    }

    auto l = inLeft, r = inRight;
    l[350] = 4.0f;
    stage.process (l.data(), r.data(), int (l.size()), coefficients, antiDenormal);
    EXPECT_LE (std::abs (l[350]), 1.0f);
    EXPECT_GT (stage.limiterEnvelope(), 1.0);
}

TEST_P (MasterStageTest, NothingAboveFullScaleLeavesTheStage)
{
    // Noise bursts of random level (up to +40 dB) and length, with silences between,
    // at random master volumes: not one sample beyond +-1.0.
    std::uniform_real_distribution<float> unit (-1.0f, 1.0f);
    std::uniform_real_distribution<double> level (0.0, 100.0), volume (0.0, 1.0);
    std::uniform_int_distribution<int> length (1, 3000);
    for (int burst = 0; burst < 200; ++burst)
    {
        stage.setVolume (volume (rng));
        const double a = burst % 3 == 0 ? 0.0 : level (rng);
        std::vector<float> l (std::size_t (length (rng))), r (l.size());
        for (std::size_t i = 0; i < l.size(); ++i)
        {
            l[i] = float (a * unit (rng));
            r[i] = float (a * unit (rng));
        }
        run (l, r);
        ASSERT_LE (peak (l), 1.0f) << "burst " << burst;
        ASSERT_LE (peak (r), 1.0f) << "burst " << burst;
    }
}

TEST_P (MasterStageTest, GainRecoversWithTheReleaseTimeConstant)
{
    // A long stretch at 2.0 brings the envelope to 2.0; then the level falls to 0.5.
    runConstant (2.0f, frames (sampleRate, 0.5));
    ASSERT_NEAR (stage.limiterEnvelope(), 2.0, 1e-3);

    auto l = dc (0.5f, frames (sampleRate, 0.4));
    auto r = l;
    run (l, r);

    // While the envelope is above 1, the output is 0.5 / envelope, so the envelope can be
    // read back from the output. It falls from 2.0 toward 0.5: within 1/e of its start
    // distance after one time constant.
    const double target = 0.5 + 1.5 / std::exp (1.0);
    std::size_t reached = l.size();
    double previous = 0.0;
    for (std::size_t i = 0; i < l.size(); ++i)
    {
        ASSERT_GE (l[i], previous - 1e-7) << "the gain must rise steadily, frame " << i;
        previous = l[i];
        if (0.5 / double (l[i]) <= target)
        {
            reached = i;
            break;
        }
    }

    const double seconds = double (reached) / sampleRate;
    EXPECT_NEAR (seconds, 0.099, 0.001);

    // Once the envelope is below 1 again the signal passes untouched (at 0.5 after
    // 99 ms x ln 3, about 109 ms).
    EXPECT_LT (l[frames (sampleRate, 0.105)], 0.5f);
    EXPECT_FLOAT_EQ (l[frames (sampleRate, 0.115)], 0.5f);
    EXPECT_FLOAT_EQ (l.back(), 0.5f);
}

TEST_P (MasterStageTest, ANonFiniteSampleDoesNotBreakTheLimiterForLaterBlocks)
{
    for (float bad : { std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity() })
    {
        SCOPED_TRACE (bad);
        stage.reset();
        runConstant (0.5f, 1000);

        std::vector<float> l (64, 0.5f), r (64, 0.5f);
        l[20] = bad;
        stage.process (l.data(), r.data(), int (l.size()), coefficients, antiDenormal);
        EXPECT_TRUE (std::isfinite (stage.limiterEnvelope()));
        EXPECT_EQ (l[20], 0.0f) << "a bad sample leaves as silence";
        for (std::size_t i = 0; i < l.size(); ++i)
            if (i != 20)
                ASSERT_FLOAT_EQ (l[i], 0.5f) << "its neighbours pass untouched, frame " << i;

        // Quiet material passes untouched again...
        auto quietL = sine (sampleRate, 440.0, 0.5, frames (sampleRate, 0.05));
        auto quietR = quietL;
        const auto reference = quietL;
        run (quietL, quietR);
        for (std::size_t i = 0; i < quietL.size(); ++i)
            ASSERT_FLOAT_EQ (quietL[i], reference[i]) << "frame " << i;

        // ...and loud material is limited again.
        auto loudL = dc (2.0f, frames (sampleRate, 0.1));
        auto loudR = loudL;
        run (loudL, loudR);
        EXPECT_LE (peak (loudL, frames (sampleRate, 0.005)), 1.0001f);

        EXPECT_TRUE (std::isfinite (stage.meterLeft()));
        EXPECT_GE (stage.meterLeft(), 0.0f);
        EXPECT_LE (stage.meterLeft(), 1.0f);
    }
}

//==============================================================================
// Meters

TEST_P (MasterStageTest, MetersHoldTheBlockPeakPerChannel)
{
    std::vector<float> l = sine (sampleRate, 100.0, 0.7, 1000);
    std::vector<float> r = sine (sampleRate, 100.0, -0.3, 1000);
    stage.process (l.data(), r.data(), int (l.size()), coefficients, antiDenormal);
    EXPECT_NEAR (stage.meterLeft(), peak (l), 1e-6);
    EXPECT_NEAR (stage.meterLeft(), 0.7f, 1e-3);
    EXPECT_NEAR (stage.meterRight(), 0.3f, 1e-3);

    // A higher peak takes over at once.
    std::vector<float> louder (10, 0.9f), quiet (10, 0.0f);
    stage.process (louder.data(), quiet.data(), 10, coefficients, antiDenormal);
    EXPECT_FLOAT_EQ (stage.meterLeft(), 0.9f);
}

TEST_P (MasterStageTest, MetersAreClampedToFullScale)
{
    // A single loud frame leaves at full scale; the meters read no more than that.
    float l = 2.0f, r = -1.5f;
    stage.process (&l, &r, 1, coefficients, antiDenormal);
    EXPECT_EQ (stage.meterLeft(), 1.0f);
    EXPECT_EQ (stage.meterRight(), 0.75f);

}

TEST_P (MasterStageTest, MetersFallLinearlyToZeroIn300Milliseconds)
{
    float l = 1.0f, r = 1.0f;
    stage.process (&l, &r, 1, coefficients, antiDenormal);
    ASSERT_EQ (stage.meterLeft(), 1.0f);

    // Silence in uneven blocks; the meter follows 1 - t / 300 ms wherever a block ends.
    const auto total = frames (sampleRate, 0.3);
    std::uniform_int_distribution<int> size (1, 999);
    std::size_t done = 0;
    bool checkedHalf = false;
    std::vector<float> silenceL (1000), silenceR (1000);
    const auto half = frames (sampleRate, 0.15);
    while (done < total)
    {
        auto n = std::min<std::size_t> (std::size_t (size (rng)), total - done);
        if (! checkedHalf && done < half)
            n = std::min (n, half - done);
        std::fill (silenceL.begin(), silenceL.end(), 0.0f);
        std::fill (silenceR.begin(), silenceR.end(), 0.0f);
        stage.process (silenceL.data(), silenceR.data(), int (n), coefficients, antiDenormal);
        done += n;

        const double expected = std::max (0.0, 1.0 - double (done) / (0.3 * sampleRate));
        ASSERT_NEAR (stage.meterLeft(), expected, 1e-4) << "after " << done << " frames";
        ASSERT_NEAR (stage.meterRight(), expected, 1e-4) << "after " << done << " frames";
        if (done == half)
        {
            EXPECT_NEAR (stage.meterLeft(), 0.5f, 1e-4);
            checkedHalf = true;
        }
    }
    EXPECT_TRUE (checkedHalf);
    EXPECT_NEAR (stage.meterLeft(), 0.0f, 1e-5);

    // A millisecond later it is exactly 0, and stays there.
    runConstant (0.0f, frames (sampleRate, 0.001));
    EXPECT_EQ (stage.meterLeft(), 0.0f);
    EXPECT_EQ (stage.meterRight(), 0.0f);
    runConstant (0.0f, frames (sampleRate, 0.1));
    EXPECT_EQ (stage.meterLeft(), 0.0f);
}

TEST_P (MasterStageTest, MeterValuesBelowTheFloorBecomeZero)
{
    float l = 5.0e-9f, r = -9.0e-9f;
    stage.process (&l, &r, 1, coefficients, antiDenormal);
    EXPECT_EQ (stage.meterLeft(), 0.0f);
    EXPECT_EQ (stage.meterRight(), 0.0f);

    l = 2.0e-8f;
    r = -3.0e-8f;
    stage.process (&l, &r, 1, coefficients, antiDenormal);
    EXPECT_FLOAT_EQ (stage.meterLeft(), 2.0e-8f);
    EXPECT_FLOAT_EQ (stage.meterRight(), 3.0e-8f);
}

TEST_P (MasterStageTest, SilenceStaysExactlySilent)
{
    // The anti-denormal offset feeds the envelope only; it must never reach the output.
    auto l = dc (0.0f, frames (sampleRate, 0.2));
    auto r = l;
    run (l, r);
    EXPECT_EQ (peak (l), 0.0f);
    EXPECT_EQ (peak (r), 0.0f);
    EXPECT_EQ (stage.meterLeft(), 0.0f);
}

TEST_P (MasterStageTest, IdleShortcutMatchesProcessingSilence)
{
    // An idle deck skips the sample loop; the envelope and meters must not notice.
    MasterStage idle;
    idle.prepare (sampleRate);
    idle.reset();
    AntiDenormalTable idleTable (2024);
    for (MasterStage* s : { &stage, &idle })
    {
        auto l = dc (2.0f, frames (sampleRate, 0.2)), r = dc (-1.0f, l.size());
        s->process (l.data(), r.data(), int (l.size()), coefficients, s == &stage ? antiDenormal : idleTable);
    }
    ASSERT_EQ (stage.limiterEnvelope(), idle.limiterEnvelope());

    std::uniform_int_distribution<int> size (1, 1500);
    std::vector<float> silenceL (1500), silenceR (1500);
    for (std::size_t done = 0; done < frames (sampleRate, 0.5);)
    {
        const int n = size (rng);
        std::fill (silenceL.begin(), silenceL.end(), 0.0f);
        std::fill (silenceR.begin(), silenceR.end(), 0.0f);
        stage.process (silenceL.data(), silenceR.data(), n, coefficients, antiDenormal);
        idle.processSilence (n, coefficients);
        done += std::size_t (n);

        ASSERT_NEAR (idle.limiterEnvelope(), stage.limiterEnvelope(), 1e-9 * stage.limiterEnvelope() + 1e-12)
            << "after " << done << " frames";
        ASSERT_NEAR (idle.meterLeft(), stage.meterLeft(), 1e-6);
        ASSERT_NEAR (idle.meterRight(), stage.meterRight(), 1e-6);
    }
    EXPECT_EQ (idle.meterLeft(), 0.0f);
}

INSTANTIATE_TEST_SUITE_P (SampleRates, MasterStageTest, ::testing::Values (44100.0, 48000.0),
                          [] (const ::testing::TestParamInfo<double>& param)
                          { return "At" + std::to_string (int (param.param)); });

//==============================================================================
TEST (AntiDenormalTableTest, ValuesAreTinyNonNegativeAndPseudoRandom)
{
    for (std::uint32_t seed : { 1u, 12345u, 0xdeadbeefu })
    {
        AntiDenormalTable table (seed);
        std::set<double> distinct;
        for (double v : table.table())
        {
            EXPECT_GE (v, 0.0);
            EXPECT_LE (v, 1.0e-14);
            distinct.insert (v);
        }
        EXPECT_GT (distinct.size(), 200u) << "seed " << seed;
    }

    EXPECT_NE (AntiDenormalTable (1).table(), AntiDenormalTable (2).table())
        << "the engine seeds from the clock so that instances differ";
}

TEST (AntiDenormalTableTest, ReadsInTurnAndWrapsAfter256)
{
    AntiDenormalTable table (99);
    const auto values = table.table();
    for (std::size_t i = 0; i < values.size(); ++i)
        ASSERT_EQ (table.next(), values[i]) << "read " << i;

    EXPECT_EQ (table.next(), values[0]) << "read 257 starts over";
    EXPECT_EQ (table.next(), values[1]);
    for (int i = 2; i < 256; ++i)
        table.next();
    EXPECT_EQ (table.next(), values[0]) << "read 513 starts over again";
}

TEST (AntiDenormalTableTest, SkipMovesOnAsManyReadsWould)
{
    AntiDenormalTable read (5), skipped (5);
    for (int n : { 1, 37, 255, 256, 600 })
    {
        for (int i = 0; i < n; ++i)
            read.next();
        skipped.skip (n);
        ASSERT_EQ (skipped.next(), read.next()) << "after " << n;
    }
}

TEST (SmoothingCoefficientsTest, MatchTheirTimeConstants)
{
    for (double sr : { 44100.0, 48000.0, 96000.0 })
    {
        SCOPED_TRACE (sr);
        const auto c = SmoothingCoefficients::forSampleRate (sr);
        EXPECT_NEAR (c.limiterAttack, std::exp (-1.0 / (sr * 0.0001)), 1e-12);
        EXPECT_NEAR (c.limiterRelease, std::exp (-1.0 / (sr * 0.099)), 1e-12);
        EXPECT_NEAR (c.speedGlide, std::exp (-1.0 / (sr * 0.005)), 1e-12);
        EXPECT_NEAR (c.decay, std::exp (-1.0 / (sr * 0.1)), 1e-12);

        // Stepping for one time constant covers 1 - 1/e of the distance to the target.
        double x = 0.0;
        const auto steps = std::lround (sr * 0.1);
        for (long i = 0; i < steps; ++i)
            x = onePoleStep (x, 2.0, c.decay);
        EXPECT_NEAR (x, 2.0 * (1.0 - std::exp (-1.0)), 1e-3);
    }
}

} // namespace
} // namespace pt
