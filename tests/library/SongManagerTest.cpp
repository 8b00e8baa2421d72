// The library database: its file format, its operations and what no text can do to it.

#include "library/SongManager.h"
#include "library/LibraryText.h"
#include "library/SongSelection.h"
#include "tests/library/LibraryTestSupport.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <sqlite3.h>

namespace pt::test
{
namespace
{

using testing::ElementsAre;

TEST (SongManager, NewFileHasTheDeclaredSchemaAndSharingOptions)
{
    TempLibrary lib;
    ASSERT_TRUE (lib.manager->isOpen());

    // Columns in order with their declared types, so that files stay compatible.
    sqlite3* db = nullptr;
    // A second, bare connection reads the schema straight from the file, independent of the
    // manager.
    sqlite3_open (lib.file.getFullPathName().toRawUTF8(), &db);
    sqlite3_stmt* s = nullptr;
    sqlite3_prepare_v2 (db, "PRAGMA table_info(songs)", -1, &s, nullptr);
    juce::StringArray columns;
    while (sqlite3_step (s) == SQLITE_ROW)
        columns.add (juce::String ((const char*) sqlite3_column_text (s, 1)) + " " + (const char*) sqlite3_column_text (s, 2));
    sqlite3_finalize (s);
    sqlite3_close (db);
    // 33 columns are required, with fixed names and types at positions 0, 1, 6 and 32.
    ASSERT_EQ (columns.size(), 33);
    EXPECT_EQ (columns[0], "id INTEGER");
    EXPECT_EQ (columns[1], "album TEXT");
    EXPECT_EQ (columns[6], "bpm REAL");
    EXPECT_EQ (columns[32], "year INTEGER");

    // In LIKE, % matches any run of characters and _ matches any one character, so the pattern
    // counts every index named songs_..._idx.
    EXPECT_EQ (lib.scalar ("SELECT COUNT(*) FROM sqlite_master WHERE type='index' AND name LIKE 'songs_%_idx'"), 7);
    EXPECT_EQ (lib.scalar ("SELECT COUNT(*) FROM sqlite_master WHERE type='table' AND name IN "
                           "('settings','songs','playlists','playlists_songs','smart_playlists','automix_songs')"), 6);
    // "unique" is quoted because it is an SQL keyword. A value of 1 marks the filename index
    // unique, which is what rejects a second row for a path below.
    EXPECT_EQ (lib.scalar ("SELECT \"unique\" FROM pragma_index_list('songs') WHERE name='songs_filename_idx'"), 1);

    // WAL mode is a property of the file: every later connection gets it.
    sqlite3_open (lib.file.getFullPathName().toRawUTF8(), &db);
    // The journal mode is read from a fresh connection, which shows WAL is stored in the file and
    // not set per connection.
    sqlite3_prepare_v2 (db, "PRAGMA journal_mode", -1, &s, nullptr);
    ASSERT_EQ (sqlite3_step (s), SQLITE_ROW);
    EXPECT_STREQ ((const char*) sqlite3_column_text (s, 0), "wal");
    sqlite3_finalize (s);
    sqlite3_close (db);
    // integrityCheck reports "ok" for a sound file, the text compared again after the hostile-text
    // test.
    EXPECT_EQ (lib.manager->integrityCheck(), "ok");
}

TEST (SongManager, SeedsSettingsAndFactorySmartPlaylistsOnlyIntoANewFile)
{
    TempLibrary lib;
    // A new file is seeded with seven settings rows, one of them a version of 100.
    EXPECT_EQ (lib.scalar ("SELECT COUNT(*) FROM settings"), 7);
    EXPECT_EQ (lib.scalar ("SELECT the_value FROM settings WHERE keyname='version'"), 100);
    const auto smart = lib.manager->smartPlaylists();
    // There are four factory smart playlists in display order; the fourth's sortOrder of 4 shows
    // the numbering starts at 1.
    ASSERT_EQ (smart.size(), 4u);
    EXPECT_EQ (smart[0].name, "Recently Played");
    EXPECT_EQ (smart[2].name, "Top 25 Rated");
    EXPECT_EQ (smart[3].sortOrder, 4);

    // The user deletes a factory list and changes a layout; a second start keeps that.
    lib.manager->execute ("DELETE FROM smart_playlists WHERE name = 'Recently Added'");
    // This stores the library list's layout XML and its last selected row "3".
    lib.manager->saveTableLayout ({ ListKind::Library }, "<TABLELAYOUT sortedCol=\"5\"/>", "3");
    // reopen destroys the manager and opens the same file again. Seeding must not repeat, so the
    // deleted list stays deleted and the settings stay at 7 rows. The layout save updated an
    // existing row rather than adding one.
    lib.reopen();
    EXPECT_EQ (lib.manager->smartPlaylists().size(), 3u);
    EXPECT_EQ (lib.scalar ("SELECT COUNT(*) FROM settings"), 7);
    EXPECT_EQ (lib.manager->tableLayout ({ ListKind::Library }), "<TABLELAYOUT sortedCol=\"5\"/>");
    EXPECT_EQ (lib.manager->lastRowSelected ({ ListKind::Library }), "3");
}

TEST (SongManager, SecondRowForAPathIsRejected)
{
    TempLibrary lib;
    EXPECT_GT (lib.add ("/music/a.mp3", "A"), 0);
    SongRecord again;
    again[SongColumn::filename] = "/music/a.mp3";
    // The unique index on filename makes the second add fail with SQLite's constraint code, and
    // the count stays 1.
    EXPECT_EQ (lib.manager->addSong (again), SQLITE_CONSTRAINT);
    EXPECT_EQ (lib.manager->songCount(), 1);
    EXPECT_TRUE (lib.manager->songExists ("/music/a.mp3"));
    // Paths are compared case-sensitively: "/music/A.mp3" is not the stored "/music/a.mp3".
    EXPECT_FALSE (lib.manager->songExists ("/music/A.mp3"));
    // songId answers with library codes instead of an id: kNotFound for an unknown path and
    // kInvalidArgument for an empty one.
    EXPECT_EQ (lib.manager->songId ("/music/b.mp3"), library::kNotFound);
    EXPECT_EQ (lib.manager->songId (""), library::kInvalidArgument);
}

// Quotes, semicolons and comment marks are data: stored, read and searched as text.
TEST (SongManager, HostileTextIsStoredAndFoundAsText)
{
    TempLibrary lib;
    const juce::String texts[] = {
        "Don't Stop",
        "x'); DROP TABLE songs; --",
        "\" OR 1=1 --",
        "rock'n'roll; DELETE FROM songs WHERE '1'='1",
    };
    std::vector<int> ids;
    // Song i holds text i in its path and title and text 3 - i in its comment. Each hostile text
    // therefore appears in one title and in another song's comment.
    for (int i = 0; i < 4; ++i)
        ids.push_back (lib.add ("/music/" + juce::String (i) + texts[i] + ".mp3", texts[i], { { SongColumn::comment, texts[3 - i] } }));
    lib.add ("/music/plain.mp3", "Plain");

    ASSERT_EQ (lib.manager->songCount(), 5);
    for (int i = 0; i < 4; ++i)
    {
        EXPECT_EQ (lib.field (ids[size_t (i)], SongColumn::title), texts[i]);
        EXPECT_EQ (lib.field (ids[size_t (i)], SongColumn::comment), texts[3 - i]);
        EXPECT_EQ (lib.manager->songId ("/music/" + juce::String (i) + texts[i] + ".mp3"), ids[size_t (i)]);

        // Each text finds exactly its own song by title, and both by "All" (title + comment).
        const auto byTitle = rowsOf (*lib.manager, { ListKind::Library }, { 0, true, texts[i], "Title" });
        EXPECT_THAT (songIds (byTitle), ElementsAre (ids[size_t (i)])) << texts[i];
    }
    // "rock'n'roll" is song 3's title and song 0's comment, so searching "All" finds both.
    const auto quoted = rowsOf (*lib.manager, { ListKind::Library }, { 0, true, "rock'n'roll", "All" });
    EXPECT_EQ (quoted.size(), 2u);

    // Texts that would end or extend a built statement change nothing and find nothing.
    EXPECT_EQ (lib.manager->setField (ids[0], 15, "'; DELETE FROM songs; --"), 0);
    EXPECT_EQ (lib.field (ids[0], SongColumn::comment), "'; DELETE FROM songs; --");
    // A search shaped to close a quoted string and add an always-true test finds nothing instead
    // of every row.
    EXPECT_TRUE (rowsOf (*lib.manager, { ListKind::Library }, { 0, true, "zz' OR '1'='1", "All" }).empty());
    int playlist = -1;
    EXPECT_EQ (lib.manager->createPlaylist ("My'; DROP TABLE playlists; --", &playlist), 0);
    EXPECT_EQ (lib.manager->playlists().at (0).name, "My'; DROP TABLE playlists; --");
    // The count of 5 and the "ok" integrity check show that no statement text inside the names
    // dropped or deleted anything.
    EXPECT_EQ (lib.manager->songCount(), 5);
    EXPECT_EQ (lib.manager->integrityCheck(), "ok");
}

TEST (SongManager, SearchIsCaseInsensitiveWithinTheChosenFieldAndSortUsesUpperCase)
{
    TempLibrary lib;
    const int lovely = lib.add ("/m/1.mp3", "Banana", { { SongColumn::comment, "LOVELY" } });
    const int apple = lib.add ("/m/2.mp3", "apple", { { SongColumn::artist, "Zed" } });
    const int cherry = lib.add ("/m/3.mp3", "Cherry", { { SongColumn::bpm, "128.5" } });

    // "love" matches "LOVELY" in the comment when searching "All", regardless of case, but finds
    // nothing when only the title is searched.
    EXPECT_THAT (songIds (rowsOf (*lib.manager, { ListKind::Library }, { 0, true, "love", "All" })), ElementsAre (lovely));
    EXPECT_TRUE (rowsOf (*lib.manager, { ListKind::Library }, { 0, true, "love", "Title" }).empty());
    // The BPM search matches the stored 128.5 by its text "128".
    EXPECT_THAT (songIds (rowsOf (*lib.manager, { ListKind::Library }, { 0, true, "128", "BPM" })), ElementsAre (cherry));

    // Sort column 5 orders by the upper-cased title: apple, Banana, Cherry. A plain binary sort
    // would put "apple" last, since 'a' (97) comes after 'B' (66).
    EXPECT_THAT (songIds (rowsOf (*lib.manager, { ListKind::Library }, { 5, true })), ElementsAre (apple, lovely, cherry));
    EXPECT_THAT (songIds (rowsOf (*lib.manager, { ListKind::Library }, { 5, false })), ElementsAre (cherry, lovely, apple));
    // Sorting column 25 in the automix list orders by entry id, which is the order songs were
    // placed in the list.
    EXPECT_EQ (SongManager::sortClause (25, true, ListKind::Automix), " ORDER BY automix_songs.id asc");

    // Keys sort round the wheel whatever notation they were typed in; other text last.
    const int fMinor = lib.add ("/m/4.mp3", "d", { { SongColumn::key, "F minor" } });   // 4A
    const int gMajor = lib.add ("/m/5.mp3", "e", { { SongColumn::key, "9B" } });
    const int aMinor = lib.add ("/m/6.mp3", "f", { { SongColumn::key, "1m" } });         // 8A
    const int odd = lib.add ("/m/7.mp3", "g", { { SongColumn::key, "??" } });
    const int abMinor = lib.add ("/m/8.mp3", "h", { { SongColumn::key, "g#m" } });       // 1A
    std::vector<int> keyed;
    // Sort column 18 is the key column. Ids below fMinor are dropped so the three earlier songs
    // without keys do not affect the order checked.
    for (int id : songIds (rowsOf (*lib.manager, { ListKind::Library }, { 18, true })))
        if (id >= fMinor)
            keyed.push_back (id);
    EXPECT_THAT (keyed, ElementsAre (abMinor, fMinor, aMinor, gMajor, odd));
    // Columns 25 and 26 give no ORDER BY for the library list.
    EXPECT_EQ (SongManager::sortClause (25, true, ListKind::Library), "");
    EXPECT_EQ (SongManager::sortClause (26, true, ListKind::Library), "");
}

TEST (SongManager, PlayCountsTempoRatingAndFields)
{
    TempLibrary lib;
    const int id = lib.add ("/m/song.mp3", "Song", { { SongColumn::bpm, "128" } });
    // Each markPlayed adds one to the play count, so five calls give "5". The last-played time is
    // stored in seconds and checked within 5 seconds of now.
    for (int i = 0; i < 5; ++i)
        ASSERT_EQ (lib.manager->markPlayed ("/m/song.mp3"), 0);
    EXPECT_EQ (lib.field (id, SongColumn::playcount), "5");
    EXPECT_NEAR (lib.field (id, SongColumn::lastplayed).getLargeIntValue(), juce::Time::currentTimeMillis() / 1000, 5);
    // Marking a path that is not in the library reports kNotFound and changes nothing.
    EXPECT_EQ (lib.manager->markPlayed ("/m/other.mp3"), library::kNotFound);

    // "Reset Played Status" keeps the count; "Reset Played Statistics" clears both.
    EXPECT_EQ (lib.manager->resetPlayed ({ id }, false), 0);
    EXPECT_EQ (lib.field (id, SongColumn::lastplayed), "0");
    EXPECT_EQ (lib.field (id, SongColumn::playcount), "5");
    EXPECT_EQ (lib.manager->resetPlayed ({ id }, true), 0);
    EXPECT_EQ (lib.field (id, SongColumn::playcount), "0");
    // An empty id list is refused with kEmptyList rather than treated as a no-op.
    EXPECT_EQ (lib.manager->resetPlayed ({}, true), library::kEmptyList);

    // An analysed tempo replaces the tag's.
    EXPECT_EQ (lib.manager->setAnalysedTempo ("/m/song.mp3", 127.99), 0);
    EXPECT_EQ (lib.field (id, SongColumn::bpm), "127.99");
    EXPECT_EQ (lib.field (id, SongColumn::analyzed), "1");
    // A negative tempo and a negative song id are both refused.
    EXPECT_EQ (lib.manager->setTempo (id, -1.0), library::kInvalidArgument);
    EXPECT_EQ (lib.manager->setTempo (-3, 120.0), library::kInvalidArgument);
    EXPECT_EQ (lib.manager->setAnalysedTempo ("/m/none.mp3", 120.0), library::kNotFound);

    EXPECT_EQ (lib.manager->setRating (id, 4), 0);
    EXPECT_EQ (lib.field (id, SongColumn::rating), "4");
    // A rating of 6 is refused, while 4 is stored as "4".
    EXPECT_EQ (lib.manager->setRating (id, 6), library::kInvalidArgument);

    // Field numbers are the table's: 0 artist, 17 key, 23 grouping; others do nothing.
    EXPECT_EQ (lib.manager->setField (id, 0, "Someone"), 0);
    EXPECT_EQ (lib.manager->setField (id, 17, "8A"), 0);
    EXPECT_EQ (lib.manager->setField (id, 23, "Warm-up"), 0);
    // Field 24 is outside the editable numbers: the call reports success but writes nothing.
    EXPECT_EQ (lib.manager->setField (id, 24, "ignored"), 0);
    EXPECT_EQ (lib.field (id, SongColumn::artist), "Someone");
    EXPECT_EQ (lib.field (id, SongColumn::key), "8A");
    EXPECT_EQ (lib.field (id, SongColumn::grouping), "Warm-up");

    // "Reload Tags" writes the whole record back.
    SongRecord r;
    // readSong fills every column, so updateSong writes the edited title, the cleared year and the
    // untouched artist back together.
    ASSERT_EQ (lib.manager->readSong (id, r), 0);
    r[SongColumn::title] = "Song (Edit)";
    r[SongColumn::year] = "";
    EXPECT_EQ (lib.manager->updateSong (r), 0);
    EXPECT_EQ (lib.field (id, SongColumn::title), "Song (Edit)");
    // The year column is INTEGER, so the empty year reads back as "0".
    EXPECT_EQ (lib.field (id, SongColumn::year), "0");
    EXPECT_EQ (lib.field (id, SongColumn::artist), "Someone");
    // An id that no row has makes readSong report kNotFound.
    EXPECT_EQ (lib.manager->readSong (id + 100, r), library::kNotFound);
}

TEST (SongManager, DetectedKeyFillsTheColumnButNeverReplacesTheUsersKey)
{
    TempLibrary lib;
    const int empty = lib.add ("/m/empty.mp3", "Empty");
    const int tagged = lib.add ("/m/tagged.mp3", "Tagged", { { SongColumn::key, "Fm" } });
    // Key numbers are 0 to 11 for major tonics and 12 plus the tonic for minor: A minor is 12 + 9
    // = 21, E minor is 12 + 4 = 16, and C major is 0.
    const int aMinor = 21, eMinor = 16, cMajor = 0;

    // First analysis: an empty column takes the key; a key from the tags stays.
    EXPECT_EQ (lib.manager->setDetectedKey ("/m/empty.mp3", aMinor, -1), 0);
    EXPECT_EQ (lib.field (empty, SongColumn::key), "A minor");
    // "Fm" came from the tags and there is no earlier detected key, so it stays.
    EXPECT_EQ (lib.manager->setDetectedKey ("/m/tagged.mp3", aMinor, -1), 0);
    EXPECT_EQ (lib.field (tagged, SongColumn::key), "Fm");

    // Analysed again: the column still holds what analysis wrote (in any notation), so the
    // new key replaces it.
    EXPECT_EQ (lib.manager->setDetectedKey ("/m/empty.mp3", eMinor, aMinor), 0);
    EXPECT_EQ (lib.field (empty, SongColumn::key), "E minor");
    // "9A" is E minor in wheel notation. It matches the earlier detected key, so the next
    // detection still replaces it with "C major".
    ASSERT_EQ (lib.manager->setField (empty, 17, "9A"), 0);   // E minor on the wheel
    EXPECT_EQ (lib.manager->setDetectedKey ("/m/empty.mp3", cMajor, eMinor), 0);
    EXPECT_EQ (lib.field (empty, SongColumn::key), "C major");

    // The user typed another key: it survives every later analysis.
    ASSERT_EQ (lib.manager->setField (empty, 17, "D minor"), 0);
    EXPECT_EQ (lib.manager->setDetectedKey ("/m/empty.mp3", aMinor, cMajor), 0);
    EXPECT_EQ (lib.field (empty, SongColumn::key), "D minor");
    // Free text that is no key at all also survives, even when the new and earlier detected keys
    // are both A minor.
    ASSERT_EQ (lib.manager->setField (empty, 17, "dark and moody"), 0);
    EXPECT_EQ (lib.manager->setDetectedKey ("/m/empty.mp3", aMinor, aMinor), 0);
    EXPECT_EQ (lib.field (empty, SongColumn::key), "dark and moody");

    EXPECT_EQ (lib.manager->setDetectedKey ("/m/none.mp3", aMinor, -1), library::kNotFound);
    // A key number of 24 is outside the accepted range and is refused.
    EXPECT_EQ (lib.manager->setDetectedKey ("/m/empty.mp3", 24, -1), library::kInvalidArgument);
}

TEST (SongManager, RemovingSongsRemovesTheirPlaylistAndAutomixEntries)
{
    TempLibrary lib;
    const int a = lib.add ("/m/a.mp3", "A"), b = lib.add ("/m/b.mp3", "B");
    int p1 = -1, p2 = -1;
    lib.manager->createPlaylist ("One", &p1);
    lib.manager->createPlaylist ("Two", &p2);
    lib.manager->addToPlaylist (p1, { a, b });
    lib.manager->addToPlaylist (p2, { a });
    lib.manager->addToAutomix ({ b, a });

    // Removing a song also removes its entries from every playlist and from the automix list,
    // which leaves the second playlist empty.
    EXPECT_EQ (lib.manager->removeSongs ({ a }), 0);
    EXPECT_THAT (songIds (rowsOf (*lib.manager, { ListKind::Playlist, p1 })), ElementsAre (b));
    EXPECT_TRUE (rowsOf (*lib.manager, { ListKind::Playlist, p2 }).empty());
    EXPECT_THAT (songIds (rowsOf (*lib.manager, { ListKind::Automix })), ElementsAre (b));
    // A bare connection checks both entry tables for song id 1, which is a's id as the first song
    // in a fresh file.
    EXPECT_EQ (lib.scalar ("SELECT COUNT(*) FROM playlists_songs WHERE song_id = 1") + lib.scalar ("SELECT COUNT(*) FROM automix_songs WHERE song_id = 1"), 0);
    // An empty list of songs to remove is refused with kEmptyList.
    EXPECT_EQ (lib.manager->removeSongs ({}), library::kEmptyList);
}

TEST (SongManager, UserPlaylistsAreCreatedRenamedReorderedAndDeleted)
{
    TempLibrary lib;
    const int a = lib.add ("/m/a.mp3", "A"), b = lib.add ("/m/b.mp3", "B"), c = lib.add ("/m/c.mp3", "C");
    int warm = -1, peak = -1;
    ASSERT_EQ (lib.manager->createPlaylist ("Warm-up", &warm), 0);
    ASSERT_EQ (lib.manager->createPlaylist ("Peak", &peak), 0);
    // A name made only of spaces is refused with kInvalidArgument.
    EXPECT_EQ (lib.manager->createPlaylist ("  "), library::kInvalidArgument);
    EXPECT_EQ (lib.manager->renamePlaylist (peak, "Peak time"), 0);
    EXPECT_EQ (lib.manager->renamePlaylist (999, "x"), library::kNotFound);
    const auto lists = lib.manager->playlists();
    ASSERT_EQ (lists.size(), 2u);
    EXPECT_EQ (lists[1].name, "Peak time");
    EXPECT_EQ (lists[1].sortOrder, 2);
    EXPECT_EQ (lib.manager->playlistId ("Peak time"), peak);

    // A playlist may hold the same song twice, and it keeps the order given.
    EXPECT_EQ (lib.manager->addToPlaylist (warm, { c, a, c }), 0);
    auto rows = rowsOf (*lib.manager, { ListKind::Playlist, warm });
    EXPECT_THAT (songIds (rows), ElementsAre (c, a, c));
    // Removing one entry of a song that stands twice leaves the other.
    EXPECT_EQ (lib.manager->removeFromPlaylist (warm, { rows[0].entryId }), 0);
    EXPECT_THAT (songIds (rowsOf (*lib.manager, { ListKind::Playlist, warm })), ElementsAre (a, c));
    // replacePlaylist swaps the whole contents for the new list in the given order.
    EXPECT_EQ (lib.manager->replacePlaylist ({ ListKind::Playlist, warm }, { b, a }), 0);
    EXPECT_THAT (songIds (rowsOf (*lib.manager, { ListKind::Playlist, warm })), ElementsAre (b, a));
    EXPECT_THAT (songIds (rowsOf (*lib.manager, { ListKind::Playlist, warm }, { 5, false })), ElementsAre (b, a));
    EXPECT_THAT (songIds (rowsOf (*lib.manager, { ListKind::Playlist, warm }, { 5, true, "b", "Title" })), ElementsAre (b));

    // Replacing a playlist through the automix list item is refused with kWrongList.
    EXPECT_EQ (lib.manager->replacePlaylist ({ ListKind::Automix }, { a }), library::kWrongList);
    EXPECT_EQ (lib.manager->addToPlaylist (-2, { a }), 1);
    EXPECT_EQ (lib.manager->addToPlaylist (warm, {}), library::kEmptyList);

    EXPECT_EQ (lib.manager->deletePlaylist (warm), 0);
    // A bare connection shows that deleting a playlist also deleted its entries.
    EXPECT_EQ (lib.scalar ("SELECT COUNT(*) FROM playlists_songs"), 0);
    EXPECT_EQ (lib.manager->playlists().size(), 1u);
}

TEST (SongManager, AutomixKeepsDuplicatesApartByEntryId)
{
    TempLibrary lib;
    const int a = lib.add ("/m/a.mp3", "A"), b = lib.add ("/m/b.mp3", "B");
    ASSERT_EQ (lib.manager->addToAutomix ({ a, b, a }), 0);
    auto rows = rowsOf (*lib.manager, { ListKind::Automix });
    ASSERT_THAT (songIds (rows), ElementsAre (a, b, a));
    // Each entry gets its own id even when the same song is listed twice.
    EXPECT_NE (rows[0].entryId, rows[2].entryId);
    // Removing by the third entry's id leaves the first a in place.
    EXPECT_EQ (lib.manager->removeFromAutomix ({ rows[2].entryId }), 0);
    EXPECT_THAT (songIds (rowsOf (*lib.manager, { ListKind::Automix })), ElementsAre (a, b));
    EXPECT_EQ (lib.manager->replaceAutomix ({ ListKind::Automix }, { b, b }), 0);
    EXPECT_THAT (songIds (rowsOf (*lib.manager, { ListKind::Automix })), ElementsAre (b, b));
    // Replacing automix contents through a playlist item is refused with kWrongList.
    EXPECT_EQ (lib.manager->replaceAutomix ({ ListKind::Playlist, 1 }, { a }), library::kWrongList);

    // The recommendation list is the connection's own: filled, then gone at the next start.
    EXPECT_EQ (lib.manager->replaceRecommendations ({ b, a }), 0);
    EXPECT_THAT (songIds (rowsOf (*lib.manager, { ListKind::Recommendation })), ElementsAre (b, a));
    // After reopening, the recommendation list is empty while the two automix entries remain in
    // the file.
    lib.reopen();
    EXPECT_TRUE (rowsOf (*lib.manager, { ListKind::Recommendation }).empty());
    EXPECT_EQ (rowsOf (*lib.manager, { ListKind::Automix }).size(), 2u);
}

TEST (SongManager, UserSortIsWorkedIntoTheStoredQueryAtItsLimit)
{
    // When the stored query already has an ORDER BY, the user's sort is added as a secondary key
    // after it, still before LIMIT. This keeps the query picking the same 25 songs.
    EXPECT_EQ (SongManager::mergeUserSort (" (rating > 3) ORDER BY rating DESC LIMIT 25; ", " ORDER BY UPPER(title) asc"),
               " (rating > 3) ORDER BY rating DESC ,UPPER(title) asc LIMIT 25; ");
    // Without a stored ORDER BY, the whole user clause is inserted just before LIMIT.
    EXPECT_EQ (SongManager::mergeUserSort (" (x > 1) LIMIT 5", " ORDER BY year desc"), " (x > 1)  ORDER BY year desc LIMIT 5");
    const juce::String noLimit = " (dateadded BETWEEN strftime('%s','now') - 5184000 AND strftime('%s','now')); ";
    // A query without LIMIT is returned unchanged, so the user's sort is not worked into it.
    EXPECT_EQ (SongManager::mergeUserSort (noLimit, " ORDER BY UPPER(artist) asc"), noLimit);
}

TEST (SongManager, FactorySmartPlaylistsKeepTheirConditions)
{
    TempLibrary lib;
    // 30 songs: ratings 5 and 4 alternate, titles in reverse order of insertion.
    std::vector<int> rated5, rated4;
    for (int i = 0; i < 30; ++i)
    {
        // Titles are a letter counting down from 'z' plus the index: 0 gives "z0", 1 gives "y1",
        // and 26 wraps to "z26".
        const auto title = juce::String::charToString (juce::juce_wchar ('z' - i % 26)) + juce::String (i);
        // Even indexes get rating 5 and odd ones rating 4, making 15 of each.
        const int id = lib.add ("/m/" + juce::String (i) + ".mp3", title, { { SongColumn::rating, i % 2 == 0 ? "5" : "4" } });
        (i % 2 == 0 ? rated5 : rated4).push_back (id);
    }
    // The rating-3 song, titled "aaa", would come first in a title sort if the stored rating order
    // were lost.
    lib.add ("/m/low.mp3", "aaa", { { SongColumn::rating, "3" } });

    // Top 25 Rated, sorted by title: still the 25 best, ties ordered by title.
    const auto top = rowsOf (*lib.manager, { ListKind::SmartPlaylist, lib.manager->smartPlaylistId ("Top 25 Rated") }, { 5, true });
    // The 25 rows are the 15 fives followed by 10 of the fours.
    ASSERT_EQ (top.size(), 25u);
    juce::String previous;
    for (size_t i = 0; i < top.size(); ++i)
    {
        const auto rating = lib.field (top[i].songId, SongColumn::rating);
        EXPECT_EQ (rating, i < 15 ? "5" : "4") << i;
        const auto title = lib.field (top[i].songId, SongColumn::title).toUpperCase();
        // Titles must rise within each rating group. Row 15 starts the fours, so its title is not
        // compared with the last five.
        if (i != 15)
            EXPECT_LT (previous, title) << i;
        previous = title;
    }

    // Recently Added has no LIMIT: sorted by artist it still holds every new song.
    const int added = lib.manager->smartPlaylistId ("Recently Added");
    // All 31 songs are listed: the 30 rated songs plus the low-rated one.
    EXPECT_EQ (rowsOf (*lib.manager, { ListKind::SmartPlaylist, added }, { 1, true }).size(), 31u);

    // Recently Played: every song played in the last 60 days, more than 25 of them.
    for (int i = 0; i < 30; ++i)
        lib.manager->markPlayed (i + 1);
    // Song 1's field 7 is moved 61 days back, past the 60-day window, so Recently Played holds the
    // other 29 played songs. The low-rated song was never played.
    lib.manager->setField (1, 7, juce::String (juce::Time::currentTimeMillis() / 1000 - 61 * 86400));
    const int played = lib.manager->smartPlaylistId ("Recently Played");
    EXPECT_EQ (rowsOf (*lib.manager, { ListKind::SmartPlaylist, played }).size(), 29u);
    // A search keeps the smart playlist's rows that match.
    EXPECT_EQ (rowsOf (*lib.manager, { ListKind::SmartPlaylist, played }, { 0, true, "z", "Title" }).size(), 1u);

    // A stored query that is not valid SQL shows no rows.
    int broken = -1;
    // The stored condition "rating >>> ORDER" is not valid SQL.
    lib.manager->addSmartPlaylist ("Broken", "rating >>> ORDER", "", 5, &broken);
    // rows starts with one entry, which shows that a failed listing empties it instead of leaving
    // old rows.
    std::vector<ListRow> rows { ListRow {} };
    EXPECT_NE (lib.manager->listSongs ({ ListKind::SmartPlaylist, broken }, {}, rows), 0);
    EXPECT_TRUE (rows.empty());
}

TEST (SongManager, AClosedLibraryAnswersNotOpen)
{
    std::vector<juce::String> problems;
    // The folder cannot be created under /proc, so the manager cannot open its file.
    SongManager closed (juce::File ("/proc/no-such-folder/pt_music_library.sqlite"),
                        [&] (const juce::String& p) { problems.push_back (p); });
    EXPECT_FALSE (closed.isOpen());
    // Two problems are reported in order: the create text, then the open failure.
    ASSERT_EQ (problems.size(), 2u);
    EXPECT_EQ (problems[0], SongManager::kCreateProblemText);
    EXPECT_EQ (problems[1], "Unable to Open Database File.");
    std::vector<ListRow> rows;
    // Once closed, every operation answers kNotOpen, and songExists answers false.
    EXPECT_EQ (closed.listSongs ({ ListKind::Library }, {}, rows), library::kNotOpen);
    EXPECT_EQ (closed.addSong ({}), library::kNotOpen);
    EXPECT_EQ (closed.songId ("/x"), library::kNotOpen);
    EXPECT_EQ (closed.addToAutomix ({ 1 }), library::kNotOpen);
    EXPECT_FALSE (closed.songExists ("/x"));
}

TEST (SongManager, LibraryFolderFollowsTheEnvironment)
{
    TempFolder folder ("platterama-libdir");
    // setenv and unsetenv change this process's environment, which defaultFile reads on each call.
    setenv ("PLATTERAMA_LIBRARY_DIR", folder.path().c_str(), 1);
    EXPECT_EQ (SongManager::defaultFile().getFullPathName(), juce::String (folder / "pt_music_library.sqlite"));
    unsetenv ("PLATTERAMA_LIBRARY_DIR");
    // Without the variable, the default path ends in a SongManager folder.
    EXPECT_TRUE (SongManager::defaultFile().getFullPathName().endsWith ("/SongManager/pt_music_library.sqlite"));
}

TEST (SongSelection, TextRoundTrip)
{
    // An empty selection still writes one SONG element with id 0.
    EXPECT_EQ (songSelectionText ({}), "<SELECTEDSONGS><SONG id=\"0\"/></SELECTEDSONGS>");
    EXPECT_EQ (songSelectionText ({ 4, 2 }), "<SELECTEDSONGS><SONG id=\"4\"/><SONG id=\"2\"/></SELECTEDSONGS>");
    // Parsing keeps both the order and the duplicates.
    EXPECT_THAT (parseSongSelection (songSelectionText ({ 7, 3, 7 })), ElementsAre (7, 3, 7));
    // A different root element or text that is not XML gives an empty selection.
    EXPECT_TRUE (parseSongSelection ("<OTHER><SONG id=\"1\"/></OTHER>").empty());
    EXPECT_TRUE (parseSongSelection ("not xml").empty());
}

} // namespace
} // namespace pt::test

