#include "tests/timecode/TimecodeSignals.h"
#include "timecode/CDTracker.h"
#include "timecode/CarrierTracker.h"

#include <gtest/gtest.h>

#include <numeric>

namespace pt
{
namespace
{
using test::Stereo;

struct Decoded
{
    std::vector<double> speed, time;
    std::vector<std::int64_t> words;     // the accepted frame number after each sample (-1 none)
    std::vector<size_t> acceptedAt;      // samples at which a new frame number was accepted
};

/** Feeds `s` in chunks of 32, as the deck does. */
Decoded decode (TimecodeTracker& tracker, const Stereo& s)
{
    Decoded d;
    d.speed.resize (s.size());
    d.time.resize (s.size());
    auto* cd = dynamic_cast<CDTracker*> (&tracker);
    std::uint64_t accepted = cd != nullptr ? cd->acceptedWords() : 0;
    for (size_t at = 0; at < s.size(); at += 32)
    {
        const int n = int (std::min<size_t> (32, s.size() - at));
        for (int i = 0; i < n; ++i)
        {
            // Sample by sample, so the test sees exactly where each frame number lands.
            tracker.process (s.left.data() + at + size_t (i), s.right.data() + at + size_t (i),
                             d.speed.data() + at + size_t (i), d.time.data() + at + size_t (i), 1);
            if (cd != nullptr && cd->acceptedWords() != accepted)
            {
                accepted = cd->acceptedWords();
                d.acceptedAt.push_back (at + size_t (i));
                d.words.push_back (cd->lastAcceptedWord());
            }
        }
    }
    return d;
}

double meanOver (const std::vector<double>& v, size_t from, size_t to)
{
    return std::accumulate (v.begin() + long (from), v.begin() + long (to), 0.0) / double (to - from);
}

TEST (CDTracker, CleanSignalAtNominalSpeedGivesOneAndAFrameEvery288Samples)
{
    CDTracker tracker;
    const auto d = decode (tracker, test::controlCd (5000, 200));

    for (size_t i = 2000; i < d.speed.size(); ++i)
        ASSERT_DOUBLE_EQ (d.speed[i], 1.0) << "sample " << i;

    ASSERT_GT (d.words.size(), 190u);
    for (size_t k = 1; k < d.words.size(); ++k)
    {
        EXPECT_EQ (d.words[k], d.words[k - 1] + 1);
        EXPECT_EQ (d.acceptedAt[k] - d.acceptedAt[k - 1], 288u);
    }
    // Frame w is complete (and read) at its end: (w + 1) x 288 / 44100 s.
    EXPECT_NEAR (tracker.decodedTime(), (5000 + 200) * 288.0 / 44100.0, 1.0 / 44100.0);
    EXPECT_NEAR (tracker.trackedTime(), tracker.decodedTime(), 1.0 / 44100.0);
}

TEST (CDTracker, ReversedSignalGivesNegativeSpeedAndFallingFrameNumbers)
{
    CDTracker tracker;
    const auto d = decode (tracker, test::reversed (test::controlCd (5000, 200)));

    for (size_t i = 2000; i < d.speed.size(); ++i)
        ASSERT_NEAR (d.speed[i], -1.0, 1e-9) << "sample " << i;

    ASSERT_GT (d.words.size(), 190u);
    for (size_t k = 1; k < d.words.size(); ++k)
        EXPECT_EQ (d.words[k], d.words[k - 1] - 1);
    // Going backwards a frame is read at the start of its first data cycle.
    const auto last = d.words.back();
    EXPECT_NEAR (tracker.decodedTime(), (double (last) + 1.0 / 6.0) * CDTracker::kFrameSeconds
                                           - double (d.speed.size() - 1 - d.acceptedAt.back()) / 44100.0, 2.0 / 44100.0);
}

TEST (CDTracker, AFixWithinFiveMillisecondsChangesNothingAndOneBeyondJumps)
{
    struct Case { const char* what; int skippedSamples; bool jumps; };
    const Case cases[] = {
        { "no gap",                0,   false },
        { "3 cycles (3.3 ms)",     144, false },
        { "2 frames (13.1 ms)",    576, true },
        { "100 frames (653 ms)",   28800, true },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        CDTracker tracker;
        decode (tracker, test::controlCd (1000, 100));
        ASSERT_TRUE (tracker.hasFix());

        // The signal continues, less the skipped samples (whole carrier cycles).
        auto after = test::controlCd (1100 + c.skippedSamples / 288, 60);
        const auto offset = long (c.skippedSamples % 288);
        after.left.erase (after.left.begin(), after.left.begin() + offset);
        after.right.erase (after.right.begin(), after.right.begin() + offset);
        const auto d = decode (tracker, after);
        const double start = (1100.0 * 288.0 + c.skippedSamples) / 44100.0;   // the signal's time at `after`'s start

        const auto fix = std::find_if (d.time.begin(), d.time.end(), [] (double t) { return t >= 0.0; });
        EXPECT_EQ (fix != d.time.end(), c.jumps);
        if (c.jumps)
            EXPECT_NEAR (*fix, start + double (fix - d.time.begin()) / 44100.0, 1e-9);
        // A jump puts the tracked time on the signal's; a small difference is left to the nudge.
        const double end = start + double (after.size()) / 44100.0;
        if (c.jumps || c.skippedSamples == 0)
            EXPECT_NEAR (tracker.trackedTime(), end, 1.0 / 44100.0);
        else
            EXPECT_NEAR (tracker.trackedTime(), end - c.skippedSamples / 44100.0 + 0.001 * double (after.size()) / 44100.0, 2.0 / 44100.0);
    }
}

TEST (CDTracker, WeakSignalDecaysTheSpeedByOneFifthPerSampleToZero)
{
    CDTracker tracker;
    decode (tracker, test::controlCd (10, 20));
    ASSERT_DOUBLE_EQ (tracker.currentSpeed(), 1.0);

    // Far below the threshold: once the peak follower has fallen under it, the speed
    // decays by x0.2 per sample.
    auto weak = test::controlCd (30, 20);
    for (auto& v : weak.left)  v *= 0.001f;
    for (auto& v : weak.right) v *= 0.001f;
    std::vector<double> speeds, peaks;
    double speed = 0.0, time = 0.0;
    for (size_t i = 0; i < weak.size(); ++i)
    {
        tracker.process (&weak.left[i], &weak.right[i], &speed, &time, 1);
        speeds.push_back (tracker.currentSpeed());
        peaks.push_back (tracker.peakLevel());
        EXPECT_LT (time, 0.0);
    }
    // The follower falls 10 / 44100 per sample from 0.5 to the 0.01 threshold ...
    const auto lost = size_t (std::find_if (peaks.begin(), peaks.end(), [] (double p) { return p < 0.01; }) - peaks.begin());
    // (from the last carrier peak, up to one cycle before the signal went weak).
    EXPECT_NEAR (double (lost), (0.5 - 0.01) * 44100.0 / 10.0, 48.0);
    ASSERT_GT (speeds[lost - 1], 0.01);
    // ... and from there the speed decays by x0.2 per sample, to exactly 0 below 0.001.
    size_t i = lost;
    for (; speeds[i] > 0.0; ++i)
        EXPECT_NEAR (speeds[i], 0.2 * speeds[i - 1], 1e-12);
    EXPECT_LT (0.2 * speeds[i - 1], 0.001);
    EXPECT_LE (i - lost, 5u);
    EXPECT_EQ (speeds.back(), 0.0);
}

TEST (CDTracker, FollowsResampledSpeedsAndSampleRates)
{
    // A CD player pitched by -8 % and +8 %, and the signal heard at 48 kHz.
    struct Case { double pitch; double hostRate; };
    for (const auto c : { Case { 0.92, 44100.0 }, Case { 1.08, 44100.0 }, Case { 1.0, 48000.0 }, Case { -1.08, 44100.0 } })
    {
        SCOPED_TRACE (testing::Message() << "speed " << c.pitch << " at " << c.hostRate);
        CDTracker tracker;
        tracker.setSampleRate (c.hostRate);
        const auto s = test::atSpeed (test::controlCd (2000, 300), c.pitch * 44100.0 / c.hostRate);
        const auto d = decode (tracker, s);
        EXPECT_NEAR (meanOver (d.speed, 4000, d.speed.size()), c.pitch, 0.002 * std::abs (c.pitch));
        ASSERT_GT (d.words.size(), 250u);
        for (size_t k = 1; k < d.words.size(); ++k)
            EXPECT_EQ (d.words[k], d.words[k - 1] + (c.pitch > 0 ? 1 : -1));
    }
}

TEST (CDTracker, NoiseAndDropoutsLoseNoFrameNumberThatIsBelieved)
{
    struct Case { const char* what; bool noise, dropouts; };
    for (const auto c : { Case { "noise at -30 dB", true, false }, Case { "50 ms dropouts", false, true },
                          Case { "both", true, true } })
    {
        SCOPED_TRACE (c.what);
        auto s = test::controlCd (40000, 400);
        if (c.noise)
            test::addNoise (s, -30.0);
        if (c.dropouts)
            test::addDropouts (s, 20000, 30000, 2205);
        CDTracker tracker;
        const auto d = decode (tracker, s);
        EXPECT_GT (d.words.size(), 200u);
        for (size_t k = 1; k < d.words.size(); ++k)
        {
            // Every believed frame number is the one being played where it was read.
            const auto playing = std::int64_t (40000 + d.acceptedAt[k] / 288);
            EXPECT_TRUE (d.words[k] == playing - 1 || d.words[k] == playing) << d.words[k] << " at " << d.acceptedAt[k];
            EXPECT_GT (d.words[k], d.words[k - 1]);
        }
        EXPECT_NEAR (meanOver (d.speed, 10000, 19000), 1.0, 0.002);
    }
}

TEST (CarrierTracker, FollowsAQuadratureCarrierAgainstItsNominalFrequency)
{
    for (const double hz : { 1000.0, 1300.0, -700.0 })
    {
        SCOPED_TRACE (hz);
        Stereo s;
        for (int i = 0; i < 44100; ++i)
        {
            const double phase = 6.283185307179586 * hz * i / 44100.0;
            s.left.push_back (float (0.4 * std::sin (phase)));
            s.right.push_back (float (-0.4 * std::cos (phase)));   // the left channel leads
        }
        CarrierTracker tracker;
        EXPECT_FALSE (tracker.deliversPositions());
        const auto d = decode (tracker, s);
        EXPECT_NEAR (meanOver (d.speed, 2000, d.speed.size()), hz / 1000.0, 0.001);
        EXPECT_TRUE (std::all_of (d.time.begin(), d.time.end(), [] (double t) { return t == -1.0; }));
    }
}

} // namespace
} // namespace pt
