// The browser's model: lists shown with their own layouts, searched and sorted, the rows'
// cell texts, the selection the browser's commands move, the removal question, and that
// only the rows looked at are read.

#include "library/FolderBrowser.h"
#include "library/LibraryBrowser.h"
#include "library/PlaylistColumns.h"
#include "tests/library/HangGuard.h"
#include "tests/library/LibraryTestSupport.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <thread>

namespace pt::test
{
namespace
{

using testing::ElementsAre;

// Collects the song id of each shown row in display order, so a test can compare both which songs
// are listed and how they are sorted in one check.
std::vector<int> shownIds (LibraryBrowser& b)
{
    std::vector<int> ids;
    for (int i = 0; i < b.rowCount(); ++i)
        ids.push_back (b.row (i).songId);
    return ids;
}

TEST (PlaylistColumns, DefaultsAndLayoutTextsPerListKind)
{
    // Parsing the default text must give back the built-in layout, so these checks cover both the
    // default and the parser at once.
    const auto library = playlistcolumns::parseLayout (playlistcolumns::defaultLayout (ListKind::Library), ListKind::Library);
    EXPECT_EQ (library.sortedColumn, 1);
    EXPECT_TRUE (library.forwards);
    ASSERT_EQ (library.columns.size(), 25u);
    EXPECT_EQ (library.columns[0].id, 26);
    EXPECT_EQ (library.columns[1].id, 25);
    EXPECT_FALSE (library.columns[1].visible);   // the library has no order of its own
    EXPECT_EQ (library.columns[13].id, 12);
    EXPECT_EQ (library.columns[13].width, 81);

    const auto playlist = playlistcolumns::parseLayout (playlistcolumns::defaultLayout (ListKind::Playlist), ListKind::Playlist);
    EXPECT_EQ (playlist.sortedColumn, 25);
    EXPECT_TRUE (playlist.columns[1].visible);

    // A damaged or foreign text falls back to the default; a rating width is never taken.
    EXPECT_EQ (playlistcolumns::parseLayout ("<nonsense", ListKind::Automix).sortedColumn, 25);
    // The stored width 300 for column 12 is replaced by 81, the same width the default gives it.
    // Width 3 for column 5 comes back as 20. Column 99 is not a known column, so it is dropped.
    const auto odd = playlistcolumns::parseLayout (
        "<TABLELAYOUT sortedCol=\"17\" sortForwards=\"0\"><COLUMN id=\"12\" visible=\"1\" width=\"300\"/>"
        "<COLUMN id=\"5\" visible=\"0\" width=\"3\"/><COLUMN id=\"99\" visible=\"1\" width=\"50\"/></TABLELAYOUT>",
        ListKind::Library);
    EXPECT_EQ (odd.sortedColumn, 17);
    EXPECT_FALSE (odd.forwards);
    // The two known columns from the text come first in their stored order, and the 23 columns the
    // text left out follow them, for 25 in all.
    ASSERT_EQ (odd.columns.size(), 25u);   // unknown id dropped, missing ones appended
    EXPECT_EQ (odd.columns[0].id, 12);
    EXPECT_EQ (odd.columns[0].width, 81);
    EXPECT_EQ (odd.columns[1].id, 5);
    EXPECT_EQ (odd.columns[1].width, 20);
    EXPECT_FALSE (odd.columns[1].visible);
}

TEST (PlaylistColumns, KeysShowInTheChosenNotationAndOtherTextAsStored)
{
    using musicalkey::Notation;
    // A key stored in either notation is turned into the chosen one, as "2B" becoming "F# major"
    // shows. Text that is not a key, such as "moody", and an empty value both show exactly as
    // stored.
    const struct { const char* stored; Notation notation; const char* shown; } cases[] = {
        { "A minor", Notation::standard, "A minor" }, { "A minor", Notation::wheel, "8A" },
        { "A minor", Notation::openKey, "1m" },       { "2B", Notation::standard, "F# major" },
        { "Ebm", Notation::wheel, "2A" },             { "moody", Notation::wheel, "moody" },
        { "", Notation::openKey, "" },
    };
    for (const auto& c : cases)
    {
        SongRecord s;
        s[SongColumn::key] = c.stored;
        // Column 18 is the key column; the stored text is streamed on failure so the failing case
        // can be told apart.
        EXPECT_EQ (playlistcolumns::cellText (s, 18, c.notation), c.shown) << c.stored;
    }
}

TEST (PlaylistColumns, CellTexts)
{
    SongRecord s;
    s[SongColumn::filesize] = "1536";
    s[SongColumn::duration] = "95";
    s[SongColumn::bpm] = "0";
    s[SongColumn::filename] = "/music/Some Track.mp3";
    // juce::Time counts months from zero, so month 2 is March. The value is built in local time
    // and also shown in local time, so "12:07" holds in any time zone.
    const auto noon = juce::Time (2026, 2, 5, 12, 7).toMilliseconds() / 1000;   // 5 March 2026
    s[SongColumn::dateadded] = juce::String (noon);

    // 1536 bytes divided by 1024 is 1.5, shown with two decimals and a KB unit.
    EXPECT_EQ (playlistcolumns::cellText (s, 9), "1.50 KB");
    // 95 seconds is one minute and 35 seconds; below an hour there is no hour field.
    EXPECT_EQ (playlistcolumns::cellText (s, 11), "1:35");
    // A bpm of 0 still shows as a number with two decimals, not as an empty cell.
    EXPECT_EQ (playlistcolumns::cellText (s, 17), "0.00");
    EXPECT_EQ (playlistcolumns::cellText (s, 5), "Some Track");   // no title: the file's name
    EXPECT_EQ (playlistcolumns::cellText (s, 7), "5 March 2026 12:07");
    EXPECT_EQ (playlistcolumns::cellText (s, 8), "");               // never played
    s[SongColumn::duration] = "10800";
    s[SongColumn::bpm] = "127.456";
    // 10800 seconds is exactly three hours, so an hours field is added in front of zero-padded
    // minutes and seconds.
    EXPECT_EQ (playlistcolumns::cellText (s, 11), "3:00:00");
    // Bpm is rounded to two decimals: 127.456 becomes 127.46.
    EXPECT_EQ (playlistcolumns::cellText (s, 17), "127.46");
}

TEST (LibraryBrowser, SearchAndSortOfTheShownList)
{
    TempLibrary lib;
    const int lovely = lib.add ("/m/1.mp3", "Banana", { { SongColumn::comment, "LOVELY" }, { SongColumn::artist, "B" } });
    const int apple = lib.add ("/m/2.mp3", "apple", { { SongColumn::artist, "C" } });
    const int rock = lib.add ("/m/3.mp3", "rock'n'roll", { { SongColumn::artist, "A" } });
    LibraryBrowser browser (*lib.manager);

    // Artists A, B and C give rock, lovely, apple even though the songs were added in a different
    // order.
    EXPECT_THAT (shownIds (browser), ElementsAre (rock, lovely, apple));   // the library sorts by artist
    browser.setSort (5, true);
    EXPECT_THAT (shownIds (browser), ElementsAre (apple, lovely, rock));
    // The "All" field also searches the comment, and the match ignores case, so "love" finds
    // "LOVELY".
    browser.setSearch ("love", "All");
    EXPECT_THAT (shownIds (browser), ElementsAre (lovely));
    browser.setSearch ("love", "Title");
    // In the title field nothing matches "love", because "Banana" has the word only in its
    // comment.
    EXPECT_EQ (browser.rowCount(), 0);
    // With no rows left, the status reads "empty playlist" and the selection is cleared to -1.
    EXPECT_EQ (browser.statusText(), "empty playlist");
    EXPECT_EQ (browser.selectedRow(), -1);
    // An apostrophe in the search text matches literally and does not break the query.
    browser.setSearch ("rock'n'roll", "All");
    EXPECT_THAT (shownIds (browser), ElementsAre (rock));
    browser.setSearch ("", "All");
    // An empty search brings back every row, and the status totals count, size and length over all
    // three songs.
    EXPECT_EQ (browser.statusText(), "3 songs, 2.93 KB, 3:00");
}

TEST (LibraryBrowser, EachListKeepsItsLayoutAndSelectedRow)
{
    TempLibrary lib;
    for (int i = 0; i < 5; ++i)
        lib.add ("/m/" + juce::String (i) + ".mp3", "T" + juce::String (i));
    int playlist = -1;
    lib.manager->createPlaylist ("Set", &playlist);
    lib.manager->addToPlaylist (playlist, { 3, 1 });

    {
        LibraryBrowser browser (*lib.manager);
        // Column 17 backwards and row 3 are stored as the library's own state, to be checked after
        // a playlist has been shown.
        browser.setSort (17, false);
        browser.select (3);
        browser.showList ({ ListKind::Playlist, playlist });
        // A playlist does not inherit the library's sort; it starts on column 25, its own order,
        // so songs 3 and 1 show in the order they were added.
        EXPECT_EQ (browser.query().sortColumn, 25);   // an ordered list's own default
        EXPECT_THAT (shownIds (browser), ElementsAre (3, 1));
        browser.select (1);
        browser.showList ({ ListKind::Library, -1 });
        EXPECT_EQ (browser.query().sortColumn, 17);
        EXPECT_FALSE (browser.query().forwards);
        // Coming back to the library restores its column 17, its backwards sort and its row 3, not
        // what the playlist used.
        EXPECT_EQ (browser.selectedRow(), 3);
        browser.showList ({ ListKind::Playlist, playlist });
        EXPECT_EQ (browser.selectedRow(), 1);
    }
    // The last list's state is saved when the browser goes, and read by the next one.
    lib.reopen();
    LibraryBrowser again (*lib.manager);
    // A new browser opens on the library with the sort saved for it earlier.
    EXPECT_EQ (again.query().sortColumn, 17);
    again.showList ({ ListKind::Playlist, playlist });
    EXPECT_EQ (again.selectedRow(), 1);
    // The playlist is the list shown, so the layout text names column 25 forwards, with column 26
    // first, as in the default layout.
    EXPECT_TRUE (again.layoutText().startsWith ("<TABLELAYOUT sortedCol=\"25\" sortForwards=\"1\"><COLUMN id=\"26\""));
}

TEST (LibraryBrowser, SelectionMovesByRowAndPageAndNamesTheSongFile)
{
    TempLibrary lib;
    for (int i = 0; i < 30; ++i)
        lib.add ("/m/" + juce::String (i).paddedLeft ('0', 2) + ".mp3", {}, { { SongColumn::artist, juce::String (i).paddedLeft ('0', 2) } });
    LibraryBrowser browser (*lib.manager);
    // With pages of 12 rows, one page down from row 1 lands on row 13.
    browser.setPageRows (12);

    struct Step { std::function<void()> act; int row; };
    // Traced over rows 0 to 29: 1, then 13, then 25 and 37 clamped to 29, then staying at 29, then
    // 29 minus 12 is 17. With nothing selected, moving up lands on the last row and moving down
    // lands on the first.
    const std::vector<Step> steps {
        { [&] { browser.moveSelection (1); }, 1 },
        { [&] { browser.pageDown(); }, 13 },
        { [&] { browser.pageDown(); browser.pageDown(); }, 29 },   // stops at the last row
        { [&] { browser.moveSelection (1); }, 29 },
        { [&] { browser.pageUp(); }, 17 },
        { [&] { browser.select (-1); browser.moveSelection (-1); }, 29 },   // from none, up lands last
        { [&] { browser.select (-1); browser.moveSelection (1); }, 0 },
    };
    for (const auto& s : steps)
    {
        s.act();
        EXPECT_EQ (browser.selectedRow(), s.row);
    }
    browser.select (7);
    // With artists 00 to 29 the library sort keeps file order, so row 7 is "/m/07.mp3".
    EXPECT_EQ (browser.selectedFile().getFullPathName(), "/m/07.mp3");
    browser.select (-1);
    // With no row selected, the selected file is a default juce::File, not the file of some row.
    EXPECT_EQ (browser.selectedFile(), juce::File());
}

TEST (LibraryBrowser, RemovingAsksFirstAndRemovesOnlyFromTheShownList)
{
    using Q = std::pair<juce::String, juce::String>;
    // Several songs make a plural title and a count in the question; the wording also names the
    // list kind, "the list" against "your library".
    EXPECT_EQ (LibraryBrowser::removeQuestion (3, ListKind::Playlist),
               Q ("REMOVE ITEMS", "Are you sure you want to remove 3 songs from the list?"));
    EXPECT_EQ (LibraryBrowser::removeQuestion (1, ListKind::Library),
               Q ("REMOVE ITEM", "Are you sure you want to remove the selected song from your library?"));

    TempLibrary lib;
    for (int i = 0; i < 4; ++i)
        lib.add ("/m/" + juce::String (i) + ".mp3");
    int playlist = -1;
    lib.manager->createPlaylist ("Set", &playlist);
    // Song 2 is listed twice, so rows and songs differ: rows 0 to 3 hold songs 1, 2, 2 and 4.
    lib.manager->addToPlaylist (playlist, { 1, 2, 2, 4 });
    LibraryBrowser browser (*lib.manager);
    browser.showList ({ ListKind::Playlist, playlist });
    // Rows are removed by position, so row 2 takes only the second entry of song 2 and the first
    // stays, giving 2 then 4.
    EXPECT_GE (browser.removeRows ({ 0, 2 }), 0);   // song 1 and the second entry of song 2
    EXPECT_THAT (shownIds (browser), ElementsAre (2, 4));
    // Removing from a playlist leaves every song in the library.
    EXPECT_EQ (lib.manager->songCount(), 4);
    browser.showList ({ ListKind::Library, -1 });
    EXPECT_GE (browser.removeRows ({ 0 }), 0);
    // Removing a row while the library is shown deletes that song, so the count drops from 4 to 3.
    EXPECT_EQ (lib.manager->songCount(), 3);
}

TEST (LibraryBrowser, ReadsOnlyTheRowsItShows)
{
    TempLibrary lib;
    {
        // One transaction around the 2000 inserts lets them commit together.
        SongManager::Transaction t (*lib.manager);
        for (int i = 0; i < 2000; ++i)
            lib.add ("/m/" + juce::String (i) + ".mp3", "Song " + juce::String (i));
    }
    LibraryBrowser browser (*lib.manager);
    EXPECT_EQ (browser.rowCount(), 2000);
    // The row list holds ids only; no full record has been read until a row is asked for.
    EXPECT_EQ (browser.recordReads(), 0u);   // the list query reads no records
    for (int pass = 0; pass < 3; ++pass)     // a view repainting the same 25 rows
        for (int i = 1000; i < 1025; ++i)
            EXPECT_EQ (browser.record (i).id, browser.row (i).songId);
    // Three passes over the same 25 rows read each record once: the second and third passes are
    // served from the browser's cache.
    EXPECT_EQ (browser.recordReads(), 25u);
    // 19, the ten from 190 to 199 and the hundred from 1900 to 1999 make 1 + 10 + 100 = 111
    // matches.
    browser.setSearch ("Song 19", "Title");   // 19, 190..199, 1900..1999
    EXPECT_EQ (browser.rowCount(), 111);
    // Filtering runs in the list query, so a new search adds no record reads.
    EXPECT_EQ (browser.recordReads(), 25u);
}

TEST (LibraryBrowser, SearchesOnAnotherThreadWhileAViewReadsRowsAndTheLastKeystrokeWins)
{
    TempLibrary lib;
    {
        SongManager::Transaction t (*lib.manager);
        for (int i = 0; i < 3000; ++i)
            lib.add ("/m/" + juce::String (i) + ".mp3", (i % 3 == 0 ? "love " : "song ") + juce::String (i));
    }
    LibraryBrowser browser (*lib.manager);
    std::atomic<bool> typing { true };
    // This thread stands for the typing user: 41 searches come faster than they can run, and the
    // last one, "love 2", must decide what stays.
    std::thread searcher ([&]
    {
        const char* texts[] = { "l", "lo", "lov", "love", "love 1", "s", "so" };
        for (int round = 0; round < 40; ++round)
            browser.setSearch (texts[round % std::size (texts)], "Title");
        browser.setSearch ("love 2", "Title");
        typing = false;
    });
    // The view meanwhile: rows, records, selection, as a paint and the commands would.
    while (typing)
    {
        // The row count is read once per loop, since the list can be replaced by the searcher at
        // any time; records past it are never asked for.
        const int rows = browser.rowCount();
        for (int i = 0; i < std::min (rows, 30); ++i)
            EXPECT_GE (browser.record (i).id, -1);
        browser.moveSelection (1);
        browser.statusText();
    }
    searcher.join();
    // love 2, love 20.., love 200.., love 2000..: ids divisible by 3 starting with 2
    int expected = 0;
    // Only every third title starts with "love ", so the expected count is every third index whose
    // digits start with 2.
    for (int i = 0; i < 3000; i += 3)
        expected += juce::String (i).startsWith ("2") ? 1 : 0;
    EXPECT_EQ (browser.rowCount(), expected);
    // The query must keep the final text even though earlier searches may finish later on the
    // worker.
    EXPECT_EQ (browser.query().searchText, "love 2");
}

TEST (LibraryBrowser, RequestedListsAndSortsRunOnTheWorkerAndTheLastRequestWins)
{
    TempLibrary lib;
    {
        SongManager::Transaction t (*lib.manager);
        for (int i = 0; i < 3000; ++i)
            lib.add ("/m/" + juce::String (i) + ".mp3", "T" + juce::String (i % 97));
    }
    int playlist = -1;
    lib.manager->createPlaylist ("Set", &playlist);
    lib.manager->addToPlaylist (playlist, { 30, 10, 20 });
    // The library and the playlist are the two lists the requests switch between.
    const ListItem library { ListKind::Library, -1 }, set { ListKind::Playlist, playlist };

    LibraryBrowser browser (*lib.manager);
    // Row 7 becomes the library's stored selection, which is checked again after the library is
    // requested back.
    browser.select (7);
    // Requests come faster than the queries run: each switch and refresh overtakes the one
    // still pending, and what shows at the end is what the last one asked for.
    for (int round = 0; round < 20; ++round)
    {
        browser.requestList (round % 2 == 0 ? set : library);
        browser.requestRefresh();
    }
    browser.requestList (set);
    // currentList changes as soon as a list is requested, before its query has run on the worker.
    EXPECT_EQ (browser.currentList().kind, ListKind::Playlist) << "the state changes at once";
    // waitUntilIdle returns false if the worker is still busy after the given number of
    // milliseconds.
    ASSERT_TRUE (browser.waitUntilIdle (10000));
    // The last request was for the playlist, so it shows in the order the songs were added, not
    // the library's order.
    EXPECT_THAT (shownIds (browser), ElementsAre (30, 10, 20)) << "its own order";

    browser.requestSort (5, true);
    browser.requestSort (5, false);
    ASSERT_TRUE (browser.waitUntilIdle (10000));
    // Titles T29, T9, T19 (song n is "T" + (n - 1) % 97): backwards, T9 T29 T19.
    EXPECT_THAT (shownIds (browser), ElementsAre (10, 30, 20)) << "by title, backwards: the later sort";

    browser.requestList (library);
    ASSERT_TRUE (browser.waitUntilIdle (10000));
    EXPECT_EQ (browser.rowCount(), 3000);
    // The library's selected row from before the many switches survives them.
    EXPECT_EQ (browser.selectedRow(), 7) << "the library's last selected row is restored";

    // A job runs after the requests made before it, on the same worker.
    std::atomic<int> rowsSeenByJob { -1 };
    browser.requestList (set);
    // Jobs share the queue with list requests, so this one sees the playlist's 3 rows and not the
    // library's 3000.
    browser.runInBackground ([&] { rowsSeenByJob = browser.rowCount(); });
    ASSERT_TRUE (browser.waitUntilIdle (10000));
    EXPECT_EQ (rowsSeenByJob.load(), 3);
}

TEST (LibraryBrowser, PlaylistsAreCreatedRenamedAndDeleted)
{
    TempLibrary lib;
    const int song = lib.add ("/m/1.mp3", "One");
    LibraryBrowser browser (*lib.manager);

    // Unnamed playlists get "New Playlist", then a number appended when that name is taken.
    const int first = browser.createPlaylist();
    const int second = browser.createPlaylist();
    const int warmUp = browser.createPlaylist ("Warm-up");
    ASSERT_GE (first, 0);
    ASSERT_GE (second, 0);
    ASSERT_GE (warmUp, 0);
    const auto names = [&]
    {
        juce::StringArray out;
        for (const auto& l : lib.manager->playlists())
            out.add (l.name);
        return out.joinIntoString ("|");
    };
    EXPECT_EQ (names(), "New Playlist|New Playlist 2|Warm-up");

    struct Case { juce::String name; bool accepted; };
    // "warm-UP" clashes with "Warm-up" even though the case differs, and blank text is refused. "
    // Peak Time " is accepted, and so is "New Playlist 2", which is the playlist's own name.
    for (const auto& c : { Case { "warm-UP", false }, Case { "   ", false }, Case { " Peak Time ", true }, Case { "New Playlist 2", true } })
        EXPECT_EQ (browser.renamePlaylist (second, c.name) >= 0, c.accepted) << c.name;
    // The two accepted renames in the loop went to " Peak Time " and then back to "New Playlist
    // 2", so the names are as they were.
    EXPECT_EQ (names(), "New Playlist|New Playlist 2|Warm-up");
    ASSERT_GE (browser.renamePlaylist (second, " Peak Time "), 0);
    // The surrounding spaces are trimmed from the stored name.
    EXPECT_EQ (names(), "New Playlist|Peak Time|Warm-up");

    const auto [title, text] = LibraryBrowser::deletePlaylistQuestion ("Peak Time");
    EXPECT_EQ (title, "DELETE PLAYLIST");
    EXPECT_EQ (text, "Are you sure you want to delete the playlist \"Peak Time\"?");

    // Deleting the shown playlist shows the library in its place.
    lib.manager->addToPlaylist (second, { song });
    browser.showList ({ ListKind::Playlist, second });
    ASSERT_EQ (browser.rowCount(), 1);
    ASSERT_GE (browser.deletePlaylist (second), 0);
    // Deleting the playlist that is shown switches the browser to the library at once; its rows
    // come from the worker afterwards, hence the wait.
    EXPECT_EQ (browser.currentList().kind, ListKind::Library);
    ASSERT_TRUE (browser.waitUntilIdle (5000));
    EXPECT_THAT (shownIds (browser), ElementsAre (song));
    EXPECT_EQ (names(), "New Playlist|Warm-up");
    // A second delete of the same id fails with a negative result instead of touching another
    // list.
    EXPECT_LT (browser.deletePlaylist (second), 0) << "gone already";
}

// Files dropped on a list are imported on the browser's worker; a dropped folder gives
// the ids of all its songs, so a playlist gets them all, not only the library.
TEST (LibraryBrowser, ADroppedFolderGivesAllItsSongs)
{
    TempLibrary lib;
    TempFolder music ("platterama-drop");
    // The folder "more" is nested in "set", so a walk that does not go into subfolders would find
    // only two files.
    for (const char* name : { "set/1.mp3", "set/2.mp3", "set/more/3.mp3" })
    {
        std::filesystem::create_directories (std::filesystem::path (music / name).parent_path());
        std::ofstream (music / name) << "not really audio";
    }
    int playlist = -1;
    ASSERT_EQ (lib.manager->createPlaylist ("Dropped", &playlist), 0);
    LibraryBrowser browser (*lib.manager);
    browser.runInBackground ([&]
    {
        // The import runs on the browser's worker; the ids it returns include the file in the
        // nested folder, so the playlist gets all three.
        const auto ids = browser.importFiles ({ juce::String (music / "set") }, {});
        lib.manager->addToPlaylist (playlist, ids);
    });
    ASSERT_TRUE (browser.waitUntilIdle (60000));
    EXPECT_EQ (rowsOf (*lib.manager, { ListKind::Playlist, playlist }).size(), 3u);
    // Files whose contents are not real audio are still added as songs.
    EXPECT_EQ (lib.manager->songCount(), 3);
}

// Closing the browser stops a dropped folder's import at its next file: the owner does not
// wait for thousands of files (or for ever, on a slow disk).
TEST (LibraryBrowser, ClosingStopsTheImportOfADroppedFolder)
{
    TempLibrary lib;
    TempFolder music ("platterama-drop");
    constexpr int kFiles = 6000;
    // 60 folders of 100 files each make 6000 files, enough that the import cannot finish before
    // the browser is closed.
    for (int folder = 0; folder < kFiles / 100; ++folder)
    {
        const auto dir = music / ("set/" + std::to_string (folder));
        std::filesystem::create_directories (dir);
        for (int i = 0; i < 100; ++i)
            std::ofstream (dir + "/" + std::to_string (i) + ".mp3") << "not really audio";
    }
    auto browser = std::make_unique<LibraryBrowser> (*lib.manager);
    std::atomic<bool> finished { false };
    browser->runInBackground ([&]
    {
        browser->importFiles ({ juce::String (music / "set") }, {});
        finished = true;
    });
    // Waiting for the first song row makes sure the import has begun before the browser closes;
    // the finished flag ends the wait if it completes anyway.
    while (lib.scalar ("SELECT COUNT(*) FROM songs") <= 0 && ! finished.load())
        std::this_thread::sleep_for (std::chrono::milliseconds (1));
    // Resetting the unique pointer destroys the browser while the job may still be importing.
    mustFinish ("closing the browser during an import", [&] { browser.reset(); });

    const auto added = lib.scalar ("SELECT COUNT(*) FROM songs");
    // The count is read after the browser is gone: it must be above zero, since the import
    // started, and below 6000, since it stopped.
    EXPECT_GT (added, 0);
    EXPECT_LT (added, kFiles) << "the import went on after its owner closed";
}

TEST (FolderBrowser, FoldersAndFilesAreWalkedByTheCommands)
{
    TempFolder root { "platterama-folders" };
    const juce::File top (juce::String (root.path()));
    top.getChildFile ("b/inner").createDirectory();
    top.getChildFile ("a").createDirectory();
    top.getChildFile ("b/two.flac").create();
    top.getChildFile ("b/notes.txt").create();
    top.getChildFile ("b/one.mp3").create();

    FolderBrowser files (top);
    // Only the folders "a" and "b" are listed; their files are not.
    EXPECT_EQ (files.subfolders().size(), 2);
    // Moving the subfolder selection by one goes from "a" to "b", whose contents are then entered.
    files.moveSubfolder (1);
    files.enterSubfolder();
    EXPECT_EQ (files.folder(), top.getChildFile ("b"));
    // Subfolders are listed before files, and the text file is left out, so "inner" is entry 0.
    ASSERT_EQ (files.entries().size(), 3);   // inner, one.mp3, two.flac: no text file
    EXPECT_EQ (files.selectedFile(), juce::File());   // a folder is selected
    files.moveEntry (1);
    EXPECT_EQ (files.selectedFile(), top.getChildFile ("b/one.mp3"));
    // Moving five entries from entry 1 passes the last entry, so the selection stops on two.flac.
    files.moveEntry (5);
    EXPECT_EQ (files.selectedFile(), top.getChildFile ("b/two.flac"));
    files.exitFolder();
    EXPECT_EQ (files.folder(), top);
    // Leaving a folder selects that folder in its parent, so entering the entry goes straight back
    // into "b".
    EXPECT_EQ (files.entries()[files.selectedEntry()], top.getChildFile ("b"));   // the folder left
    files.enterEntry();
    EXPECT_EQ (files.folder(), top.getChildFile ("b"));
}

} // namespace
} // namespace pt::test
