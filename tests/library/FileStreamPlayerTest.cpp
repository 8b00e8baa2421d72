#include "library/FileStreamPlayer.h"
#include "tests/support/AudioFixtures.h"
#include "tests/support/BuiltDecoder.h"
#include "tests/support/TempFolder.h"

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <thread>

namespace pt
{
namespace
{

float pullPeak (FileStreamPlayer& player, int blocks)
{
    juce::AudioBuffer<float> buffer (2, 512);
    float peak = 0.0f;
    for (int i = 0; i < blocks; ++i)
    {
        buffer.clear();
        player.getNextAudioBlock (juce::AudioSourceChannelInfo (buffer));
        peak = std::max (peak, buffer.getMagnitude (0, 512));
        juce::Thread::sleep (1); // let the read-ahead thread keep up, as real time would
    }
    return peak;
}

TEST (FileStreamPlayer, PlaysAFileFromDiskAndStops)
{
    test::TempFolder folder ("pt-preview");
    const auto path = folder / "preview.wav";
    ASSERT_FALSE (test::writeTestWav (path, 44100 * 2, 2, 44100, test::WavSampleType::int16).empty());

    FileStreamPlayer player;
    player.prepareToPlay (512, 44100.0);
    ASSERT_TRUE (player.load (juce::File (path)));
    EXPECT_NEAR (player.lengthInSeconds(), 2.0, 1e-6);

    EXPECT_EQ (pullPeak (player, 20), 0.0f); // loaded, not playing: silence
    player.play();
    EXPECT_TRUE (player.isPlaying());
    EXPECT_GT (pullPeak (player, 60), 0.1f);
    EXPECT_GT (player.positionInSeconds(), 0.0);

    player.stop();
    EXPECT_FALSE (player.isPlaying());
    pullPeak (player, 2); // the transport fades the stop out over its next block
    EXPECT_EQ (pullPeak (player, 20), 0.0f);
    player.releaseResources();
}

TEST (FileStreamPlayer, StopAndUnloadDoNotWaitForAnAudioCallbackAndStopKeepsThePlace)
{
    // A host that is idle or closing sends no block; a stop must not sit out the
    // transport's one-second wait for one (it held up every other host write and each
    // close of a deck that had previewed).
    test::TempFolder folder ("pt-preview");
    const auto path = folder / "preview.wav";
    ASSERT_FALSE (test::writeTestWav (path, 44100 * 4, 2, 44100, test::WavSampleType::int16).empty());

    FileStreamPlayer player;
    player.prepareToPlay (512, 44100.0);
    ASSERT_TRUE (player.load (juce::File (path)));
    player.play();
    ASSERT_GT (pullPeak (player, 40), 0.1f);
    const double before = player.positionInSeconds();

    const auto t0 = juce::Time::getMillisecondCounterHiRes();
    player.stop();   // no callback follows
    const auto stopMs = juce::Time::getMillisecondCounterHiRes() - t0;
    EXPECT_FALSE (player.isPlaying());
    EXPECT_LT (stopMs, 500.0) << "stop waited for a block that never came";
    EXPECT_NEAR (player.positionInSeconds(), before, 0.02) << "stop keeps the place";
    pullPeak (player, 1);   // the transport fades the stop out over its next block
    EXPECT_EQ (pullPeak (player, 5), 0.0f);

    player.play();
    EXPECT_GT (pullPeak (player, 20), 0.1f) << "play resumes";
    EXPECT_GT (player.positionInSeconds(), before);

    const auto t1 = juce::Time::getMillisecondCounterHiRes();
    player.unload();
    EXPECT_LT (juce::Time::getMillisecondCounterHiRes() - t1, 500.0) << "unload waited for a block";
    EXPECT_FALSE (player.isLoaded());
}

TEST (FileStreamPlayer, PlaysTheKindsJuceCannotReadThroughTheDecoderLibrary)
{
    test::TempFolder folder ("pt-preview");
    const auto wav = folder / "source.wav";
    const auto signal = test::writeTestWav (wav, 44100, 2, 44100, test::WavSampleType::int16);
    ASSERT_FALSE (signal.empty());

    for (const auto& [name, args] : std::vector<std::pair<std::string, std::vector<std::string>>> {
             { "preview.mp3", { "-c:a", "libmp3lame" } }, { "preview.m4a", { "-c:a", "aac" } }, { "preview.wma", { "-c:a", "wmav2" } } })
    {
        SCOPED_TRACE (name);
        const auto path = folder / name;
        ASSERT_TRUE (test::convertWithFfmpeg (wav, path, args));

        FileStreamPlayer player;
        player.prepareToPlay (512, 44100.0);
        ASSERT_TRUE (player.load (juce::File (path)));
        EXPECT_NEAR (player.lengthInSeconds(), 1.0, 0.05);
        player.play();
        EXPECT_GT (pullPeak (player, 40), 0.1f);
        player.stop();
        player.releaseResources();
    }
}

TEST (FileStreamPlayer, TellsTheEndOfTheFileOnItsOwnThreadNeverTheAudioThread)
{
    test::TempFolder folder ("pt-preview");
    const auto path = folder / "short.wav";
    ASSERT_FALSE (test::writeTestWav (path, 44100 / 4, 2, 44100, test::WavSampleType::int16).empty());

    FileStreamPlayer player;
    player.prepareToPlay (512, 44100.0);
    std::mutex m;
    std::vector<std::thread::id> callers;
    const auto ends = [&] { const std::lock_guard<std::mutex> g (m); return callers; };
    player.setEndListener ([&] { const std::lock_guard<std::mutex> g (m); callers.push_back (std::this_thread::get_id()); });

    // This thread is the audio thread: it mixes until the file has run out, then waits
    // (generously, only to end a faulty run) for the notice.
    const auto playToTheEnd = [&] (size_t expected)
    {
        ASSERT_TRUE (player.load (juce::File (path)));
        player.play();
        std::vector<float> l (512), r (512);
        const auto deadline = juce::Time::getMillisecondCounter() + 20000;
        while (player.isPlaying() && juce::Time::getMillisecondCounter() < deadline)
        {
            player.mixInto (l.data(), r.data(), 512);
            juce::Thread::sleep (1);
        }
        ASSERT_FALSE (player.isPlaying());
        while (ends().size() < expected && juce::Time::getMillisecondCounter() < deadline)
            juce::Thread::sleep (5);
        ASSERT_EQ (ends().size(), expected);
        EXPECT_NE (ends().back(), std::this_thread::get_id());
    };
    playToTheEnd (1);

    // Stopped by hand or unloaded is no end of the file: the next end is the second notice.
    ASSERT_TRUE (player.load (juce::File (path)));
    player.play();
    std::vector<float> l (512), r (512);
    player.mixInto (l.data(), r.data(), 512);
    player.stop();
    player.unload();
    playToTheEnd (2);
}

TEST (FileStreamPlayer, RefusesWhatItCannotRead)
{
    test::TempFolder folder ("pt-preview");
    const auto text = folder / "notes.wav";
    juce::File (text).replaceWithText ("not audio at all");

    FileStreamPlayer player;
    EXPECT_FALSE (player.load (juce::File (text)));
    EXPECT_FALSE (player.load (juce::File (folder / "missing.wav")));
    EXPECT_FALSE (player.isLoaded());
    player.play(); // nothing loaded: nothing happens
    EXPECT_FALSE (player.isPlaying());
}

} // namespace
} // namespace pt
