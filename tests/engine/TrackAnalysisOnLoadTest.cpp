// A track loaded without an analysis file is analysed by its loader: tempo, beat grid,
// downbeat and gain reach the deck, then the analysis file is written; the deck's rescan
// re-measures the tempo steered by the deck's current tempo.

#include "analysis/TrackAnalysisFile.h"
#include "deck/Deck.h"
#include "engine/DeckLoader.h"
#include "engine/Engine.h"
#include "engine/KeyNotationFile.h"
#include "tests/support/SyntheticCadence.h"
#include "tests/engine/TempDataRoot.h"
#include "tests/support/AudioFixtures.h"
#include "tests/support/BuiltDecoder.h"
#include "tests/support/SyntheticGroove.h"
#include "tests/support/TempFolder.h"

#include <gtest/gtest.h>

#include <cmath>
#include <mutex>
#include <vector>

namespace pt
{
namespace
{

// Tests that a track loaded without an analysis file is analysed by its loader, and that an
// existing analysis file or the deck's tempo steers the result. The fixture builds an Engine on a
// temporary data root and registers a TempoRecorder as its plugin listener. Each test writes a
// synthetic WAV into a temporary media folder, loads it into deck 0 and waits until the loader is
// idle. It then reads the deck's atomics, the recorded tempo callbacks and the analysis file kept
// in the data folder's beatmarks folder. Every wait is capped at two minutes (120000 ms).
constexpr int kTimeoutMs = 120000;
// Rate of every written file, also used to turn grid marker positions (in frames) into seconds.
constexpr int kRate = 44100;

// Keeps each tempo callback as a (deck, bpm) or (path, bpm) pair in arrival order; the test thread
// reads both vectors under the same lock the callbacks take.
struct TempoRecorder : PTPluginListener
{
    void deckTempoFound (int deck, double bpm) override
    {
        std::lock_guard<std::mutex> g (lock);
        deckTempos.push_back ({ deck, bpm });
    }
    void trackTempoFound (const juce::String& path, float bpm) override
    {
        std::lock_guard<std::mutex> g (lock);
        trackTempos.push_back ({ path, bpm });
    }

    std::mutex lock;
    std::vector<std::pair<int, double>> deckTempos;
    std::vector<std::pair<juce::String, float>> trackTempos;
};

class TrackAnalysisOnLoad : public ::testing::Test
{
protected:
    // The recorder is attached before any load so that tempo callbacks from the first load are
    // caught.
    void SetUp() override
    {
        engine = std::make_unique<Engine> (root.options());
        engine->addPluginListener (&recorder);
    }
    // The listener is detached before the engine is destroyed, mirroring SetUp.
    void TearDown() override
    {
        engine->removePluginListener (&recorder);
        engine.reset();
    }

    // Builds a groove whose steady beats start at 0.3 s and repeat every 60/bpm s, interleaves its
    // two channels into stereo and writes a 16-bit WAV; 40 s at 44100 gives 1,764,000 frames and
    // 3,528,000 samples. The groove is moved into out only when out is given, so its beat times
    // can be checked afterwards.
    std::string grooveFile (const std::string& name, double bpm, double seconds, test::Groove* out = nullptr)
    {
        auto g = test::makeGroove (kRate, seconds, test::steadyBeats (bpm, 0.3, seconds), 1);
        std::vector<float> interleaved (g.left.size() * 2);
        for (size_t i = 0; i < g.left.size(); ++i)
        {
            interleaved[2 * i] = g.left[i];
            interleaved[2 * i + 1] = g.right[i];
        }
        const auto path = media.path() + "/" + name;
        test::writeWav (path, interleaved, 2, kRate, test::WavSampleType::int16);
        if (out != nullptr)
            *out = std::move (g);
        return path;
    }

    // True only when the engine starts the load and the loader then goes idle in time; a refused
    // load returns false at once without waiting.
    bool loadAndWait (const std::string& path)
    {
        return engine->loadTrack (0, juce::File (path)) == Engine::LoadOutcome::Started
               && engine->loader (0)->waitUntilIdle (kTimeoutMs);
    }

