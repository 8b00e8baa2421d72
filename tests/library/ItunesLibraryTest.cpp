// Reading an iTunes library file into the library's iTunes tables.

#include "library/ItunesLibraryReader.h"
#include "library/ItunesParseCache.h"
#include "tests/library/HangGuard.h"
#include "tests/library/LibraryTestSupport.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>

#include <chrono>

#include <thread>

#include <future>

#include <sqlite3.h>
#include <sys/stat.h>
#include <utime.h>

#include <fstream>

namespace pt::test
{
namespace
{

using testing::ElementsAre;

// Three tracks and two playlists. Track 101 has an escaped ampersand, a localhost file URL with
// percent-encoded bytes and a literal plus. Track 102 has only a location, and track 103 points to
// an http stream. The master list Library is followed by Sunday, which repeats 102.
constexpr const char* kLibrary = R"(<?xml version="1.0" encoding="UTF-8"?>
<!DOCTYPE plist PUBLIC "-//Apple Computer//DTD PLIST 1.0//EN" "http://www.apple.com/DTDs/PropertyList-1.0.dtd">
<plist version="1.0">
<dict>
	<key>Major Version</key><integer>1</integer>
	<key>Tracks</key>
	<dict>
		<key>101</key>
		<dict>
			<key>Track ID</key><integer>101</integer>
			<key>Name</key><string>Don't Stop</string>
			<key>Artist</key><string>Kay &amp; Co</string>
			<key>Total Time</key><integer>215000</integer>
			<key>Size</key><integer>5000000</integer>
			<key>Rating</key><integer>80</integer>
			<key>BPM</key><integer>124</integer>
			<key>Date Added</key><date>2020-01-02T03:04:05Z</date>
			<key>Location</key><string>file://localhost/Music/My%20Songs/Caf%C3%A9+Night.mp3</string>
		</dict>
		<key>102</key>
		<dict>
			<key>Track ID</key><integer>102</integer>
			<key>Location</key><string>file:///Music/untitled.m4a</string>
		</dict>
		<key>103</key>
		<dict>
			<key>Track ID</key><integer>103</integer>
			<key>Name</key><string>Stream</string>
			<key>Location</key><string>http://example.org/stream</string>
		</dict>
	</dict>
	<key>Playlists</key>
	<array>
		<dict>
			<key>Name</key><string>Library</string>
			<key>Master</key><true/>
			<key>Playlist Items</key>
			<array><dict><key>Track ID</key><integer>101</integer></dict></array>
		</dict>
		<dict>
			<key>Name</key><string>Sunday</string>
			<key>Playlist Items</key>
			<array>
				<dict><key>Track ID</key><integer>102</integer></dict>
				<dict><key>Track ID</key><integer>101</integer></dict>
				<dict><key>Track ID</key><integer>102</integer></dict>
			</array>
		</dict>
	</array>
</dict>
</plist>
)";

TEST (ItunesLibrary, TracksAndPlaylistsInTheirOrder)
{
    TempLibrary lib;
    const auto path = lib.folder / "iTunes Music Library.xml";
    std::ofstream (path) << kLibrary;

    const auto result = readItunesLibrary (*lib.manager, juce::File (juce::String (path)));
    EXPECT_TRUE (result.readable);
    // All three tracks are counted, though the stream has no file and is not listed below.
    EXPECT_EQ (result.tracks, 3);
    // Only Sunday is stored; the master Library list is not.
    EXPECT_EQ (result.playlists, 1);

    SongRecord r;
    ASSERT_EQ (lib.manager->readItunesSong (101, r), 0);
    EXPECT_EQ (r[SongColumn::title], "Don't Stop");
    EXPECT_EQ (r[SongColumn::artist], "Kay & Co");
    // The URL is decoded: the localhost host is dropped, %20 becomes a space, the percent-encoded
    // bytes become those UTF-8 bytes, and the plus stays a plus.
    EXPECT_EQ (r[SongColumn::filename], juce::String::fromUTF8 ("/Music/My Songs/Caf\xc3\xa9+Night.mp3"));
    // Total Time is in milliseconds: 215000 gives 215 seconds.
    EXPECT_EQ (r[SongColumn::duration], "215");
    // The 0–100 rating scale becomes stars: 80 gives 4.
    EXPECT_EQ (r[SongColumn::rating], "4");
    EXPECT_EQ (r[SongColumn::bpm], "124.0");
    // Date Added is stored as Unix seconds of the UTC timestamp.
    EXPECT_EQ (r[SongColumn::dateadded], "1577934245");
    ASSERT_EQ (lib.manager->readItunesSong (102, r), 0);
    EXPECT_EQ (r[SongColumn::filename], "/Music/untitled.m4a");
    // With no Name, the title falls back to the file name without its extension.
    EXPECT_EQ (r[SongColumn::title], "untitled");

    // The iTunes library lists songs with a file; the playlist keeps its order and repeats.
    EXPECT_THAT (songIds (rowsOf (*lib.manager, { ListKind::ItunesLibrary }, { 5, true })), ElementsAre (101, 102));
    const auto lists = lib.manager->itunesPlaylists();
    ASSERT_EQ (lists.size(), 1u);
    EXPECT_EQ (lists[0].name, "Sunday");
    // The playlist keeps its order and its repeated entry: 102, 101, 102.
    EXPECT_THAT (songIds (rowsOf (*lib.manager, { ListKind::ItunesPlaylist, lists[0].id })), ElementsAre (102, 101, 102));

    // Reading again replaces what was there; the user's own library is untouched.
    EXPECT_EQ (readItunesLibrary (*lib.manager, juce::File (juce::String (path))).tracks, 3);
    EXPECT_EQ (lib.manager->itunesPlaylists().size(), 1u);
    // songCount counts the user's own library, which reading iTunes never fills.
    EXPECT_EQ (lib.manager->songCount(), 0);
}

TEST (ItunesLibrary, MissingOrForeignFilesLeaveTheTablesEmpty)
{
    TempLibrary lib;
    const auto path = lib.folder / "library.xml";
    std::ofstream (path) << kLibrary;
    ASSERT_EQ (readItunesLibrary (*lib.manager, juce::File (juce::String (path))).tracks, 3);

    // Each file that is not a library must empty the tables filled by the read above rather than
    // leave the old tracks.
    const juce::String foreign[] = { "<plist><array/></plist>", "<midiMapping version=\"2000\"/>", "not xml at all" };
    for (const auto& text : foreign)
    {
        std::ofstream (path, std::ios::trunc) << text;
        const auto result = readItunesLibrary (*lib.manager, juce::File (juce::String (path)));
        EXPECT_FALSE (result.readable) << text;
        EXPECT_TRUE (rowsOf (*lib.manager, { ListKind::ItunesLibrary }).empty()) << text;
        EXPECT_TRUE (lib.manager->itunesPlaylists().empty());
    }
    EXPECT_FALSE (readItunesLibrary (*lib.manager, juce::File (juce::String (lib.folder / "none.xml"))).readable);
    // Only file URLs with no host or with localhost give a path; another host or a bare path gives
    // an empty string.
    EXPECT_EQ (pathFromFileUrl ("file://otherhost/share/a.mp3"), "");
    EXPECT_EQ (pathFromFileUrl ("/plain/path.mp3"), "");
}

// Wraps dict content in the XML header and plist root that the reader expects.
std::string plist (const std::string& body)
{
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
           "<!DOCTYPE plist PUBLIC \"-//Apple Computer//DTD PLIST 1.0//EN\" \"http://www.apple.com/DTDs/PropertyList-1.0.dtd\">\n"
           "<plist version=\"1.0\"><dict>" + body + "</dict></plist>\n";
}

// One track entry keyed by its id, with a Track ID, any extra keys and a location under /m named
// after the id.
std::string track (const std::string& id, const std::string& rest = {})
{
    return "<key>" + id + "</key><dict><key>Track ID</key><integer>" + id + "</integer>" + rest
           + "<key>Location</key><string>file://localhost/m/" + id + ".mp3</string></dict>";
}

std::string repeated (const std::string& s, int n)
{
    std::string out;
    for (int i = 0; i < n; ++i)
        out += s;
    return out;
}

// Files another program, a damaged disk or someone hostile may leave where the settings
// point: none may hang or crash the reader, and what is readable of them is read.
TEST (ItunesLibrary, HostileFilesNeitherHangNorCrash)
{
    const std::string whole = plist ("<key>Tracks</key><dict>" + track ("7", "<key>Name</key><string>Caf\xc3\xa9</string>") + "</dict>");
    // Each case holds the bytes written to the file and the readable flag and counts it must give.
    // The out-of-range case expects three tracks with unusable ids to be dropped while track 3
    // stays. The nesting cases go 100000 levels deep.
    const struct
    {
        const char* name;
        std::string text;
        bool readable;
        int tracks;
        int playlists;
    } cases[] = {
        { "a well-formed library", whole, true, 1, 0 },
        { "an instruction followed by text inside an element",
          "<plist><dict><key>Tracks</key><dict><?x?>y</dict></dict></plist>", false, 0, 0 },
        { "cut inside a character", whole.substr (0, whole.find ("\xc3\xa9") + 1), false, 0, 0 },
        { "cut inside a tag", whole.substr (0, whole.size() / 2), false, 0, 0 },
        { "nested a hundred thousand deep",
          "<plist>" + repeated ("<dict><key>Tracks</key>", 100000) + repeated ("</dict>", 100000) + "</plist>", false, 0, 0 },
        { "nested a hundred thousand deep inside a track",
          plist ("<key>Tracks</key><dict>" + track ("1", "<key>Name</key>" + repeated ("<array>", 100000)
                                                        + repeated ("</array>", 100000)) + "</dict>"), false, 0, 0 },
        { "numbers far out of range",
          plist ("<key>Tracks</key><dict>"
                 + track ("99999999999999999999999") + track ("-5") + track ("2147483648")
                 + track ("3", "<key>Size</key><integer>99999999999999999999999999</integer><key>Rating</key><integer>100000</integer>"
                               "<key>Total Time</key><integer>-1</integer><key>Year</key><integer>1e999</integer>"
                               "<key>Date Added</key><date>9999-99-99T99:99:99Z</date><key>Play Date UTC</key><date>20</date>")
                 + "</dict><key>Playlists</key><array><dict><key>Name</key><string>n</string><key>Playlist Items</key><array>"
                   "<dict><key>Track ID</key><integer>184467440737095516160</integer></dict>"
                   "<dict><key>Track ID</key><integer>3</integer></dict></array></dict></array>"),
          true, 1, 1 },
        { "keys without values and values without keys",
          plist ("<key>Tracks</key><dict><key>1</key><dict><key>Track ID</key></dict><dict/><key>2</key>"
                 "<dict><key>Name</key><string>no id</string></dict>" + track ("4") + "<key>dangling</key></dict>"
                 "<key>Playlists</key><array><dict/><string>not a playlist</string><dict><key>Playlist Items</key>"
                 "<string>not a list</string></dict><dict><key>Name</key></dict></array><key>Last</key>"),
          true, 1, 3 },
        { "tracks that are not a dict", plist ("<key>Tracks</key><array>" + track ("1") + "</array>"), false, 0, 0 },
        { "lists that name themselves and each other as parents, and the same track twice",
          plist ("<key>Tracks</key><dict>" + track ("5") + track ("5") + "</dict><key>Playlists</key><array>"
                 "<dict><key>Name</key><string>a</string><key>Playlist Persistent ID</key><string>A</string>"
                 "<key>Parent Persistent ID</key><string>A</string><key>Playlist Items</key><array>"
                 "<dict><key>Track ID</key><integer>5</integer></dict><dict><key>Track ID</key><integer>5</integer></dict></array></dict>"
                 "<dict><key>Name</key><string>b</string><key>Playlist Persistent ID</key><string>B</string>"
                 "<key>Parent Persistent ID</key><string>A</string></dict></array>"),
          true, 1, 2 },
        { "an empty file", "", false, 0, 0 },
        { "bytes that are not text", std::string ("\xff\xfe\x00<\x00p\x00", 7), false, 0, 0 },
    };

    TempLibrary lib;
    const auto path = lib.folder / "iTunes Music Library.xml";
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        // Binary mode writes the NUL and other non-text bytes of the last case unchanged, and
        // trunc drops the previous case's text.
        std::ofstream (path, std::ios::binary | std::ios::trunc) << c.text;
        ItunesReadResult result;
        // A 60-second limit per case; on a hang, mustFinish ends the process, so a stuck parse
        // cannot outlive the test's objects.
        mustFinish (c.name, [&] { result = readItunesLibrary (*lib.manager, juce::File (juce::String (path))); }, 60);
        EXPECT_EQ (result.readable, c.readable);
        EXPECT_EQ (result.tracks, c.tracks);
        EXPECT_EQ (result.playlists, c.playlists);
        // The stored tables must match the counts the result reports.
        EXPECT_EQ (int (rowsOf (*lib.manager, { ListKind::ItunesLibrary }).size()), c.tracks);
        EXPECT_EQ (int (lib.manager->itunesPlaylists().size()), c.playlists);
        // The cache of the unchanged file must not hide the next case: each differs in size or time.
        lib.manager->clearItunes();
    }

