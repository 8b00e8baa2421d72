// Loading tracks into deck A through the engine: every supported kind, the conversions,
// the load rules, cancelling, and playing while the rest of the track still decodes.

#include "analysis/TrackAnalysisFile.h"
#include "deck/Deck.h"
#include "deck/OverviewBuilder.h"
#include "engine/DeckLoader.h"
#include "engine/Engine.h"
#include "tests/engine/TempDataRoot.h"
#include "tests/support/AudioFixtures.h"
#include "tests/support/BuiltDecoder.h"
#include "tests/support/TempFolder.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <mutex>
#include <thread>
#include <random>
#include "engine/CommandTable.h"
#include "envelopes/FactoryGatewarp.h"

namespace pt
{
namespace
{
using test::TempFolder;
using test::WavSampleType;

// Tests loading tracks into deck 0 through the engine from start to finish. The fixture builds an
// Engine on a temporary data root and registers one Recorder as both its engine listener and its
// plugin listener. Tests write source files (often converted with ffmpeg), load them with
// loadTrack and wait for the loader to be idle. They then compare the deck's stored interleaved
// 16-bit stereo frames, overview bins, notices and load counters with what the source implies.
// alignedSnr scores lossy decodes after removing the encoder's delay. The last tests render
// through processBlock on a separate thread to cover playing while decoding, cancelling a load and
// commands from several threads. The load timeout is ten minutes (600000 ms).
constexpr int kLoadTimeoutMs = 600000;   // a 24-minute track is analysed too; slow under the thread sanitizer
// Exact notice text the tests look for when a load fails.
constexpr const char* kLoadError = "*** Load Error ***|File not found|or DRM protected";


// Gathers engine notices under a lock and counts load start and finish callbacks in atomics;
// noticeList hands back a copy taken under that lock.
struct Recorder : EngineListener, PTPluginListener
{
    void engineNotice (int, const juce::String& text) override { std::lock_guard<std::mutex> g (lock); notices.add (text); }
    void deckLoadingStarted (int) override  { ++started; }
    void deckLoadingFinished (int) override { ++finished; }

    juce::StringArray noticeList() { std::lock_guard<std::mutex> g (lock); return notices; }

    std::mutex lock;
    juce::StringArray notices;
    std::atomic<int> started { 0 }, finished { 0 };
};

class TrackLoading : public ::testing::Test
{
protected:
    void SetUp() override
    {
        engine = std::make_unique<Engine> (root.options());
        engine->addListener (&recorder);
        engine->addPluginListener (&recorder);
    }

    void TearDown() override
    {
        engine->removeListener (&recorder);
        engine->removePluginListener (&recorder);
        engine.reset();
    }

    Deck& deck() { return *engine->deck (0); }

    bool loadAndWait (const std::string& path)
    {
        if (engine->loadTrack (0, juce::File (path)) != Engine::LoadOutcome::Started)
            return false;
        return engine->loader (0)->waitUntilIdle (kLoadTimeoutMs);
    }

    // Copies one channel out of the deck's store, which is interleaved stereo (sample 2·i +
    // channel), so a mono source is checked on channel 0 and on channel 1.
    std::vector<std::int16_t> storedChannel (int channel)
    {
        std::vector<std::int16_t> out (size_t (deck().frames()));
        const auto* frames = deck().samples().frames();
        for (size_t i = 0; i < out.size(); ++i)
            out[i] = frames[2 * i + size_t (channel)];
        return out;
    }

