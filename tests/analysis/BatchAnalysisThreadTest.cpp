#include "analysis/BatchAnalysisThread.h"
#include "analysis/TrackAnalysisFile.h"
#include "tests/analysis/ScriptedTracker.h"
#include "tests/support/AudioFixtures.h"
#include "tests/support/TempFolder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include <mutex>
#include <vector>

namespace pt
{
namespace
{

struct RecordingHost : BatchAnalysisThread::Host
{
    explicit RecordingHost (const std::string& folder) : beatmarks (juce::String (folder)) {}

    int bpmThresholdIndex() const override { return threshold; }
    juce::File beatmarksFolder() const override { return beatmarks; }
    void fileAnalysed (const BatchAnalysisThread::FileResult& r) override
    {
        std::lock_guard<std::mutex> g (m);
        results.push_back (r);
    }
    void tempoFound (const juce::String& path, float bpm) override
    {
        std::lock_guard<std::mutex> g (m);
        tempos.push_back ({ path, bpm });
    }
    std::vector<std::pair<juce::String, float>> tempoCalls()
    {
        std::lock_guard<std::mutex> g (m);
        return tempos;
    }

    juce::File beatmarks;
    int threshold = 0;
    std::mutex m;
    std::vector<BatchAnalysisThread::FileResult> results;
    std::vector<std::pair<juce::String, float>> tempos;
};

class BatchAnalysisThreadTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        test::trackerScript().reset();
        juce::File (juce::String (beatmarks)).createDirectory();
    }

    std::string wav (const std::string& name, double seconds, int channels = 2, int rate = 44100)
    {
        const auto path = folder.path() + "/" + name;
        test::writeTestWav (path, std::int64_t (seconds * rate), channels, rate, test::WavSampleType::int16);
        return path;
    }

    bool run (BatchAnalysisThread& worker, const juce::StringArray& paths)
    {
        worker.start (paths);
        juce::Thread::sleep (1);
        return worker.waitUntilIdle (60000);
    }

    test::TempFolder folder { "pt-batch" };
    std::string beatmarks = folder.path() + "/beatmarks";
    RecordingHost host { beatmarks };
};

TEST_F (BatchAnalysisThreadTest, ThresholdHintRule)
{
    struct Case { float estimate; int thresholdIndex; float hint; };
    const Case cases[] = { { 55.0f, 0, 110.0f }, { 60.0f, 0, -1.0f }, { 150.0f, 5, 300.0f },
                           { 160.0f, 5, -1.0f }, { 99.0f, 2, 198.0f } };
    const auto file = wav ("short.wav", 2.0);
    BatchAnalysisThread worker (host, PT_ADEC_PATH, test::scriptedFactory());
    ASSERT_TRUE (worker.decoderAvailable());
    worker.setYieldMilliseconds (0);
    for (const auto& c : cases)
    {
        test::trackerScript().reset();
        test::trackerScript().estimate = c.estimate;
        host.threshold = c.thresholdIndex;
        ASSERT_TRUE (run (worker, { juce::String (file) }));
        ASSERT_EQ (test::trackerScript().hints.size(), 1u);
        EXPECT_FLOAT_EQ (test::trackerScript().hints[0], c.hint) << "estimate " << c.estimate;
        // Batch analysis always uses the newer tracker, even for two seconds.
        EXPECT_EQ (test::trackerScript().versions.at (0), 1);
        EXPECT_EQ (test::trackerScript().rates.at (0), 44100);
    }
}

TEST_F (BatchAnalysisThreadTest, ResultsGoToTheAnalysisFileAndTheListeners)
{
    const auto file = wav ("track.wav", 3.0);
    test::trackerScript().bpmPerRun = { 127.995 };
    test::trackerScript().beats = { { 1000, 127.5f }, { 21671, 128.0f }, { 42342, 128.5f } };
    test::trackerScript().downbeat = 1;

    BatchAnalysisThread worker (host, PT_ADEC_PATH, test::scriptedFactory());
    worker.setYieldMilliseconds (0);
    ASSERT_TRUE (run (worker, { juce::String (file) }));

    EXPECT_EQ (test::trackerScript().blocks.load(), int (3.0 * 44100) / 1024);
    const auto calls = host.tempoCalls();
    ASSERT_EQ (calls.size(), 1u);
    EXPECT_EQ (calls[0].first, juce::String (file));
    EXPECT_FLOAT_EQ (calls[0].second, 128.0f);

    const auto read = readAnalysisFile (analysisFileFor (host.beatmarks, juce::String (file)));
    ASSERT_TRUE (read.has_value());
    const auto& a = read->analysis;
    EXPECT_DOUBLE_EQ (a.tempoTracker, 128.0);
    EXPECT_DOUBLE_EQ (a.tempoAverage, 128.0);
    EXPECT_EQ (a.numBeats, 3);
    EXPECT_EQ (a.downbeatId, 1);
    EXPECT_EQ (a.downbeatPos, 21671);
    ASSERT_NE (a.beatList, nullptr);
    EXPECT_EQ (a.beatList->markers[2].position, 42342);
    EXPECT_DOUBLE_EQ (a.beatList->markers[2].bpm, 128.5);
    EXPECT_FALSE (a.cues.has_value());
    ASSERT_TRUE (a.autogain.has_value());
    // The gain is the ReplayGain of the fixture, bounded and turned into a factor.
    ASSERT_EQ (host.results.size(), 1u);
    EXPECT_NEAR (*a.autogain, std::pow (10.0, (std::clamp (host.results[0].gainDb, -24.0, 24.0) + 6.0) * 0.05), 1e-3);
    EXPECT_EQ (worker.filesDone(), 0);   // counters are cleared when the batch ends
    EXPECT_EQ (worker.filesToProcess(), 0);
}

