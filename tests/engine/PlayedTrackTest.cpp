// A track counts as played in the library once a deck has played it for long enough: not
// at load, not while it sits paused, once per load, and again after it is loaded anew.

#include "engine/CommandSet.h"
#include "engine/CommandTable.h"
#include "engine/DeckLoader.h"
#include "engine/Engine.h"
#include "engine/LibraryLink.h"
#include "library/SongManager.h"
#include "tests/engine/TempDataRoot.h"
#include "tests/support/AudioFixtures.h"
#include "tests/support/TempFolder.h"

#include <gtest/gtest.h>

#include <vector>

namespace pt
{
namespace
{

void render (Engine& engine, double seconds)
{
    std::vector<float> left (512), right (512);
    float* channels[2] = { left.data(), right.data() };
    for (int done = 0; done < int (seconds * 44100.0); done += 512)
        engine.processBlock (channels, 2, 512, 44100.0, HostPosition::none());
}

struct Plays
{
    int count;
    bool hasLastPlayed;
};

Plays playsOf (SongManager& library, int id)
{
    SongRecord r;
    EXPECT_EQ (library.readSong (id, r), 0);
    return { r[SongColumn::playcount].getIntValue(), r[SongColumn::lastplayed].getLargeIntValue() > 0 };
}

TEST (PlayedTrack, CountsOncePerLoadAfterHalfOfAShortTrackHasPlayed)
{
    test::TempFolder media { "pt-played-media" };
    TempDataRoot root;
    const auto wav = media / "short.wav";   // 4 s: counts after 2 s of play
    ASSERT_FALSE (test::writeTestWav (wav, 44100 * 4, 2, 44100, test::WavSampleType::int16).empty());

    SongManager library (juce::File (media.path()).getChildFile ("library.sqlite"));
    ASSERT_TRUE (library.isOpen());
    SongRecord song;
    song[SongColumn::filename] = juce::String (wav);
    song[SongColumn::title] = "short";
    int id = -1;
    ASSERT_EQ (library.addSong (song, &id), 0);

    Engine engine (root.options());
    LibraryLink link (engine, library, 0);   // polled by hand below
    const auto load = [&]
    {
        ASSERT_EQ (engine.loadTrack (0, juce::File (wav)), Engine::LoadOutcome::Started);
        ASSERT_TRUE (engine.loader (0)->waitUntilIdle (600000));
        link.playedTracks().poll();
    };
    load();

    render (engine, 3.0);   // loaded but paused: not a play
    link.playedTracks().poll();
    EXPECT_EQ (playsOf (library, id).count, 0);
    EXPECT_FALSE (playsOf (library, id).hasLastPlayed);

    const auto play = [&]
    {
        if (engine.deck (0)->playing.load() == 0)
            engine.commands().set (CommandTable::indexOfName ("Play/Pause A"), 1.0f);
        ASSERT_NE (engine.deck (0)->playing.load(), 0);
    };
    play();
    render (engine, 1.0);
    link.playedTracks().poll();
    EXPECT_EQ (playsOf (library, id).count, 0) << "one second of a four-second track is not a play";

    render (engine, 1.2);
    link.playedTracks().poll();
    EXPECT_EQ (playsOf (library, id).count, 1);
    EXPECT_TRUE (playsOf (library, id).hasLastPlayed);

    render (engine, 1.0);
    link.playedTracks().poll();
    EXPECT_EQ (playsOf (library, id).count, 1) << "a load counts once";

    load();   // the same file again is a new play once it has played long enough
    play();
    render (engine, 2.2);
    link.playedTracks().poll();
    EXPECT_EQ (playsOf (library, id).count, 2);
}

} // namespace
} // namespace pt
