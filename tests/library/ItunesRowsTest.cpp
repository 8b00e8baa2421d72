// The rows of the iTunes lists are iTunes tracks, numbered by iTunes, and the library's own
// songs are numbered by the library: the same number names two songs. Every action on an
// iTunes row must act on that row's own song, and the browser must never show one table's
// record in the other's row.

#include "library/ItunesLibraryReader.h"
#include "library/LibraryBrowser.h"
#include "library/RowSongs.h"
#include "library/SongSelection.h"
#include "tests/library/LibraryTestSupport.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fstream>

namespace pt::test
{
namespace
{

using testing::ElementsAre;

/** A library whose song 1 is "Library Song", and an iTunes library whose track 1 is another
    file (on disk) and whose track 2 is a file this machine does not have. */
struct Fixture
{
    TempLibrary lib;
    std::string itunesFile = lib.folder / "itunes.xml";
    std::string trackFile = lib.folder / "itunes track.mp3";
    int librarySong = lib.add ("/music/library song.mp3", "Library Song",
                               { { SongColumn::rating, "2" }, { SongColumn::playcount, "5" }, { SongColumn::lastplayed, "1600000000" },
                                 { SongColumn::comment, "mine" } });

    Fixture()
    {
        std::ofstream (trackFile) << "not really audio";
        std::ofstream (itunesFile) << R"(<?xml version="1.0" encoding="UTF-8"?>
<!DOCTYPE plist PUBLIC "-//Apple Computer//DTD PLIST 1.0//EN" "http://www.apple.com/DTDs/PropertyList-1.0.dtd">
<plist version="1.0"><dict><key>Tracks</key><dict>
<key>1</key><dict><key>Track ID</key><integer>1</integer><key>Name</key><string>iTunes Track</string>
<key>Play Count</key><integer>3</integer><key>Location</key><string>file://localhost)"
            << juce::URL::addEscapeChars (juce::String (trackFile), false).replace ("%2f", "/").replace ("%2F", "/")
            << R"(</string></dict>
<key>2</key><dict><key>Track ID</key><integer>2</integer><key>Name</key><string>Elsewhere</string>
<key>Location</key><string>file://localhost/Volumes/Gone/elsewhere.mp3</string></dict>
</dict></dict></plist>)";
        EXPECT_EQ (librarySong, 1);
        EXPECT_EQ (readItunesLibrary (*lib.manager, juce::File (juce::String (itunesFile))).tracks, 2);
    }

    SongRecord library (int id) { SongRecord r; lib.manager->readSong (id, r); return r; }
    int trackSongId() { return lib.manager->songId (juce::String (trackFile)); }
};

TEST (ItunesRows, TheRecordCacheKeepsTheTwoTablesApart)
{
    Fixture f;
    LibraryBrowser browser (*f.lib.manager);
    browser.showList ({ ListKind::Library });
    EXPECT_EQ (browser.record (0)[SongColumn::title], "Library Song");
    browser.showList ({ ListKind::ItunesLibrary });
    browser.setSort (5, false);   // by title, backwards: track 1 ("iTunes Track") first
    ASSERT_EQ (browser.row (0).songId, 1);
    EXPECT_EQ (browser.record (0)[SongColumn::title], "iTunes Track");
    browser.showList ({ ListKind::Library });
    EXPECT_EQ (browser.record (0)[SongColumn::title], "Library Song");
}

TEST (ItunesRows, ActionsOnAnItunesRowActOnThatRowsOwnSong)
{
    Fixture f;
    LibraryBrowser browser (*f.lib.manager);
    browser.showList ({ ListKind::ItunesLibrary });
    browser.setSort (5, true);   // by title: "Elsewhere", "iTunes Track"
    const auto track = browser.songOf (1);
    const auto elsewhere = browser.songOf (0);
    ASSERT_EQ (track.id, 1);
    ASSERT_TRUE (track.itunes);
    const auto untouched = f.library (f.librarySong);

    // Loading, revealing and dragging to a deck take the track's own file.
    EXPECT_EQ (rowsongs::fileOf (browser, track).getFullPathName(), juce::String (f.trackFile));
    const auto drag = rowsongs::dragDescription (browser, { 1 });
    ASSERT_TRUE (drag.isArray()) << "iTunes rows drag out as their files";
    EXPECT_EQ (drag[0].toString(), juce::String (f.trackFile));
    EXPECT_EQ (f.trackSongId(), library::kNotFound) << "nothing is imported just to look";

    // A rating goes to the track's song, imported for it, and shows in the row.
    EXPECT_EQ (rowsongs::rate (browser, track, 5, {}), 0);
    const int song = f.trackSongId();
    ASSERT_GT (song, 0);
    ASSERT_NE (song, f.librarySong);
    EXPECT_EQ (f.library (song)[SongColumn::rating], "5");
    EXPECT_EQ (browser.record (1)[SongColumn::rating], "5");

    EXPECT_EQ (rowsongs::editField (browser, track, 15, "edited through iTunes", {}), 0);   // comment
    EXPECT_EQ (f.library (song)[SongColumn::comment], "edited through iTunes");
    EXPECT_EQ (browser.record (1)[SongColumn::comment], "edited through iTunes");

    EXPECT_EQ (rowsongs::resetPlayed (browser, { track }, true, {}), 0);
    EXPECT_EQ (browser.record (1)[SongColumn::playcount], "0");

    EXPECT_EQ (rowsongs::reloadTags (browser, { track }, {}), 1);
    EXPECT_THAT (rowsongs::librarySongs (browser, { track, elsewhere }, {}), ElementsAre (song))
        << "analysis and playlists get the library song; a file not on this machine has none";

    // The library's song that shares the track's number was never touched.
    EXPECT_EQ (f.library (f.librarySong).values, untouched.values);
    EXPECT_EQ (f.lib.manager->songCount(), 2);

    // A track whose file is elsewhere changes nothing.
    EXPECT_EQ (rowsongs::rate (browser, elsewhere, 3, {}), library::kNotFound);
    EXPECT_EQ (f.lib.manager->songCount(), 2);
}

TEST (ItunesRows, LibraryRowsKeepTheirSongIds)
{
    Fixture f;
    LibraryBrowser browser (*f.lib.manager);
    browser.showList ({ ListKind::Library });
    const auto song = browser.songOf (0);
    EXPECT_FALSE (song.itunes);
    EXPECT_THAT (parseSongSelection (rowsongs::dragDescription (browser, { 0 }).toString()), ElementsAre (f.librarySong));
    EXPECT_EQ (rowsongs::rate (browser, song, 3, {}), 0);
    EXPECT_EQ (f.library (f.librarySong)[SongColumn::rating], "3");
    EXPECT_EQ (f.lib.manager->songCount(), 1);
}

} // namespace
} // namespace pt::test
