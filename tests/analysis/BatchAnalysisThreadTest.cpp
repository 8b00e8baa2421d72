/*
 * Drives BatchAnalysisThread end to end on WAV files written into a temporary folder, checking
 * what reaches the Host callbacks and the analysis files under the beatmarks folder. Most tests
 * plug in the scripted tracker from ScriptedTracker.h, so its answers are fixed and its calls can
 * be counted. Two tests use the worker's own tracker to check real tempo and key detection. The
 * fixture resets the global tracker script before each test. Each batch is started and awaited
 * through run(), and results are read only after run() reports the batch finished.
 */
#include "analysis/BatchAnalysisThread.h"
#include "analysis/TrackAnalysisFile.h"
#include "tests/analysis/ScriptedTracker.h"
#include "tests/support/AudioFixtures.h"
#include "tests/support/SyntheticCadence.h"
#include "tests/support/SyntheticGroove.h"
#include "tests/support/TempFolder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include <map>
#include <mutex>
#include <vector>

namespace pt
{
namespace
{

// Host that keeps every callback it receives. The worker calls these from its own threads, so each
// append and the tempoCalls copy happen under m. Tests read results and keys directly, but only
// after the batch has finished.
struct RecordingHost : BatchAnalysisThread::Host
{
    explicit RecordingHost (const std::string& folder) : beatmarks (juce::String (folder)) {}

    // Given to the worker as the BPM threshold setting; ThresholdHintRule changes it between
    // batches.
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
    void keyFound (const juce::String& path, int key, int previousKey) override
    {
        std::lock_guard<std::mutex> g (m);
        keys.push_back ({ path, { key, previousKey } });
    }
    // Returns a copy taken under the lock, so a caller can inspect it while workers may still be
    // appending.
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
    // Each entry pairs a path with the detected key and the key previously recorded for that file,
    // which is -1 when there was none.
    std::vector<std::pair<juce::String, std::pair<int, int>>> keys;
};

class BatchAnalysisThreadTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The script is one process-wide object, so without this reset, state left by an earlier
        // test would carry into this one.
        test::trackerScript().reset();
        juce::File (juce::String (beatmarks)).createDirectory();
    }

    // Writes an int16 test WAV of the given length into the temp folder; the frame count is
    // seconds × rate, e.g. 2.0 s at 44100 Hz gives 88200 frames.
    std::string wav (const std::string& name, double seconds, int channels = 2, int rate = 44100)
    {
        const auto path = folder.path() + "/" + name;
        test::writeTestWav (path, std::int64_t (seconds * rate), channels, rate, test::WavSampleType::int16);
        return path;
    }

    // Starts a batch and waits up to 60000 ms for the worker to go idle. Callers assert the
    // result, so a batch that does not finish in time fails the test.
    bool run (BatchAnalysisThread& worker, const juce::StringArray& paths)
    {
        worker.start (paths);
        juce::Thread::sleep (1);
        return worker.waitUntilIdle (60000);
    }

    // Members initialise in declaration order, so folder must come before beatmarks, which names a
    // directory inside it, and beatmarks before host.
    test::TempFolder folder { "pt-batch" };
    std::string beatmarks = folder.path() + "/beatmarks";
    RecordingHost host { beatmarks };
};