    // Folder in the engine's data folder where per-track analysis files are looked up and written.
    juce::File beatmarks() const { return juce::File (juce::String (engine->dataFolder().beatmarks())); }
    Deck& deck() { return *engine->deck (0); }

    TempDataRoot root;
    test::TempFolder media { "pt-analysis-media" };
    TempoRecorder recorder;
    std::unique_ptr<Engine> engine;
};

TEST_F (TrackAnalysisOnLoad, NewTrackGetsGridTempoDownbeatAndGainThenItsAnalysisFile)
{
    test::Groove groove;
    const auto path = grooveFile ("groove.wav", 124.0, 40.0, &groove);
    // Makes sure no analysis file exists beforehand, so every value checked below has to come from
    // the loader's own analysis.
    ASSERT_FALSE (analysisFileFor (beatmarks(), juce::String (path)).existsAsFile());
    ASSERT_TRUE (loadAndWait (path));

    // The 0.011 tolerance lets a tempo that has been rounded to two decimals pass for 124.
    EXPECT_NEAR (deck().tempo.load(), 124.0, 0.011);
    EXPECT_DOUBLE_EQ (deck().analysedTempo.load(), deck().tempo.load());
    // Two decimals exactly.
    EXPECT_NEAR (deck().tempo.load() * 100.0, std::round (deck().tempo.load() * 100.0), 1e-6);

    const auto grid = deck().beatGrid.current();
    ASSERT_NE (grid, nullptr);
    EXPECT_EQ (deck().gridPointCount.load(), grid->count());
    // 40 s at 124 BPM holds about 82 beats, so more than 70 allows a few to be missing at the
    // ends.
    EXPECT_GT (grid->count(), 70);
    EXPECT_EQ (deck().gridMode.load(), 0);
    for (const auto& b : grid->markers)
    {
        const double t = b.position / double (kRate);
        // Only markers between 3 s and 38 s are compared with the groove's beats.
        if (t < 3.0 || t > 38.0)
            continue;
        // k is the nearest beat number; for t = 9.98, (9.68 × 124 / 60) rounds to 20, so the
        // expected time is 0.3 + 20 × 0.48387 = 9.977 s, within 15 ms.
        const double k = std::round ((t - 0.3) * 124.0 / 60.0);
        EXPECT_NEAR (t, 0.3 + k * 60.0 / 124.0, 0.015);
    }

    // The downbeat is a beat of the list and a bar start of the groove (bars start at
    // beat 1 of its beat times).
    const int down = deck().downbeatIndex.load();
    ASSERT_GE (down, 0);
    ASSERT_LT (down, grid->count());
    EXPECT_EQ (deck().downbeatPosition.load(), grid->markers[size_t (down)].position);
    // Distance from the groove's second beat to the downbeat, counted in 4-beat bars of 1.935 s
    // each; this has to be a whole number, give or take 0.05 bar.
    const double bars = (deck().downbeatPosition.load() / double (kRate) - groove.beatTimes[1]) / (4.0 * 60.0 / 124.0);
    EXPECT_NEAR (bars, std::round (bars), 0.05);

    // Gain has to be changed from 1.0, and it has to stay between 0.12 and 32.
    EXPECT_NE (deck().trackGain.load(), 1.0);
    EXPECT_GT (deck().trackGain.load(), 0.12);
    EXPECT_LT (deck().trackGain.load(), 32.0);

    {
        std::lock_guard<std::mutex> g (recorder.lock);
        // The analysis has to have announced a deck tempo, and the last one announced has to match
        // 124.
        ASSERT_FALSE (recorder.deckTempos.empty());
        EXPECT_NEAR (recorder.deckTempos.back().second, 124.0, 0.011);
    }

    // The file written after the analysis has to hold what the deck received: tempo, beat count,
    // downbeat index and autogain.
    const auto read = readAnalysisFile (analysisFileFor (beatmarks(), juce::String (path)));
    ASSERT_TRUE (read.has_value());
    EXPECT_DOUBLE_EQ (read->analysis.tempoTracker, deck().tempo.load());
    EXPECT_EQ (read->analysis.numBeats, grid->count());
    EXPECT_EQ (read->analysis.downbeatId, down);
    ASSERT_TRUE (read->analysis.autogain.has_value());
    EXPECT_NEAR (*read->analysis.autogain, deck().trackGain.load(), 1e-6);
}

TEST_F (TrackAnalysisOnLoad, TempoUnderTheMinimumSettingIsDoubled)
{
    const auto path = grooveFile ("slow.wav", 75.0, 40.0);
    ASSERT_TRUE (loadAndWait (path));
    // With the default minimum, 75 BPM is accepted as it is.
    EXPECT_NEAR (deck().tempo.load(), 75.0, 0.011);   // minimum "60": kept

    // Another file of the same music (loading writes the outgoing track's file again).
    const auto again = grooveFile ("slow-again.wav", 75.0, 40.0);
    // Threshold index 5 raises the minimum, so the same 75 BPM music is now reported at twice its
    // tempo.
    engine->live().bpmThresholdIndex = 5;              // minimum "160"
    ASSERT_TRUE (loadAndWait (again));
    EXPECT_NEAR (deck().tempo.load(), 150.0, 0.011);
    const auto grid = deck().beatGrid.current();
    ASSERT_NE (grid, nullptr);
    // 40 s at 150 BPM is 100 beats; ±4 allows for the edges.
    EXPECT_NEAR (grid->count(), 40.0 * 150.0 / 60.0, 4.0);   // beats at the doubled tempo
}

TEST_F (TrackAnalysisOnLoad, TheDeckKnowsTheKeyFromItsOwnAnalysisOrTheFile)
{
    // A mono cadence in E minor is copied onto both channels, so the key comes only from the
    // loader's analysis.
    const auto mono = test::cadence (musicalkey::parse ("E minor"), 0.0, 1);
    std::vector<float> stereo (mono.size() * 2);
    for (size_t i = 0; i < mono.size(); ++i)
        stereo[2 * i] = stereo[2 * i + 1] = mono[i];
    const auto tonal = media.path() + "/tonal.wav";
    ASSERT_TRUE (test::writeWav (tonal, stereo, 2, kRate, test::WavSampleType::int16));
    ASSERT_TRUE (loadAndWait (tonal));
    EXPECT_EQ (musicalkey::toText (deck().trackKey.load()), "E minor");

    const auto known = grooveFile ("known-key.wav", 124.0, 10.0);
    BeatList beats;
    // Two markers 26727 frames apart, which is one beat at 99 BPM (60 / 99 × 44100 ≈ 26727).
    beats.markers = { { 100, 99.0 }, { 26827, 99.0 } };
    // Writes an analysis file for the new track with tempo 99, gain 0.5 and key 5; loading it has
    // to take the key from the file.
    ASSERT_TRUE (writeBatchForm (beatmarks(), juce::String (known), 2, 1, 26827, &beats, 0.5f, 99.0, 5));
    ASSERT_TRUE (loadAndWait (known));
    EXPECT_EQ (deck().trackKey.load(), 5) << "the analysis file's key";
    // Loading wrote the outgoing track's file: its key went with it.
    const auto read = readAnalysisFile (analysisFileFor (beatmarks(), juce::String (tonal)));
    ASSERT_TRUE (read.has_value());
    EXPECT_EQ (read->analysis.detectedKey, musicalkey::parse ("E minor"));

    const auto keyless = grooveFile ("keyless.wav", 124.0, 10.0);
    // The same file written without a key argument has to leave the deck with no key (-1) rather
    // than the previous track's 5.
    ASSERT_TRUE (writeBatchForm (beatmarks(), juce::String (keyless), 2, 1, 26827, &beats, 0.5f, 99.0));
    ASSERT_TRUE (loadAndWait (keyless));
    EXPECT_EQ (deck().trackKey.load(), -1) << "an older file has none; nothing is left over";
}

TEST_F (TrackAnalysisOnLoad, KeyNotationIsKeptBetweenRunsAndAForeignFileIsLeftAlone)
{
    EXPECT_EQ (engine->keyNotation(), musicalkey::Notation::standard);
    // Changing the notation writes it to a file in the data folder.
    engine->setKeyNotation (musicalkey::Notation::openKey);
    const auto file = KeyNotationFile::fileIn (engine->dataFolder());
    ASSERT_TRUE (file.existsAsFile());
    // A fresh engine is built on the same data root, with the listener moved over to it, to show
    // that the notation is read back from that file.
    engine->removePluginListener (&recorder);
    engine = std::make_unique<Engine> (root.options());
    engine->addPluginListener (&recorder);
    EXPECT_EQ (engine->keyNotation(), musicalkey::Notation::openKey);

    // Once the file holds text that is not XML, a new setting applies for this run but does not
    // overwrite the file.
    ASSERT_TRUE (file.replaceWithText ("not xml at all"));
    engine->setKeyNotation (musicalkey::Notation::wheel);
    EXPECT_EQ (engine->keyNotation(), musicalkey::Notation::wheel) << "in force for this run";
    EXPECT_EQ (file.loadFileAsString(), "not xml at all") << "never written over";
}

TEST_F (TrackAnalysisOnLoad, AnExistingAnalysisFileIsUsedInstead)
{
    const auto path = grooveFile ("known.wav", 124.0, 10.0);
    BeatList beats;
    beats.markers = { { 100, 99.0 }, { 26827, 99.0 } };
    ASSERT_TRUE (beatmarks().createDirectory());
    // Stored values: tempo 99, two grid points and gain 0.5, which the deck has to adopt instead
    // of analysing.
    ASSERT_TRUE (writeBatchForm (beatmarks(), juce::String (path), 2, 1, 26827, &beats, 0.5f, 99.0));
    ASSERT_TRUE (loadAndWait (path));
    EXPECT_DOUBLE_EQ (deck().tempo.load(), 99.0);
    EXPECT_EQ (deck().gridPointCount.load(), 2);
    EXPECT_DOUBLE_EQ (deck().trackGain.load(), 0.5);
    std::lock_guard<std::mutex> g (recorder.lock);
    // No deck tempo callback was made, because no analysis ran.
    EXPECT_TRUE (recorder.deckTempos.empty());
}

TEST_F (TrackAnalysisOnLoad, RescanFollowsTheTappedTempo)
{
    const auto path = grooveFile ("rescan.wav", 128.0, 40.0);
    ASSERT_TRUE (loadAndWait (path));
    ASSERT_NEAR (deck().tempo.load(), 128.0, 0.011);

    // The user taps roughly half the tempo, then rescans.
    deck().tempo = 63.0;
    // Deck 4 is out of range and deck 1 holds no track; neither call may disturb deck 0's rescan.
    engine->rescanTempo (4);   // no such deck
    engine->rescanTempo (1);   // an empty slot
    engine->rescanTempo (0);
    juce::Thread::sleep (1);
    ASSERT_TRUE (engine->loader (0)->analysisThread().waitUntilIdle (kTimeoutMs));
    // Steered by the 63 BPM the user set, the rescan settles on 64, half of the file's 128,
    // instead of going back to 128.
    EXPECT_NEAR (deck().tempo.load(), 64.0, 0.011);
    EXPECT_DOUBLE_EQ (deck().analysedTempo.load(), deck().tempo.load());

    std::lock_guard<std::mutex> g (recorder.lock);
    ASSERT_FALSE (recorder.trackTempos.empty());
    // The rescan is reported as a track tempo for the loaded file's path.
    EXPECT_EQ (recorder.trackTempos.back().first, juce::String (path));
    EXPECT_NEAR (recorder.trackTempos.back().second, 64.0f, 0.011f);
}

} // namespace
} // namespace pt