    // What was readable of the out-of-range case: the track, without the numbers.
    std::ofstream (path, std::ios::trunc) << cases[6].text;
    // Re-reads case 6, the out-of-range numbers, after clearItunes emptied the tables.
    ASSERT_TRUE (readItunesLibrary (*lib.manager, juce::File (juce::String (path))).readable);
    SongRecord r;
    ASSERT_EQ (lib.manager->readItunesSong (3, r), 0);
    // Each out-of-range value is stored as 0: the huge size, the rating of 100000, the year 1e999
    // and the impossible date.
    EXPECT_EQ (r[SongColumn::filesize], "0");
    EXPECT_EQ (r[SongColumn::rating], "0");
    EXPECT_EQ (r[SongColumn::year], "0");
    EXPECT_EQ (r[SongColumn::dateadded], "0");
    // Only item 3 remains in the playlist; the id past 64 bits is dropped.
    EXPECT_THAT (songIds (rowsOf (*lib.manager, { ListKind::ItunesPlaylist, lib.manager->itunesPlaylists()[0].id })), ElementsAre (3));
}

// The file is parsed once: a library file unchanged since this connection last read it is
// not read again (every deck would parse a large file at every start otherwise), and a
// changed one is.
TEST (ItunesLibrary, AnUnchangedFileIsNotReadAgain)
{
    TempLibrary lib;
    const auto path = lib.folder / "iTunes Music Library.xml";
    std::ofstream (path) << kLibrary;
    const juce::File file { juce::String (path) };
    ASSERT_EQ (readItunesLibrary (*lib.manager, file).tracks, 3);
    // The generation marks the parse that filled the tables; below, it changes only when the file
    // is read again.
    const auto generation = lib.manager->itunesGeneration();

    // Changes a row directly, so a second read that truly reloaded the file would overwrite the
    // mark.
    ASSERT_EQ (lib.manager->execute ("UPDATE itunes_songs SET title = 'marked' WHERE id = 101"), 0);
    const auto again = readItunesLibrary (*lib.manager, file);
    EXPECT_TRUE (again.readable);
    EXPECT_EQ (again.tracks, 3);
    EXPECT_EQ (again.playlists, 1);
    SongRecord r;
    lib.manager->readItunesSong (101, r);
    EXPECT_EQ (r[SongColumn::title], "marked") << "read again though unchanged";
    EXPECT_EQ (lib.manager->itunesGeneration(), generation);

    // Touched (same size, another time): read again.
    struct utimbuf times { 1000000000, 1000000000 };
    // Sets both file times to a fixed older value: the size stays the same but the time differs,
    // so the file counts as changed.
    ASSERT_EQ (::utime (path.c_str(), &times), 0);
    EXPECT_EQ (readItunesLibrary (*lib.manager, file).tracks, 3);
    lib.manager->readItunesSong (101, r);
    EXPECT_EQ (r[SongColumn::title], "Don't Stop");
    EXPECT_GT (lib.manager->itunesGeneration(), generation);
}

