/*
 * Drives an AnalysisThread with a scripted tracker factory and a recording host, then checks what
 * the tracker was fed and which tempo lands on the deck and reaches the host. Each case resets the
 * shared tracker script, fills the one shared deck with a synthetic ramp, calls analyse and waits
 * until the worker is idle. The script's bpmPerRun, blockDelayMs and failCreation settings shape
 * each run. Its counters of versions, rates, blocks, frames, hints, runs and live trackers are
 * what the assertions read.
 */
#include "analysis/AnalysisThread.h"
#include "deck/Deck.h"
#include "tests/analysis/ScriptedTracker.h"

#include <gtest/gtest.h>

#include <mutex>
#include <vector>

namespace pt
{
namespace
{

// Host stub that hands out its own lock and slow flag, and records every tempoFound call under a
// mutex so calls() can read them while the worker may still add more.
struct RecordingHost : AnalysisThread::Host
{
    juce::CriticalSection& engineLock() override { return lock; }
    bool slowAnalysis() const override { return slow; }
    void tempoFound (const juce::String& path, float bpm) override
    {
        std::lock_guard<std::mutex> g (m);
        found.push_back ({ path, bpm });
    }
    std::vector<std::pair<juce::String, float>> calls()
    {
        std::lock_guard<std::mutex> g (m);
        // Returns a copy so the test can inspect the results without holding the mutex.
        return found;
    }

    juce::CriticalSection lock;
    bool slow = false;
    std::mutex m;
    std::vector<std::pair<juce::String, float>> found;
};

class AnalysisThreadTest : public ::testing::Test
{
protected:
    void SetUp() override { test::trackerScript().reset(); }

    static Deck& deck()
    {
        static Deck d (0);   // the sample store is large: one deck for all cases
        return d;
    }

    /** Fills the deck with `seconds` of a ramp at `rate` (0: the rate reads 0). */
    static void loadFrames (double seconds, double rate, double tempoNow = 120.0)
    {
        auto& d = deck();
        // A zero rate still sizes the buffer with 44100, so 10 s at rate 0 writes 441000 frames
        // while the deck reports its rate as 0.
        const auto frames = std::int32_t (seconds * (rate > 0 ? rate : 44100.0));
        auto* s = d.samples().frames();
        for (std::int32_t i = 0; i < frames; ++i)
        {
            // Interleaved stereo, two int16 values per frame: the left channel ramps from -1000 to
            // 999 every 2000 frames and the right channel mirrors it.
            s[2 * i] = std::int16_t (i % 2000 - 1000);
            s[2 * i + 1] = std::int16_t (1000 - i % 2000);
        }
        d.publishFrames (frames);
        d.fileSampleRate = rate;
        d.tempo = tempoNow;
        d.analysedTempo = tempoNow;
        d.setTrackInfo ({ "/music/track.mp3", {}, {}, {} });
    }

