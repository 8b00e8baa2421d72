// Reading an iTunes library file into the library's iTunes tables.

#include "library/ItunesLibraryReader.h"
#include "tests/library/LibraryTestSupport.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fstream>

namespace pt::test
{
namespace
{

using testing::ElementsAre;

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
    EXPECT_EQ (result.tracks, 3);
    EXPECT_EQ (result.playlists, 1);

    SongRecord r;
    ASSERT_EQ (lib.manager->readItunesSong (101, r), 0);
    EXPECT_EQ (r[SongColumn::title], "Don't Stop");
    EXPECT_EQ (r[SongColumn::artist], "Kay & Co");
    EXPECT_EQ (r[SongColumn::filename], juce::String::fromUTF8 ("/Music/My Songs/Caf\xc3\xa9+Night.mp3"));
    EXPECT_EQ (r[SongColumn::duration], "215");
    EXPECT_EQ (r[SongColumn::rating], "4");
    EXPECT_EQ (r[SongColumn::bpm], "124.0");
    EXPECT_EQ (r[SongColumn::dateadded], "1577934245");
    ASSERT_EQ (lib.manager->readItunesSong (102, r), 0);
    EXPECT_EQ (r[SongColumn::filename], "/Music/untitled.m4a");
    EXPECT_EQ (r[SongColumn::title], "untitled");

    // The iTunes library lists songs with a file; the playlist keeps its order and repeats.
    EXPECT_THAT (songIds (rowsOf (*lib.manager, { ListKind::ItunesLibrary }, { 5, true })), ElementsAre (101, 102));
    const auto lists = lib.manager->itunesPlaylists();
    ASSERT_EQ (lists.size(), 1u);
    EXPECT_EQ (lists[0].name, "Sunday");
    EXPECT_THAT (songIds (rowsOf (*lib.manager, { ListKind::ItunesPlaylist, lists[0].id })), ElementsAre (102, 101, 102));

    // Reading again replaces what was there; the user's own library is untouched.
    EXPECT_EQ (readItunesLibrary (*lib.manager, juce::File (juce::String (path))).tracks, 3);
    EXPECT_EQ (lib.manager->itunesPlaylists().size(), 1u);
    EXPECT_EQ (lib.manager->songCount(), 0);
}

TEST (ItunesLibrary, MissingOrForeignFilesLeaveTheTablesEmpty)
{
    TempLibrary lib;
    const auto path = lib.folder / "library.xml";
    std::ofstream (path) << kLibrary;
    ASSERT_EQ (readItunesLibrary (*lib.manager, juce::File (juce::String (path))).tracks, 3);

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
    EXPECT_EQ (pathFromFileUrl ("file://otherhost/share/a.mp3"), "");
    EXPECT_EQ (pathFromFileUrl ("/plain/path.mp3"), "");
}

} // namespace
} // namespace pt::test