TEST_F (BatchAnalysisThreadTest, NewListCancelsTheRunningOne)
{
    const auto longFile = wav ("long.wav", 60.0);
    const auto other = wav ("other.wav", 60.0);
    const auto next = wav ("next.wav", 2.0);

    BatchAnalysisThread worker (host, PT_ADEC_PATH, test::scriptedFactory());   // 1 ms per block
    worker.start ({ juce::String (longFile), juce::String (other) });
    juce::Thread::sleep (300);
    ASSERT_TRUE (worker.isBusy());
    EXPECT_EQ (worker.statusText(), "Analyzing [1/2] : long.wav");

    worker.setYieldMilliseconds (0);
    ASSERT_TRUE (run (worker, { juce::String (next) }));

    const auto calls = host.tempoCalls();
    ASSERT_EQ (calls.size(), 1u);
    EXPECT_EQ (calls[0].first, juce::String (next));
    EXPECT_FALSE (analysisFileFor (host.beatmarks, juce::String (longFile)).existsAsFile());
    EXPECT_FALSE (analysisFileFor (host.beatmarks, juce::String (other)).existsAsFile());
    EXPECT_TRUE (analysisFileFor (host.beatmarks, juce::String (next)).existsAsFile());
    EXPECT_EQ (test::trackerScript().live.load(), 0);
}

TEST_F (BatchAnalysisThreadTest, ChannelLayoutsAndUnreadableFiles)
{
    const auto six = wav ("six.wav", 2.0, 6);
    const auto mono = wav ("mono.wav", 2.0, 1);
    const auto missing = folder.path() + "/missing.wav";
    const auto notAudio = folder.path() + "/notes.wav";
    juce::File (juce::String (notAudio)).replaceWithText ("not audio");

    BatchAnalysisThread worker (host, PT_ADEC_PATH, test::scriptedFactory());
    worker.setYieldMilliseconds (0);
    test::trackerScript().bpmPerRun = { 90.0, 91.0 };
    ASSERT_TRUE (run (worker, { juce::String (missing), juce::String (six), juce::String (notAudio),
                                juce::String (mono) }));

    // The six-channel file is decoded but feeds no blocks; it still finishes with what
    // the tracker reports. The mono file feeds both channels.
    ASSERT_EQ (test::trackerScript().runs.load(), 2);
    const auto calls = host.tempoCalls();
    ASSERT_EQ (calls.size(), 2u);
    EXPECT_EQ (calls[0].first, juce::String (six));
    EXPECT_FLOAT_EQ (calls[0].second, 90.0f);
    EXPECT_EQ (calls[1].first, juce::String (mono));
    EXPECT_EQ (test::trackerScript().blocks.load(), int (2.0 * 44100) / 1024);
    EXPECT_FALSE (analysisFileFor (host.beatmarks, juce::String (notAudio)).existsAsFile());
}

TEST_F (BatchAnalysisThreadTest, MissingDecoderYieldsNothing)
{
    const auto file = wav ("track.wav", 2.0);
    BatchAnalysisThread worker (host, folder.path() + "/no-such-libadec.so", test::scriptedFactory());
    EXPECT_FALSE (worker.decoderAvailable());
    ASSERT_TRUE (run (worker, { juce::String (file) }));
    EXPECT_TRUE (host.tempoCalls().empty());
    EXPECT_EQ (test::trackerScript().runs.load(), 0);
    worker.start ({});   // an empty list does nothing
    EXPECT_FALSE (worker.isBusy());
}

} // namespace
} // namespace pt