    TempDataRoot root;
    TempFolder media { "pt-load-media" };
    Recorder recorder;
    std::unique_ptr<Engine> engine;
};

/** Signal-to-error ratio in dB of `decoded` against `source`, after finding the encoder's
    delay (a lag of up to 4096 frames either way) by cross-correlation. */
double alignedSnr (const std::vector<std::int16_t>& decoded, const std::vector<std::int16_t>& source, int* bestLagOut = nullptr)
{
    // Tries every lag from -4096 to +4096 frames and correlates every 4th source sample from frame
    // 8192 up to 20000 (or the source's length) with the decoded sample at that lag, skipping
    // indices outside the decoded data. The lag with the largest dot product wins; if the source
    // is 8192 frames or shorter, every dot is 0 and the first lag, -4096, is kept.
    const int maxLag = 4096;
    const size_t window = std::min<size_t> (source.size(), 20000);
    double best = -1e300;
    int bestLag = 0;
    for (int lag = -maxLag; lag <= maxLag; lag += 1)
    {
        double dot = 0.0;
        for (size_t i = 8192; i < window; i += 4)
        {
            const long j = long (i) + lag;
            if (j >= 0 && size_t (j) < decoded.size())
                dot += double (source[i]) * decoded[size_t (j)];
        }
        if (dot > best)
        {
            best = dot;
            bestLag = lag;
        }
    }
    if (bestLagOut != nullptr)
        *bestLagOut = bestLag;

    // The score skips 8192 frames at each end of the source. Signal energy is divided by error
    // energy, and the error is floored at 1e-9 so that an exact match still gives a finite value;
    // an error of 1/1000 of the signal gives 30 dB.
    double signal = 0.0, error = 0.0;
    for (size_t i = 8192; i + 8192 < source.size(); ++i)
    {
        const long j = long (i) + bestLag;
        if (j < 0 || size_t (j) >= decoded.size())
            continue;
        const double d = double (decoded[size_t (j)]) - source[i];
        signal += double (source[i]) * source[i];
        error += d * d;
    }
    return 10.0 * std::log10 (signal / std::max (error, 1e-9));
}

// One container and codec to test: ffmpeg arguments, whether the decode must be bit-exact, and the
// lowest SNR accepted for a lossy codec.
struct KindCase
{
    const char* name;
    const char* extension;
    std::vector<std::string> codecArgs;
    bool lossless;
    double minSnrDb;
};

TEST_F (TrackLoading, EveryKindDecodesIntoTheDeckMatchingItsSource)
{
    ASSERT_TRUE (test::ffmpegAvailable());

    // The wav row has no codec arguments, so the source WAV itself is loaded without conversion.
    const KindCase kinds[] = {
        { "wav",    ".wav",  {}, true, 0 },
        { "aiff",   ".aiff", { "-c:a", "pcm_s16be" }, true, 0 },
        { "flac",   ".flac", { "-c:a", "flac" }, true, 0 },
        { "alac",   ".m4a",  { "-c:a", "alac" }, true, 0 },
        { "mp3",    ".mp3",  { "-c:a", "libmp3lame", "-b:a", "192k" }, false, 15 },
        { "aac",    ".m4a",  { "-c:a", "aac", "-b:a", "192k" }, false, 15 },
        { "wma",    ".wma",  { "-c:a", "wmav2", "-b:a", "192k" }, false, 12 },
        { "vorbis", ".ogg",  { "-c:a", "libvorbis", "-q:a", "6" }, false, 12 },
        { "opus",   ".ogg",  { "-c:a", "libopus", "-b:a", "160k" }, false, 10 },
    };

    // 9 kinds × 2 channel counts × 2 rates, less opus at 44.1 kHz, gives 34 loads.
    for (const auto& kind : kinds)
        for (int channels : { 1, 2 })
            for (int rate : { 44100, 48000 })
            {
                if (std::string (kind.name) == "opus" && rate != 48000)
                    continue; // Opus always decodes at 48 kHz

                SCOPED_TRACE (std::string (kind.name) + " " + std::to_string (channels) + " ch " + std::to_string (rate));
                const auto base = media / (std::string ("src-") + kind.name + std::to_string (channels) + "-" + std::to_string (rate));
                const auto wav = base + ".wav";
                // Two seconds of test signal, returned as the float samples that were written.
                const auto signal = test::writeTestWav (wav, rate * 2, channels, rate, WavSampleType::int16);
                ASSERT_FALSE (signal.empty());

                auto path = wav;
                if (! kind.codecArgs.empty())
                {
                    path = base + "-" + kind.name + kind.extension;
                    ASSERT_TRUE (test::convertWithFfmpeg (wav, path, kind.codecArgs));
                }

                ASSERT_TRUE (loadAndWait (path));
                ASSERT_EQ (deck().loaded.load(), 1);
                EXPECT_EQ (deck().fileSampleRate.load(), double (rate));

                for (int ch = 0; ch < 2; ++ch)
                {
                    // The expected 16-bit values are rebuilt by quantising the float source in the
                    // same way the WAV writer did; for a mono source the index is i × 1 + 0.
                    std::vector<std::int16_t> source (size_t (rate * 2));
                    for (size_t i = 0; i < source.size(); ++i)
                        source[i] = std::int16_t (test::quantiseSample (signal[i * size_t (channels) + size_t (channels == 1 ? 0 : ch)],
                                                                        WavSampleType::int16));
                    const auto stored = storedChannel (ch);

                    if (kind.lossless)
                    {
                        // Lossless decodes must match the source sample for sample and in length.
                        ASSERT_EQ (stored.size(), source.size());
                        EXPECT_TRUE (stored == source) << "channel " << ch; // mono plays on both channels
                    }
                    else
                    {
                        // Lossy decodes may differ in length by up to 4096 frames of padding or
                        // delay, and must reach the kind's minimum SNR once aligned.
                        EXPECT_NEAR (double (stored.size()), double (source.size()), 4096.0);
                        EXPECT_GT (alignedSnr (stored, source), kind.minSnrDb) << "channel " << ch;
                    }
                }
            }
}

TEST_F (TrackLoading, OverviewIsCompleteWhenTheLoadFinishes)
{
    // The overview is built beside the decoder; when the load reports itself done, every
    // bin must hold what building it frame by frame from the stored track gives.
    const auto path = media / "overview.mp3";
    const auto wav = media / "overview.wav";
    // The 123 frames beyond 10 s leave a last, partial bin.
    ASSERT_FALSE (test::writeTestWav (wav, 44100 * 10 + 123, 2, 44100, WavSampleType::int16).empty());
    ASSERT_TRUE (test::convertWithFfmpeg (wav, path, { "-c:a", "libmp3lame", "-b:a", "128k" }));
    ASSERT_TRUE (loadAndWait (path));

    // The reference overview is built in one pass over all the stored frames.
    auto expected = std::make_unique<OverviewData>();
    OverviewBuilder builder (*expected);
    builder.addFrames (deck().samples().frames(), 0, deck().frames());

    const auto& actual = deck().overview();
    // Number of bins, rounded up so that the partial last bin counts.
    const int bins = (deck().frames() + OverviewData::kFramesPerBin - 1) / OverviewData::kFramesPerBin;
    ASSERT_GT (bins, 800);
    int differing = 0;
    // Two bins past the end are compared as well, so nothing may have been written beyond the
    // track.
    for (int b = 0; b < bins + 2; ++b)
    {
        const auto i = size_t (b);
        differing += actual.maximum[i].load() != expected->maximum[i].load()
                   || actual.minimum[i].load() != expected->minimum[i].load()
                   || actual.rms[i].load() != expected->rms[i].load()
                   || actual.low[i].load() != expected->low[i].load()
                   || actual.mid[i].load() != expected->mid[i].load()
                   || actual.high[i].load() != expected->high[i].load();
    }
    EXPECT_EQ (differing, 0);
    // Bin 100 must carry some band energy, so a silent overview on both sides cannot pass.
    EXPECT_GT (actual.low[100].load() + actual.mid[100].load() + actual.high[100].load(), 0);
}

TEST_F (TrackLoading, FloatPeaksAboveFullScaleAreClippedNotWrapped)
{
    const auto path = media / "hot.wav";
    test::TestSignalOptions hot;
    hot.peak = 1.6;
    // A float WAV peaking at 1.6, which is past full scale.
    const auto signal = test::writeTestWav (path, 44100, 2, 44100, WavSampleType::float32, hot);
    ASSERT_TRUE (loadAndWait (path));

    const auto left = storedChannel (0);
    ASSERT_EQ (left.size(), 44100u);
    int clippedHigh = 0, clippedLow = 0;
    for (size_t i = 0; i < left.size(); ++i)
    {
        const float x = signal[2 * i];
        // Samples at or past full scale are stored as ±32767; the negative side is not stored as
        // -32768.
        if (x >= 1.0f)  { EXPECT_EQ (left[i], 32767) << i;  ++clippedHigh; }
        if (x <= -1.0f) { EXPECT_EQ (left[i], -32767) << i; ++clippedLow; }
        // Samples between 0.99 and 1.0 in magnitude are left unchecked; below that, values must be
        // rounded from x × 32767.
        if (std::abs (x) < 0.99f)
            EXPECT_EQ (left[i], std::int16_t (std::lround (double (x) * 32767.0))) << i;
    }
    // More than 100 samples clipped on each side, so both clipping branches really run.
    EXPECT_GT (clippedHigh, 100);
    EXPECT_GT (clippedLow, 100);
}

TEST_F (TrackLoading, SixChannelFileEndsInTheLoadError)
{
    const auto path = media / "surround.wav";
    ASSERT_FALSE (test::writeTestWav (path, 20000, 6, 48000, WavSampleType::int16).empty());
    // The load starts and then fails, so loadAndWait still returns true.
    ASSERT_TRUE (loadAndWait (path));

    EXPECT_EQ (deck().frames(), 0);
    EXPECT_EQ (deck().loaded.load(), 0);
    // A rejected file leaves the deck empty and not loaded, sets loadCancel, posts the load error
    // notice and never counts as a finished load.
    EXPECT_EQ (deck().loadCancel.load(), 1);
    EXPECT_TRUE (recorder.noticeList().contains (kLoadError));
    EXPECT_EQ (recorder.finished.load(), 0);
}

TEST_F (TrackLoading, UndecodableFilesEndInTheLoadErrorAndIgnoredRequestsDoNothing)
{
    const auto garbage = media / "garbage.mp3";
    juce::File (garbage).replaceWithText (juce::String::repeatedString ("not audio ", 1000));
    // Text named .mp3 gets past the load checks and only fails when it is decoded.
    ASSERT_TRUE (loadAndWait (garbage));
    EXPECT_EQ (deck().frames(), 0);
    EXPECT_TRUE (recorder.noticeList().contains (kLoadError));

    // Missing files, unsupported kinds and absent decks are ignored without a message.
    const auto text = media / "notes.txt";
    juce::File (text).replaceWithText ("hello");
    recorder.notices.clear();
    // A missing file, a .txt file, a folder and deck 1 are all refused before a load starts, and
    // none of them posts a notice.
    EXPECT_EQ (engine->loadTrack (0, juce::File (media / "missing.mp3")), Engine::LoadOutcome::Ignored);
    EXPECT_EQ (engine->loadTrack (0, juce::File (text)), Engine::LoadOutcome::Ignored);
    EXPECT_EQ (engine->loadTrack (0, juce::File (media.path())), Engine::LoadOutcome::Ignored);
    EXPECT_EQ (engine->loadTrack (1, juce::File (garbage)), Engine::LoadOutcome::Ignored);
    EXPECT_TRUE (recorder.noticeList().isEmpty());
}

TEST_F (TrackLoading, TagsGiveTheTitleOrTheFileNameStandsIn)
{
    const auto wav = media / "My.Groove.wav";
    ASSERT_FALSE (test::writeTestWav (wav, 8000, 2, 44100, WavSampleType::int16).empty());
    ASSERT_TRUE (loadAndWait (wav));
    // With no title tag, the file name without its last extension stands in: "My.Groove.wav" gives
    // "My.Groove".
    EXPECT_EQ (deck().trackInfo().title, "My.Groove");
    EXPECT_EQ (deck().trackInfo().path, juce::File (wav).getFullPathName().toStdString());

    const auto tagged = media / "tagged.flac";
    ASSERT_TRUE (test::convertWithFfmpeg (wav, tagged, { "-c:a", "flac", "-metadata", "title=Deep Night", "-metadata", "artist=Someone" }));
    ASSERT_TRUE (loadAndWait (tagged));
    EXPECT_EQ (deck().trackInfo().title, "Deep Night");
    EXPECT_EQ (deck().trackInfo().artist, "Someone");
}

TEST_F (TrackLoading, LockedPlayingDeckRefusesAndAPlayingDeckIsStopped)
{
    const auto wav = media / "a.wav";
    ASSERT_FALSE (test::writeTestWav (wav, 44100, 2, 44100, WavSampleType::int16).empty());
    ASSERT_TRUE (loadAndWait (wav));

    // Command index 1 with value 1 starts deck A playing.
    engine->commands().set (1, 1.0f); // Play/Pause A
    ASSERT_EQ (deck().playing.load(), 1);

    engine->live().lockPlayingDeck = 1;
    // While the lock setting is on, a playing deck refuses the load, posts the locked message and
    // keeps playing.
    EXPECT_EQ (engine->loadTrack (0, juce::File (wav)), Engine::LoadOutcome::DeckLocked);
    EXPECT_TRUE (recorder.noticeList().contains (DeckLoader::kDeckLockedMessage));
    EXPECT_EQ (deck().playing.load(), 1);

    engine->live().lockPlayingDeck = 0;
    // With the lock off, the load goes ahead and stops the deck.
    EXPECT_TRUE (loadAndWait (wav));
    EXPECT_EQ (deck().playing.load(), 0);
}

TEST_F (TrackLoading, TrackLongerThanTwentyFourMinutesKeepsItsStartAndSaysSo)
{
    // 25 minutes of digital silence at 8 kHz, tiny as FLAC: the store keeps 24 minutes at
    // the track's own rate.
    const auto path = media / "long.flac";
    // ffmpeg writes 1500 s of mono silence at 8 kHz, which is 25 minutes.
    const std::string command = "ffmpeg -nostdin -y -loglevel error -f lavfi -i anullsrc=r=8000:cl=mono -t 1500 -c:a flac '" + path + "'";
    ASSERT_EQ (std::system (command.c_str()), 0);

    ASSERT_TRUE (loadAndWait (path));
    // 24 × 60 × 8000 = 11,520,000 frames: the limit is counted at the file's own rate.
    EXPECT_EQ (deck().frames(), 24 * 60 * 8000);
    EXPECT_EQ (deck().loaded.load(), 1);
    EXPECT_TRUE (recorder.noticeList().contains ("*** Track Too Long ***|Only the first 24 min|are loaded"))
        << recorder.noticeList().joinIntoString (" / ");

    // A track that fits says nothing.
    const auto fits = media / "fits.flac";
    const std::string shorter = "ffmpeg -nostdin -y -loglevel error -f lavfi -i anullsrc=r=8000:cl=mono -t 60 -c:a flac '" + fits + "'";
    ASSERT_EQ (std::system (shorter.c_str()), 0);
    recorder.notices.clear();
    ASSERT_TRUE (loadAndWait (fits));
    // 60 s at 8 kHz gives 480,000 frames, all of them kept.
    EXPECT_EQ (deck().frames(), 60 * 8000);
    EXPECT_TRUE (recorder.noticeList().isEmpty()) << recorder.noticeList().joinIntoString (" / ");
}

TEST_F (TrackLoading, HiResTrackIsNotCutAtTheFrameCountOfACdRateOne)
{
    // 5 min 40 s at 192 kHz: 65,280,000 frames, more than 24 minutes at 44.1 kHz hold.
    const auto path = media / "hires.flac";
    // 340 s × 192000 = 65,280,000 frames, more than the 63,504,000 that 24 minutes at 44.1 kHz
    // hold.
    const std::string command = "ffmpeg -nostdin -y -loglevel error -f lavfi -i anullsrc=r=192000:cl=stereo -t 340 -c:a flac '" + path + "'";
    ASSERT_EQ (std::system (command.c_str()), 0);
    // An analysis file is there already, so the load only decodes.
    const juce::File analysis = analysisFileFor (juce::File (juce::String (engine->dataFolder().beatmarks())),
                                                 juce::String (path));
    ASSERT_TRUE (analysis.replaceWithText ("<audioAnalysis version=\"2000\"><bpm><value tempo_tracker=\"120.0\"/></bpm>"
                                           "<beatgrid/></audioAnalysis>"));

    ASSERT_TRUE (loadAndWait (path));
    EXPECT_EQ (deck().fileSampleRate.load(), 192000.0);
    // Every frame is kept at 192 kHz, and no too-long notice is posted.
    EXPECT_EQ (deck().frames(), 340 * 192000);
    EXPECT_TRUE (recorder.noticeList().isEmpty()) << recorder.noticeList().joinIntoString (" / ");
}

TEST_F (TrackLoading, FirstPartNoticeComesOnceBeforeTheLoadEnds)
{
    // Counts first-part notices and records the deck's frame count and loaded flag at that moment;
    // at the finish it records how many first-part notices came before.
    struct FirstPart : DeckListener
    {
        void deckFirstPartDecoded (Deck& d) override
        {
            ++count;
            framesThen = d.frames();
            loadedThen = d.loaded.load();
        }
        void deckLoadingFinished (Deck&) override { finishedAfter = count.load(); }

        std::atomic<int> count { 0 }, finishedAfter { -1 }, loadedThen { -1 };
        std::atomic<std::int64_t> framesThen { 0 };
    } listener;

    auto& loader = engine->loader (0)->loaderThread();
    loader.addListener (&listener);
    const auto track = media / "minute.wav";
    ASSERT_FALSE (test::writeTestWav (track, 44100 * 60, 2, 44100, WavSampleType::int16).empty());
    const bool loaded = loadAndWait (track);
    // The listener is removed before the assert, so a failed load does not leave the loader
    // holding this local object.
    loader.removeListener (&listener);
    ASSERT_TRUE (loaded);

    EXPECT_EQ (listener.count.load(), 1);
    EXPECT_EQ (listener.finishedAfter.load(), 1);
    // The first part is announced while the deck still reports itself as not loaded.
    EXPECT_EQ (listener.loadedThen.load(), 0);
    EXPECT_GT (listener.framesThen.load(), 0);
    EXPECT_LE (listener.framesThen.load(), 1310720 + 8192) << "announced only after the first part was decoded";
    EXPECT_EQ (deck().frames(), 44100 * 60);

    // A track too short to pass the first-part total only hears that loading finished.
    listener.count = 0;
    loader.addListener (&listener);
    const auto shortTrack = media / "short.wav";
    // 3 s is 132,300 frames, too few for a first-part notice.
    ASSERT_FALSE (test::writeTestWav (shortTrack, 44100 * 3, 2, 44100, WavSampleType::int16).empty());
    ASSERT_TRUE (loadAndWait (shortTrack));
    loader.removeListener (&listener);
    EXPECT_EQ (listener.count.load(), 0);
}

TEST_F (TrackLoading, SecondLoadCancelsTheFirstAndPlaysWhileDecoding)
{
    // The slow mode pauses 1 ms per 8192 frames, so a three-minute track takes about a
    // second to load: long enough to play it, and to cancel it, while it decodes.
    engine->live().slowDecoder = 1;
    const auto first = media / "first.wav";
    const auto second = media / "second.wav";
    ASSERT_FALSE (test::writeTestWav (first, 44100 * 180, 2, 44100, WavSampleType::int16).empty());
    ASSERT_FALSE (test::writeTestWav (second, 44100 * 3, 2, 44100, WavSampleType::int16).empty());

    ASSERT_EQ (engine->loadTrack (0, juce::File (first)), Engine::LoadOutcome::Started);

    // Play as soon as the first frames are there (the load's reset stops the deck first).
    for (int i = 0; i < 5000 && deck().frames() == 0; ++i)
        std::this_thread::sleep_for (std::chrono::milliseconds (1));
    ASSERT_GT (deck().frames(), 0);
    engine->commands().set (1, 1.0f);

    // The host's audio thread renders all along.
    std::atomic<bool> stop { false };
    std::atomic<int> audibleBlocksWhileLoading { 0 };
    // Renders 512-frame blocks and counts those with a peak above 0.01 while the deck is still not
    // loaded and the loader is busy, which means sound is coming from the part already decoded.
    std::thread audio ([&]
    {
        std::vector<float> l (512), r (512);
        float* channels[2] = { l.data(), r.data() };
        HostPosition position;
        position.valid = true;
        while (! stop.load())
        {
            engine->processBlock (channels, 2, 512, 44100.0, position);
            float peak = 0.0f;
            for (float s : l)
                peak = std::max (peak, std::abs (s));
            if (peak > 0.01f && engine->deck (0)->loaded.load() == 0 && engine->loader (0)->loaderThread().isBusy())
                ++audibleBlocksWhileLoading;
            std::this_thread::sleep_for (std::chrono::microseconds (500));
        }
    });

    // Waits up to about 10 s for five audible blocks, or until the loader finishes first.
    for (int i = 0; i < 10000 && audibleBlocksWhileLoading.load() < 5 && engine->loader (0)->loaderThread().isBusy(); ++i)
        std::this_thread::sleep_for (std::chrono::milliseconds (1));
    EXPECT_GE (audibleBlocksWhileLoading.load(), 5) << "the deck did not play the decoded part";

    // A second request cancels the running load before it starts its own.
    ASSERT_EQ (engine->loadTrack (0, juce::File (second)), Engine::LoadOutcome::Started);
    ASSERT_TRUE (engine->loader (0)->waitUntilIdle (kLoadTimeoutMs));
    stop = true;
    audio.join();

    EXPECT_EQ (deck().trackInfo().path, juce::File (second).getFullPathName().toStdString());
    EXPECT_EQ (deck().frames(), 44100 * 3);
    EXPECT_EQ (deck().loaded.load(), 1);
    // Both requests report a start, but only the second reports a finish.
    EXPECT_EQ (recorder.started.load(), 2);
    EXPECT_EQ (recorder.finished.load(), 1); // only the second load finished
}

} // namespace
} // namespace pt

