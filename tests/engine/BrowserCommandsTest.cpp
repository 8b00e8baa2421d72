// The browser's commands through the command set: the MIDI mapping, scripts and host
// automation scroll the library list and the folders, preview and load the selected song
// or file into the deck, with no window open.

#include "deck/Deck.h"
#include "engine/CommandTable.h"
#include "engine/DeckLoader.h"
#include "engine/Engine.h"
#include "engine/LibraryBrowserCommands.h"
#include "tests/engine/TempDataRoot.h"
#include "tests/support/AudioFixtures.h"
#include "tests/support/TempFolder.h"

#include <gtest/gtest.h>

namespace pt
{
namespace
{

struct BrowserRig
{
    test::TempFolder media { "pt-browser-media" };
    TempDataRoot root;
    SongManager library { juce::File (media.path()).getChildFile ("library.sqlite") };
    std::vector<juce::File> tracks;
    Engine engine { root.options() };
    std::unique_ptr<LibraryBrowser> browser;
    FolderBrowser folders { juce::File (media.path()) };
    std::unique_ptr<LibraryBrowserCommands> commands;

    BrowserRig()
    {
        // Three short songs by artists A, B, C (the library's default sort).
        for (const char* name : { "a", "b", "c" })
        {
            const auto path = media / (std::string (name) + ".wav");
            test::writeTestWav (path, 44100, 2, 44100, test::WavSampleType::int16);
            SongRecord song;
            song[SongColumn::filename] = juce::String (path);
            song[SongColumn::artist] = juce::String (name).toUpperCase();
            library.addSong (song);
            tracks.emplace_back (juce::String (path));
        }
        browser = std::make_unique<LibraryBrowser> (library);
        folders.setFolder (juce::File (media.path()));
        commands = std::make_unique<LibraryBrowserCommands> (engine, *browser, folders);
    }

    void set (const char* name, float value = 1.0f)
    {
        const int index = CommandTable::indexOfName (name);
        ASSERT_GT (index, 0) << name;
        engine.commands().set (index, value);
    }

    juce::String loadedPath()
    {
        engine.loader (0)->waitUntilIdle (600000);
        return juce::String (engine.deck (0)->trackInfo().path);
    }
};

TEST (BrowserCommands, MoveTheSelectionAndLoadTheSelectedSong)
{
    BrowserRig rig;
    rig.browser->setPageRows (2);
    ASSERT_EQ (rig.browser->selectedRow(), 0);

    struct Step { const char* command; float value; int row; };
    const Step steps[] = {
        { "Playlist Down", 1.0f, 1 },
        { "Playlist Down", 0.0f, 1 },        // a button released does nothing
        { "Playlist Select", 70.0f, 2 },     // stepper forward = down
        { "Playlist Select", 70.0f, 2 },     // the last row stays
        { "Playlist Select", 10.0f, 1 },     // back = up
        { "Playlist Page Up", 1.0f, 0 },
        { "Playlist Page Down", 1.0f, 2 },
        { "Playlist Up", 1.0f, 1 },
    };
    for (const auto& s : steps)
    {
        rig.set (s.command, s.value);
        EXPECT_EQ (rig.browser->selectedRow(), s.row) << s.command << " " << s.value;
    }

    rig.set ("Playlist Load A");
    EXPECT_EQ (rig.loadedPath(), rig.tracks[1].getFullPathName());
    EXPECT_GT (rig.engine.deck (0)->frames(), 0);

    rig.set ("Playlist Load B");   // no deck B in an instance: nothing changes
    EXPECT_EQ (rig.loadedPath(), rig.tracks[1].getFullPathName());

    rig.commands.reset();          // no browser: the commands do nothing
    rig.set ("Playlist Down");
    EXPECT_EQ (rig.browser->selectedRow(), 1);
}

TEST (BrowserCommands, FileBrowserWalksFoldersAndLoadsAndPreviews)
{
    BrowserRig rig;
    juce::File (rig.media.path()).getChildFile ("crate").createDirectory();
    rig.folders.setFolder (juce::File (rig.media.path()));
    // Entries: crate/, a.wav, b.wav, c.wav (library.sqlite is not a track).
    ASSERT_EQ (rig.folders.entries().size(), 4);

    rig.set ("File Browser Load A");   // a folder is selected: nothing to load
    EXPECT_EQ (rig.loadedPath(), "");
    rig.set ("File Browser Select", 70.0f);
    rig.set ("File Browser Down");
    rig.set ("File Browser Load A");
    EXPECT_EQ (rig.loadedPath(), rig.tracks[1].getFullPathName());

    rig.set ("File Browser Preview");
    EXPECT_TRUE (rig.engine.preview().isPlaying());
    EXPECT_EQ (rig.engine.preview().loadedFile(), rig.tracks[1]);
    rig.set ("Preview Play/Pause");
    EXPECT_FALSE (rig.engine.preview().isPlaying());
    rig.set ("Preview Play/Pause");
    EXPECT_TRUE (rig.engine.preview().isPlaying());
    rig.set ("Playlist Preview");   // the library's selected song replaces it
    EXPECT_EQ (rig.engine.preview().loadedFile(), rig.tracks[0]);

    rig.set ("Directory Enter");    // into crate, the only sub-folder
    EXPECT_EQ (rig.folders.folder().getFileName(), "crate");
    rig.set ("Directory Exit");
    EXPECT_EQ (rig.folders.folder(), juce::File (rig.media.path()));
}

float renderPeak (Engine& engine, int blocks)
{
    std::vector<float> left (512), right (512);
    float* channels[2] = { left.data(), right.data() };
    float peak = 0.0f;
    for (int b = 0; b < blocks; ++b)
    {
        engine.processBlock (channels, 2, 512, 44100.0, HostPosition::none());
        for (int i = 0; i < 512; ++i)
            peak = std::max ({ peak, std::abs (left[size_t (i)]), std::abs (right[size_t (i)]) });
    }
    return peak;
}

TEST (BrowserCommands, ThePreviewIsHeardOnlyWhileTheDeckDoesNotPlay)
{
    BrowserRig rig;
    // A silent track on the deck: whatever is heard while it plays is the preview.
    const auto silent = rig.media / "silent.wav";
    ASSERT_TRUE (test::writeWav (silent, std::vector<float> (44100 * 2 * 4, 0.0f), 2, 44100, test::WavSampleType::int16));
    ASSERT_EQ (rig.engine.loadTrack (0, juce::File (silent)), Engine::LoadOutcome::Started);
    rig.loadedPath();
    EXPECT_LT (renderPeak (rig.engine, 20), 1e-6f);

    rig.set ("Playlist Preview");
    ASSERT_TRUE (rig.engine.preview().isPlaying());
    juce::Thread::sleep (300);   // the read-ahead thread fills its buffer
    EXPECT_GT (renderPeak (rig.engine, 20), 0.1f) << "the preview plays on the output";

    rig.set ("Play/Pause A");
    ASSERT_NE (rig.engine.deck (0)->playing.load(), 0);
    EXPECT_LT (renderPeak (rig.engine, 20), 1e-6f) << "never over the playing deck (only the anti-denormal floor)";
    rig.set ("Play/Pause A");
    rig.set ("Preview Play/Pause");
    EXPECT_LT (renderPeak (rig.engine, 20), 1e-6f) << "a paused preview is silent";
}

} // namespace
} // namespace pt