    RecordingHost host;
};

TEST_F (AnalysisThreadTest, TrackerVersionFollowsLengthAndWholeBlocksAreFed)
{
    struct Case { double seconds, rate; int version; };
    // At 44.1 kHz, 29 s expects tracker version 0 and 30 s expects version 1. The unknown-rate
    // case expects version 1 even though it is only 10 s long.
    const Case cases[] = { { 29.0, 44100.0, 0 }, { 30.0, 44100.0, 1 }, { 10.0, 0.0, 1 } };
    AnalysisThread worker (host, test::scriptedFactory());
    for (const auto& c : cases)
    {
        test::trackerScript().reset();
        loadFrames (c.seconds, c.rate);
        worker.analyse (&deck(), 120.0);
        juce::Thread::sleep (1);
        ASSERT_TRUE (worker.waitUntilIdle (10000));
        ASSERT_EQ (test::trackerScript().versions.size(), 1u);
        EXPECT_EQ (test::trackerScript().versions[0], c.version) << c.seconds << " s at " << c.rate;
        EXPECT_EQ (test::trackerScript().rates[0], int (c.rate));
        EXPECT_EQ (test::trackerScript().channels[0], 2);
        // The last partial block is left out.
        EXPECT_EQ (test::trackerScript().blocks.load(), deck().frames() / 1024);
        // For 30 s, 1323000 / 1024 gives 1291 blocks, so 1321984 frames are fed and 1016 are
        // dropped.
        EXPECT_EQ (test::trackerScript().frames.load(), deck().frames() / 1024 * 1024);
        // A live count of zero means every tracker the factory made was destroyed, and the
        // progress values are back at zero after the run.
        EXPECT_EQ (test::trackerScript().live.load(), 0);
        EXPECT_EQ (worker.progressFrame(), 0);
        EXPECT_EQ (deck().analysisProgress.load(), 0);
    }
}

TEST_F (AnalysisThreadTest, ResultIsRoundedBoundedAndReachesDeckAndListeners)
{
    struct Case { double tracker; double kept; };
    // Results are rounded to two decimals (127.995 becomes 128.00, 127.994 becomes 127.99) and
    // bounded to 30 to 250.
    const Case cases[] = { { 127.995, 128.00 }, { 127.994, 127.99 }, { 25.0, 30.0 }, { 300.0, 250.0 } };
    AnalysisThread worker (host, test::scriptedFactory());
    loadFrames (2.0, 44100.0, 97.5);
    for (const auto& c : cases)
    {
        test::trackerScript().reset();
        test::trackerScript().bpmPerRun = { c.tracker };
        worker.analyse (&deck(), 97.5);
        juce::Thread::sleep (1);
        ASSERT_TRUE (worker.waitUntilIdle (10000));
        EXPECT_DOUBLE_EQ (deck().tempo.load(), c.kept);
        EXPECT_DOUBLE_EQ (deck().analysedTempo.load(), c.kept);
        ASSERT_EQ (test::trackerScript().hints.size(), 1u);
        // The hint is the tempo given to analyse, not the tracker's result.
        EXPECT_FLOAT_EQ (test::trackerScript().hints[0], 97.5f);
        // Puts back the tempo that the last result overwrote.
        deck().tempo = 97.5;
    }
    const auto calls = host.calls();
    // One host report per finished run, in run order.
    ASSERT_EQ (calls.size(), 4u);
    EXPECT_EQ (calls[0].first, "/music/track.mp3");
    EXPECT_FLOAT_EQ (calls[0].second, 128.0f);
    EXPECT_FLOAT_EQ (calls[1].second, 127.99f);
    EXPECT_FLOAT_EQ (calls[2].second, 30.0f);
    EXPECT_FLOAT_EQ (calls[3].second, 250.0f);
}

TEST_F (AnalysisThreadTest, SecondRescanAbortsTheFirst)
{
    AnalysisThread worker (host, test::scriptedFactory());
    loadFrames (40.0, 44100.0, 100.0);
    test::trackerScript().bpmPerRun = { 111.0, 122.0 };
    // 40 s at 44.1 kHz is 1722 blocks, so a 1 ms delay per block keeps the first run busy when the
    // second request arrives.
    test::trackerScript().blockDelayMs = 1;   // about two seconds per run

    worker.analyse (&deck(), 100.0);
    juce::Thread::sleep (200);
    ASSERT_TRUE (worker.isBusy());
    EXPECT_GT (deck().analysisProgress.load(), 0);
    // Restarting while busy runs the tracker again, and only the second result (122) is stored and
    // reported, never 111.
    worker.analyse (&deck(), 101.0);
    juce::Thread::sleep (1);
    ASSERT_TRUE (worker.waitUntilIdle (20000));

    EXPECT_EQ (test::trackerScript().runs.load(), 2);
    EXPECT_DOUBLE_EQ (deck().tempo.load(), 122.0);
    const auto calls = host.calls();
    ASSERT_EQ (calls.size(), 1u);
    EXPECT_FLOAT_EQ (calls[0].second, 122.0f);
    EXPECT_FLOAT_EQ (test::trackerScript().hints[1], 101.0f);
    EXPECT_EQ (test::trackerScript().live.load(), 0);
}

TEST_F (AnalysisThreadTest, AbortBeforeANewTrackLeavesTheDeckAlone)
{
    AnalysisThread worker (host, test::scriptedFactory());
    loadFrames (40.0, 44100.0, 100.0);
    test::trackerScript().bpmPerRun = { 140.0 };
    test::trackerScript().blockDelayMs = 1;
    worker.analyse (&deck(), 100.0);
    juce::Thread::sleep (100);
    // Aborting mid-run leaves the deck tempo at 100 and makes no host call.
    worker.abortAndWait();
    EXPECT_FALSE (worker.isBusy());
    EXPECT_DOUBLE_EQ (deck().tempo.load(), 100.0);
    EXPECT_TRUE (host.calls().empty());
    EXPECT_EQ (test::trackerScript().live.load(), 0);
}

TEST_F (AnalysisThreadTest, EmptyDeckOrFailedTrackerChangesNothing)
{
    AnalysisThread worker (host, test::scriptedFactory());
    // With no frames, no tracker is ever run.
    deck().clearFrames();
    deck().tempo = 133.0;
    worker.analyse (&deck(), 133.0);
    juce::Thread::sleep (1);
    ASSERT_TRUE (worker.waitUntilIdle (10000));
    EXPECT_EQ (test::trackerScript().runs.load(), 0);

    loadFrames (5.0, 44100.0, 133.0);
    // The factory is asked once but yields no tracker, so the deck keeps 133 and the host hears
    // nothing.
    test::trackerScript().failCreation = true;
    worker.analyse (&deck(), 133.0);
    juce::Thread::sleep (1);
    ASSERT_TRUE (worker.waitUntilIdle (10000));
    EXPECT_EQ (test::trackerScript().versions.size(), 1u);
    EXPECT_DOUBLE_EQ (deck().tempo.load(), 133.0);
    EXPECT_TRUE (host.calls().empty());

    worker.analyse (nullptr, 120.0);   // no deck: nothing to do
    // A null deck leaves the worker idle at once, with no wait needed.
    EXPECT_FALSE (worker.isBusy());
}

} // namespace
} // namespace pt