TEST_F (BatchAnalysisThreadTest, ThresholdHintRule)
{
    // Each case expects a hint of twice the estimate when the estimate is below the minimum tempo
    // for the threshold index, and no hint (-1) when it is at or above it. The minimums are 60 at
    // index 0, 100 at index 2 and 160 at index 5, as in minimumTempoFor. So 55 at index 0 gives
    // 110, and 60 gives none.
    struct Case { float estimate; int thresholdIndex; float hint; };
    const Case cases[] = { { 55.0f, 0, 110.0f }, { 60.0f, 0, -1.0f }, { 150.0f, 5, 300.0f },
                           { 160.0f, 5, -1.0f }, { 99.0f, 2, 198.0f } };
    const auto file = wav ("short.wav", 2.0);
    BatchAnalysisThread worker (host, PT_ADEC_PATH, test::scriptedFactory());
    ASSERT_TRUE (worker.decoderAvailable());
    // Set to 0 here; NewListCancelsTheRunningOne leaves it unset because it needs a batch that is
    // still running after 300 ms.
    worker.setYieldMilliseconds (0);
    for (const auto& c : cases)
    {
        test::trackerScript().reset();
        test::trackerScript().estimate = c.estimate;
        host.threshold = c.thresholdIndex;
        ASSERT_TRUE (run (worker, { juce::String (file) }));
        // One tracker is created per file, and its constructor adds exactly one hint slot, so a
        // single entry means the worker ran the file once.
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
    // The tracker answers 127.995, which finalTempo's rounding to hundredths keeps as 128.00; that
    // is what tempoFound and the analysis file must show.
    test::trackerScript().bpmPerRun = { 127.995 };
    test::trackerScript().beats = { { 1000, 127.5f }, { 21671, 128.0f }, { 42342, 128.5f } };
    // Downbeat index 1 selects the second scripted beat, so downbeatPos must be that beat's
    // position, 21671.
    test::trackerScript().downbeat = 1;

    BatchAnalysisThread worker (host, PT_ADEC_PATH, test::scriptedFactory());
    worker.setYieldMilliseconds (0);
    ASSERT_TRUE (run (worker, { juce::String (file) }));

    // 3 s at 44100 Hz is 132300 frames, which holds 129 whole 1024-frame blocks; the remaining 204
    // frames are not counted as a ProcessData block.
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
    // For example, a gain of -6 dB gives (-6 + 6) × 0.05 = 0, which is a factor of 1.
    EXPECT_NEAR (*a.autogain, std::pow (10.0, (std::clamp (host.results[0].gainDb, -24.0, 24.0) + 6.0) * 0.05), 1e-3);
    EXPECT_EQ (worker.filesDone(), 0);   // counters are cleared when the batch ends
    EXPECT_EQ (worker.filesToProcess(), 0);
}

TEST_F (BatchAnalysisThreadTest, SeveralWorkersGiveEachFileTheResultsOfOne)
{
    // Real analysis of pieces that differ in tempo, key and length, so that a worker
    // handing a file another's state would show.
    juce::StringArray paths;
    // Five pieces in different keys; the cadence and groove parameters also vary with i, e.g.
    // groove tempos of 96, 107, 118, 129 and 140 BPM.
    const char* keys[] = { "D major", "F# minor", "Bb major", "C minor", "E minor" };
    for (int i = 0; i < 5; ++i)
    {
        const auto mono = test::cadence (musicalkey::parse (keys[i]), i * 9.0 - 20.0, 1 + i % 2);
        const auto groove = test::makeGroove (44100, double (mono.size()) / 44100.0,
                                              test::steadyBeats (96.0 + 11.0 * i, 0.1 * i, double (mono.size()) / 44100.0), 2);
        // Interleaves the two channels: each carries the cadence at 0.7 plus that channel of the
        // groove at 0.5.
        std::vector<float> stereo (mono.size() * 2);
        for (size_t f = 0; f < mono.size(); ++f)
        {
            stereo[2 * f] = 0.7f * mono[f] + 0.5f * groove.left[f];
            stereo[2 * f + 1] = 0.7f * mono[f] + 0.5f * groove.right[f];
        }
        const auto path = folder.path() + "/piece" + std::to_string (i) + ".wav";
        ASSERT_TRUE (test::writeWav (path, stereo, 2, 44100, test::WavSampleType::int16));
        paths.add (juce::String (path));
    }

    // Analyses every piece with the given number of workers, using the real tracker and a separate
    // host and beatmarks folder. Results are keyed by path so the comparison does not depend on
    // the order they arrive in.
    auto analyseWith = [&] (int workers)
    {
        RecordingHost h { folder.path() + "/beatmarks-" + std::to_string (workers) };
        juce::File (h.beatmarks).createDirectory();
        BatchAnalysisThread worker (h, PT_ADEC_PATH);
        worker.setYieldMilliseconds (0);
        worker.setWorkerCount (workers);
        EXPECT_EQ (worker.workerCount(), workers);
        EXPECT_TRUE (run (worker, paths));
        std::map<juce::String, BatchAnalysisThread::FileResult> byPath;
        for (const auto& r : h.results)
            byPath[r.path] = r;
        return byPath;
    };
    const auto one = analyseWith (1);
    const auto three = analyseWith (3);
    ASSERT_EQ (one.size(), 5u);
    ASSERT_EQ (three.size(), 5u);
    // Every compared field must be identical, not just close, including each beat position and all
    // twelve pitch classes.
    for (const auto& [path, a] : one)
    {
        const auto& b = three.at (path);
        EXPECT_EQ (a.bpm, b.bpm) << path;
        EXPECT_EQ (a.downbeatIndex, b.downbeatIndex) << path;
        EXPECT_EQ (a.autogain, b.autogain) << path;
        EXPECT_EQ (a.key.key, b.key.key) << path;
        EXPECT_EQ (a.key.tuningCents, b.key.tuningCents) << path;
        ASSERT_EQ (a.beats.count(), b.beats.count()) << path;
        for (int i = 0; i < a.beats.count(); ++i)
            EXPECT_EQ (a.beats.markers[size_t (i)].position, b.beats.markers[size_t (i)].position) << path << " beat " << i;
        for (int k = 0; k < 12; ++k)
            EXPECT_EQ (a.fingerprint.pitchClass[k], b.fingerprint.pitchClass[k]) << path;
    }
    // Also checks that the real analysis found the key the second piece was built in.
    EXPECT_EQ (musicalkey::toText (one.at (paths[1]).key.key), "F# minor");
}

TEST_F (BatchAnalysisThreadTest, KeyListenersHearTheKeyTheLastAnalysisDetected)
{
    const auto mono = test::cadence (musicalkey::parse ("A minor"), 0.0, 1);
    std::vector<float> stereo (mono.size() * 2);
    for (size_t f = 0; f < mono.size(); ++f)
        stereo[2 * f] = stereo[2 * f + 1] = mono[f];
    const auto path = folder.path() + "/aminor.wav";
    ASSERT_TRUE (test::writeWav (path, stereo, 2, 44100, test::WavSampleType::int16));

    BatchAnalysisThread worker (host, PT_ADEC_PATH);
    worker.setYieldMilliseconds (0);
    ASSERT_TRUE (run (worker, { juce::String (path) }));
    // The same file runs twice: the first batch stores its key, so the second reports that key as
    // the previous one.
    ASSERT_TRUE (run (worker, { juce::String (path) }));
    const int aMinor = musicalkey::parse ("A minor");
    ASSERT_EQ (host.keys.size(), 2u);
    EXPECT_EQ (host.keys[0].second, std::make_pair (aMinor, -1)) << "first analysis: nothing before";
    EXPECT_EQ (host.keys[1].second, std::make_pair (aMinor, aMinor)) << "then the file's own";
}

TEST_F (BatchAnalysisThreadTest, NewListCancelsTheRunningOne)
{
    const auto longFile = wav ("long.wav", 60.0);
    const auto other = wav ("other.wav", 60.0);
    const auto next = wav ("next.wav", 2.0);

    BatchAnalysisThread worker (host, PT_ADEC_PATH, test::scriptedFactory());   // 1 ms per block
    worker.setWorkerCount (1);   // one file at a time: the status names it
    worker.start ({ juce::String (longFile), juce::String (other) });
    // The 60-second files keep the first list running after 300 ms, because the yield time is left
    // at its default here.
    juce::Thread::sleep (300);
    ASSERT_TRUE (worker.isBusy());
    EXPECT_EQ (worker.statusText(), "Analyzing [1/2] : long.wav");

    worker.setYieldMilliseconds (0);
    // Starting a new list while one is running replaces it, so only next.wav may produce a tempo
    // or an analysis file.
    ASSERT_TRUE (run (worker, { juce::String (next) }));

    const auto calls = host.tempoCalls();
    ASSERT_EQ (calls.size(), 1u);
    EXPECT_EQ (calls[0].first, juce::String (next));
    EXPECT_FALSE (analysisFileFor (host.beatmarks, juce::String (longFile)).existsAsFile());
    EXPECT_FALSE (analysisFileFor (host.beatmarks, juce::String (other)).existsAsFile());
    EXPECT_TRUE (analysisFileFor (host.beatmarks, juce::String (next)).existsAsFile());
    // Every tracker created for the cancelled list must have been released.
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
    worker.setWorkerCount (1);   // the script answers runs in order
    // Run 0 answers 90 and run 1 answers 91. Only the six-channel and mono files reach the
    // tracker, in that order.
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
    // Only the mono file feeds blocks: its 88200 frames give 86 whole 1024-frame blocks.
    EXPECT_EQ (test::trackerScript().blocks.load(), int (2.0 * 44100) / 1024);
    // A file that is not audio leaves no analysis file.
    EXPECT_FALSE (analysisFileFor (host.beatmarks, juce::String (notAudio)).existsAsFile());
}

TEST_F (BatchAnalysisThreadTest, MissingDecoderYieldsNothing)
{
    const auto file = wav ("track.wav", 2.0);
    // The decoder library path does not exist. The worker still accepts and finishes the batch,
    // but it analyses nothing.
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