// The iTunes tables are this connection's own: filling them never takes the write lock of
// the file the decks share, so a deck reading a large library holds no other deck up.
TEST (ItunesLibrary, ReadingNeedsNoLockOnTheSharedFile)
{
    TempLibrary lib;
    const auto path = lib.folder / "iTunes Music Library.xml";
    std::ofstream (path) << kLibrary;

    sqlite3* other = nullptr;
    // A second connection takes the write lock on the shared file with BEGIN IMMEDIATE and holds
    // it through the read.
    ASSERT_EQ (sqlite3_open (lib.file.getFullPathName().toRawUTF8(), &other), SQLITE_OK);
    ASSERT_EQ (sqlite3_exec (other, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr), SQLITE_OK);
    // With a 50 ms busy timeout, any write to the locked file would give up quickly rather than
    // wait.
    lib.manager->setBusyTimeout (50);
    const auto result = readItunesLibrary (*lib.manager, juce::File (juce::String (path)));
    // The lock is released only after the read has returned.
    sqlite3_exec (other, "ROLLBACK", nullptr, nullptr, nullptr);
    sqlite3_close (other);
    EXPECT_TRUE (result.readable);
    EXPECT_EQ (result.tracks, 3);
    EXPECT_EQ (lib.manager->itunesPlaylists().size(), 1u);
}

