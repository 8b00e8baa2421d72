#include "library/FileStreamPlayer.h"
#include "tests/support/AudioFixtures.h"
#include "tests/support/BuiltDecoder.h"
#include "tests/support/TempFolder.h"

#include <gtest/gtest.h>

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