namespace pt
{
namespace
{

// Two control threads hammer the deck with transport and tempo commands while a third
// renders blocks like a host's audio thread and the track is loaded again and again.
// Under ThreadSanitizer this must report no race; everywhere it must not crash, and the
// deck's position must stay inside the track.
TEST_F (TrackLoading, CommandsFromTwoThreadsWhileRenderingAndLoadingStaySafe)
{
    // A 4 s stereo track (176,400 frames) that is loaded again three times during the run.
    const auto wav = media.path() + "/stress.wav";
    ASSERT_FALSE (test::writeTestWav (wav, 44100 * 4, 2, 44100, WavSampleType::int16).empty());
    ASSERT_TRUE (loadAndWait (wav));

    std::atomic<bool> stop { false };
    std::atomic<int> blocks { 0 };
    std::atomic<bool> outOfTrack { false };

    // Renders 256-frame blocks as a playing host at 124 BPM, moving the host time on by one block
    // each time and flagging any deck position below 0 or above 176,401.
    std::thread audio ([&]
    {
        std::vector<float> l (256), r (256);
        float* ch[2] = { l.data(), r.data() };
        HostPosition host;
        host.valid = true;
        host.isPlaying = true;
        host.tempo = 124.0;
        while (! stop.load())
        {
            engine->processBlock (ch, 2, 256, 44100.0, host);
            host.timeInSeconds += 256.0 / 44100.0;
            const double p = deck().position.load();
            if (p < 0.0 || p > 44100.0 * 4 + 1.0)
                outOfTrack = true;
            ++blocks;
        }
    });

    // Each thread has its own seeded generator, so its command sequence is the same on every run.
    // It sets a random command from its pool to a value between 0 and 1 in steps of 1/999, and one
    // time in seven sets it back to 0 straight away.
    auto commands = [&] (unsigned seed, const std::vector<int>& pool)
    {
        std::minstd_rand random (seed);
        while (! stop.load())
        {
            const int index = pool[random() % pool.size()];
            const float value = float (random() % 1000) / 999.0f;
            engine->commands().set (index, value, -0.01f, 0.1f);
            if (random() % 7 == 0)
                engine->commands().set (index, 0.0f);
        }
    };
    using namespace CommandIndex;
    // The two threads use separate pools: this one sends transport, cue and loop commands, and the
    // other sends tempo, sync, jog, pad, mixer and effect commands.
    std::thread first (commands, 1u, std::vector<int> { PlayPause, CueStutter, hotCueIndex (1, 0), hotCueIndex (2, 0),
                                                        Loop, Leap, LoopHalf, LoopDouble, LoopIn, LoopOut, Reloop, Seek });
    std::thread second (commands, 2u, std::vector<int> { Pitch, KeyLock, KeyTuning, Sync, SyncLock, PitchBendNudgePlus,
                                                         PitchBendNudgeMinus, Jog, JogScratchOn, LoopMoveForward,
                                                         LoopMoveBackward, StartPoint, Rewind, Downbeat, CuePlay,
                                                         gatewarpPadIndex (0, 1), gatewarpPadIndex (0, 2),
                                                         zezezevavIndex (1, 0), zezezevavOnIndex (1, 0), Volume,
                                                         EqLow, Filter, effectSelectIndex (1, 0), FxDryWet });

    const auto repeat = factoryGatewarpPad (factoryGatewarpPresets()[40].id);
    // Each of three rounds changes a pad 15 times, 10 ms apart and under the engine's lock, then
    // reloads the track and waits for the loader.
    for (int round = 0; round < 3; ++round)
    {
        for (int i = 0; i < 15; ++i)
        {
            std::this_thread::sleep_for (std::chrono::milliseconds (10));
            const juce::ScopedLock sl (engine->lock());
            // Alternates between pads 0 and 1, clearing the pad when i is a multiple of 3 and
            // setting the preset otherwise.
            engine->gatewarp (0)->setPad (i % 2, i % 3 == 0 ? GatewarpPad::empty() : *repeat);
        }
        engine->loadTrack (0, juce::File (wav));
        engine->loader (0)->waitUntilIdle (kLoadTimeoutMs);
    }
    // Rendering and commands run 150 ms longer after the last load before all three threads are
    // stopped.
    std::this_thread::sleep_for (std::chrono::milliseconds (150));
    stop = true;
    first.join();
    second.join();
    audio.join();

    EXPECT_GT (blocks.load(), 10);
    EXPECT_FALSE (outOfTrack.load());
}

} // namespace
} // namespace pt