// Every deck fills its own tables, but the file is parsed once for all of them; a deck
// that closes while the parse runs stops waiting at once.
TEST (ItunesLibrary, DecksShareOneParseAndAClosingDeckDoesNotWaitForIt)
{
    TempLibrary deckA, deckB;
    const auto path = deckA.folder / "iTunes Music Library.xml";
    std::ofstream (path) << kLibrary;
    const juce::File file { juce::String (path) };
    // The cache is shared across the process, so parse counts are measured relative to before.
    auto& cache = ItunesParseCache::shared();

    const int before = cache.parsesStarted();
    EXPECT_EQ (readItunesLibrary (*deckA.manager, file).tracks, 3);
    EXPECT_EQ (readItunesLibrary (*deckB.manager, file).tracks, 3);
    // Two decks reading the same unchanged file start only one parse between them.
    EXPECT_EQ (cache.parsesStarted(), before + 1) << "the second deck parsed the file again";
    SongRecord r;
    deckB.manager->readItunesSong (101, r);
    EXPECT_EQ (r[SongColumn::title], "Don't Stop") << "each deck has the tracks in its own tables";

    // A large file, and a deck that is told to stop while it waits.
    const auto big = deckA.folder / "big.xml";
    {
        std::ofstream out (big);
        out << "<?xml version=\"1.0\"?><plist version=\"1.0\"><dict><key>Tracks</key><dict>";
        // 60000 tracks make the parse last long enough for the stop to arrive while it runs.
        for (int i = 1; i <= 60000; ++i)
            out << "<key>" << i << "</key><dict><key>Track ID</key><integer>" << i
                << "</integer><key>Name</key><string>Song " << i << "</string><key>Location</key>"
                << "<string>file:///m/" << i << ".mp3</string></dict>";
        out << "</dict></dict></plist>";
    }
    std::atomic<bool> stop { false };
    auto waiting = std::async (std::launch::async, [&]
    {
        return readItunesLibrary (*deckA.manager, juce::File (juce::String (big)), &stop);
    });
    // Waits until the big file's parse has started before raising stop, so the reader is stopped
    // while it waits rather than before it begins.
    while (cache.parsesStarted() < before + 2)
        std::this_thread::sleep_for (std::chrono::milliseconds (1));
    stop = true;
    // A stopped reader must return promptly instead of sitting out the whole parse.
    ASSERT_EQ (waiting.wait_for (std::chrono::seconds (60)), std::future_status::ready) << "the stopped reader hung";
    EXPECT_FALSE (waiting.get().readable) << "a stopped read stores nothing";

    // The parse went on without it and is there for the next deck.
    EXPECT_EQ (readItunesLibrary (*deckB.manager, juce::File (juce::String (big))).tracks, 60000);
    EXPECT_EQ (cache.parsesStarted(), before + 2);
}

} // namespace
} // namespace pt::test
