// A change to a list is all or nothing: a statement that fails part-way rolls back what
// the change had done, a transaction that cannot begin does nothing, and the caller is
// told either way.

#include "tests/library/LibraryTestSupport.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <sqlite3.h>

namespace pt::test
{
namespace
{

using testing::ElementsAre;

// Song 666 cannot be put in a list: the insert fails, as a full disk or a damaged page would.
constexpr const char* kRefuseSong666 =
    "CREATE TEMP TRIGGER refuse_playlist BEFORE INSERT ON playlists_songs WHEN NEW.song_id = 666 "
    "BEGIN SELECT RAISE(ABORT, 'refused'); END;"
    "CREATE TEMP TRIGGER refuse_automix BEFORE INSERT ON automix_songs WHEN NEW.song_id = 666 "
    "BEGIN SELECT RAISE(ABORT, 'refused'); END;";

struct Lists
{
    TempLibrary lib;
    int a = lib.add ("/m/a.mp3", "A"), b = lib.add ("/m/b.mp3", "B"), c = lib.add ("/m/c.mp3", "C");
    int playlist = -1;

    Lists()
    {
        lib.manager->createPlaylist ("Set", &playlist);
        lib.manager->addToPlaylist (playlist, { a, b });
        lib.manager->addToAutomix ({ b, c });
    }

    std::vector<int> playlistSongs() { return songIds (rowsOf (*lib.manager, { ListKind::Playlist, playlist })); }
    std::vector<int> automixSongs() { return songIds (rowsOf (*lib.manager, { ListKind::Automix })); }
};

TEST (ListTransactions, AStatementThatFailsRollsTheWholeChangeBack)
{
    Lists l;
    auto& m = *l.lib.manager;
    ASSERT_EQ (m.execute (kRefuseSong666), 0);

    const struct
    {
        const char* change;
        std::function<int()> run;
    } changes[] = {
        { "replace the playlist", [&] { return m.replacePlaylist ({ ListKind::Playlist, l.playlist }, { l.c, l.a, 666, l.b }); } },
        { "replace the automix list", [&] { return m.replaceAutomix ({ ListKind::Automix }, { l.a, 666 }); } },
        { "add to the playlist", [&] { return m.addToPlaylist (l.playlist, { l.c, 666 }); } },
        { "add to the automix list", [&] { return m.addToAutomix ({ l.a, 666, l.c }); } },
    };
    for (const auto& c : changes)
    {
        EXPECT_NE (c.run(), 0) << c.change << ": the failure is reported";
        EXPECT_THAT (l.playlistSongs(), ElementsAre (l.a, l.b)) << c.change;
        EXPECT_THAT (l.automixSongs(), ElementsAre (l.b, l.c)) << c.change;
    }
    // Nothing is left open: the next change commits and another connection sees it.
    EXPECT_EQ (m.replacePlaylist ({ ListKind::Playlist, l.playlist }, { l.c }), 0);
    EXPECT_EQ (l.lib.scalar ("SELECT COUNT(*) FROM playlists_songs"), 1);
}

TEST (ListTransactions, AChangeWhoseTransactionCannotBeginDoesNothing)
{
    Lists l;
    auto& m = *l.lib.manager;

    // BEGIN fails when this connection is already inside a transaction it did not start
    // through the manager: none of the change's statements may run in it.
    ASSERT_EQ (m.execute ("BEGIN"), 0);
    EXPECT_NE (m.replacePlaylist ({ ListKind::Playlist, l.playlist }, { l.c }), 0);
    EXPECT_NE (m.replaceAutomix ({ ListKind::Automix }, { l.a }), 0);
    EXPECT_NE (m.removeSongs ({ l.a }), 0);
    EXPECT_THAT (l.playlistSongs(), ElementsAre (l.a, l.b));
    EXPECT_THAT (l.automixSongs(), ElementsAre (l.b, l.c));
    EXPECT_EQ (m.songCount(), 3);
    ASSERT_EQ (m.execute ("COMMIT"), 0);
    EXPECT_THAT (l.playlistSongs(), ElementsAre (l.a, l.b));

    // Another process holds the write lock beyond the wait: the change fails whole.
    sqlite3* other = nullptr;
    ASSERT_EQ (sqlite3_open (l.lib.file.getFullPathName().toRawUTF8(), &other), SQLITE_OK);
    ASSERT_EQ (sqlite3_exec (other, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr), SQLITE_OK);
    m.setBusyTimeout (50);
    EXPECT_NE (m.replacePlaylist ({ ListKind::Playlist, l.playlist }, { l.c }), 0);
    EXPECT_NE (m.addToAutomix ({ l.a }), 0);
    sqlite3_exec (other, "ROLLBACK", nullptr, nullptr, nullptr);
    sqlite3_close (other);
    m.setBusyTimeout (SongManager::kBusyTimeoutMs);
    EXPECT_THAT (l.playlistSongs(), ElementsAre (l.a, l.b));
    EXPECT_THAT (l.automixSongs(), ElementsAre (l.b, l.c));
    EXPECT_EQ (m.replacePlaylist ({ ListKind::Playlist, l.playlist }, { l.c }), 0);
    EXPECT_THAT (l.playlistSongs(), ElementsAre (l.c));
}

} // namespace
} // namespace pt::test