namespace pt::test
{
namespace
{

TEST (LibraryText, SizesDurationsTemposAndStatusLine)
{
    // Sizes use the largest fitting unit with two decimals: 1536 / 1024 gives "1.50 KB" and 3 <<
    // 30 gives "3.00 GB". 512 bytes stays in B, while zero is written "0.0 MB".
    const struct { std::int64_t bytes; const char* text; } sizes[] = {
        { 0, "0.0 MB" }, { 512, "512.00 B" }, { 1536, "1.50 KB" }, { 5 * 1024 * 1024, "5.00 MB" }, { 3LL << 30, "3.00 GB" } };
    for (const auto& s : sizes)
        EXPECT_EQ (librarytext::fileSize (s.bytes), s.text) << s.bytes;
    const struct { std::int64_t seconds; const char* text; } durations[] = {
        { 95, "1:35" }, { 3 * 3600, "3:00:00" }, { 0, "0:00" }, { 3599, "59:59" }, { 3661, "1:01:01" } };
    for (const auto& d : durations)
        EXPECT_EQ (librarytext::duration (d.seconds), d.text) << d.seconds;
    EXPECT_EQ (librarytext::tempo (0.0), "0.00");
    // Tempos keep two decimals, so 127.994 becomes "127.99".
    EXPECT_EQ (librarytext::tempo (127.994), "127.99");
    EXPECT_EQ (librarytext::status ({}), "empty playlist");
    // The status line sums the rows: 95 + 3600 = 3695 seconds gives "1:01:35", and 1536 + 512 =
    // 2048 bytes gives "2.00 KB".
    EXPECT_EQ (librarytext::status ({ { 1, 95, 1536, -1 }, { 2, 3600, 512, -1 } }), "2 songs, 2.00 KB, 1:01:35");
}

} // namespace
} // namespace pt::test
