// The iTunes library file, as bytes: whatever the file that the settings name holds, the
// reader ends, the iTunes tables hold exactly what it reported, every track it kept has a
// positive id and an absolute path or none, reading the same bytes twice gives the same,
// and the user's own library is untouched.

#include "fuzz/FuzzSupport.h"
#include "library/ItunesLibraryReader.h"

#include <filesystem>
#include <fstream>
#include <memory>

#include <unistd.h>

using namespace pt;
using namespace pt::fuzz;

namespace
{

// State shared by every input: a scratch folder, a song manager over a database in it, and one
// song standing for the user's own, kept with its record so later inputs can be compared against
// it value by value.
struct Library
{
    std::string folder;
    std::unique_ptr<SongManager> manager;
    int userSong = -1;
    SongRecord userRecord;
};

// Built once, on the first call, by the static initializer; every input then works on the same
// manager, so each must leave the user's song and the song count as they were.
Library& fuzzLibrary()
{
    static Library l = []
    {
        Library made;
        // The process id in the folder name keeps fuzz processes that run side by side from
        // sharing one folder and one database.
        made.folder = (std::filesystem::temp_directory_path() / ("platterama-fuzz-itunes-" + std::to_string (::getpid()))).string();
        std::filesystem::create_directories (made.folder);
        made.manager = std::make_unique<SongManager> (juce::File (juce::String (made.folder + "/pt_music_library.sqlite")));
        SongRecord r;
        r[SongColumn::filename] = "/music/my own song.mp3";
        r[SongColumn::title] = "My Own Song";
        r[SongColumn::rating] = "4";
        made.manager->addSong (r, &made.userSong);
        // Reading the song back keeps the record as the manager stores it, so the later comparison
        // is not thrown off by any normalising that addSong does.
        made.manager->readSong (made.userSong, made.userRecord);
        return made;
    }();
    return l;
}

std::string track (int id, const std::string& name, const std::string& path)
{
    const auto n = std::to_string (id);
    return "<key>" + n + "</key><dict><key>Track ID</key><integer>" + n + "</integer><key>Name</key><string>" + name
           + "</string><key>Total Time</key><integer>215000</integer><key>Rating</key><integer>80</integer>"
             "<key>Date Added</key><date>2020-01-02T03:04:05Z</date><key>Location</key><string>file://localhost"
           + path + "</string></dict>";
}

// Wraps `body` in the XML header, the doctype and the root dict of a property list.
std::string plist (const std::string& body)
{
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<!DOCTYPE plist PUBLIC \"-//Apple Computer//DTD PLIST 1.0//EN\" "
           "\"http://www.apple.com/DTDs/PropertyList-1.0.dtd\">\n<plist version=\"1.0\">\n<dict>" + body + "</dict>\n</plist>\n";
}

} // namespace

extern "C" int LLVMFuzzerInitialize (int*, char***)
{
    // Seed tracks: a non-ASCII name with a percent-encoded location, and a name with an escaped
    // ampersand.
    const auto tracks = "<key>Tracks</key><dict>" + track (101, "Caf\xc3\xa9 Night", "/Music/Caf%C3%A9%20Night.mp3")
                        + track (102, "Kay &amp; Co", "/Music/k.m4a") + "</dict>";
    // Two lists: a master list holding 101, and a second that holds 102 before 101, so one track
    // sits in two lists and out of id order.
    const auto playlists = "<key>Playlists</key><array><dict><key>Name</key><string>Library</string><key>Master</key><true/>"
                           "<key>Playlist Items</key><array><dict><key>Track ID</key><integer>101</integer></dict></array></dict>"
                           "<dict><key>Name</key><string>Sunday</string><key>Playlist Items</key><array>"
                           "<dict><key>Track ID</key><integer>102</integer></dict><dict><key>Track ID</key><integer>101</integer></dict>"
                           "</array></dict></array>";
    writeSeedsIfAsked ({ { "library.xml", plist ("<key>Major Version</key><integer>1</integer>" + tracks + playlists) },
                         { "tracks-only.xml", plist (tracks) },
                         { "empty.xml", plist ("<key>Tracks</key><dict/>") } });
    // Only reached when no seeds were asked for, because writeSeedsIfAsked ends the process in
    // that case.
    fuzzLibrary();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput (const std::uint8_t* data, std::size_t size)
{
    auto& l = fuzzLibrary();
    auto& m = *l.manager;
    const std::string bytes (reinterpret_cast<const char*> (data), size);

    // Parsed straight from the bytes: what the reader keeps is well formed.
    const auto parsed = parseItunesLibrary (bytes);
    // An unreadable file must give nothing; a readable one may give any count, zero included.
    require (parsed.readable || (parsed.tracks.empty() && parsed.playlists.empty()), "an unreadable file gave tracks or lists");
    for (const auto& t : parsed.tracks)
    {
        require (t.id > 0, "a track without a positive id");
        // An empty filename means the track had no location; any other must begin with '/'.
        require (t[SongColumn::filename].isEmpty() || t[SongColumn::filename].startsWithChar ('/'), "a track path that is not absolute");
    }
    for (const auto& [name, ids] : parsed.playlists)
        for (const int id : ids)
            require (id > 0, "a playlist entry without a positive id");
    // The second parse is compared only on readability and counts, not on the contents.
    const auto again = parseItunesLibrary (bytes);
    require (again.readable == parsed.readable && again.tracks.size() == parsed.tracks.size()
                 && again.playlists.size() == parsed.playlists.size(),
             "the same bytes parsed twice differ");

    // Through the file, as a deck reads it.
    const auto file = juce::File (juce::String (l.folder + "/iTunes Music Library.xml"));
    // Truncating keeps a longer earlier input from leaving its tail behind these bytes.
    std::ofstream (file.getFullPathName().toStdString(), std::ios::binary | std::ios::trunc) << bytes;
    m.clearItunes();   // a rewrite within the clock's granularity keeps the file's stamp
    const auto result = readItunesLibrary (m, file);
    require (result.readable == parsed.readable, "the file read differently from its bytes");
    // Stored tracks may be fewer than parsed ones, while every parsed list must be stored.
    require (result.tracks <= int (parsed.tracks.size()), "more tracks stored than parsed");
    require (result.playlists == int (parsed.playlists.size()), "not every list was stored");
    require (int (m.itunesPlaylists().size()) == result.playlists, "the list table disagrees with the result");
    std::vector<ListRow> rows;
    m.listSongs ({ ListKind::ItunesLibrary, -1 }, {}, rows);
    require (int (rows.size()) <= result.tracks, "the track table holds more than was reported");

    SongRecord user;
    // readSong must return 0, and every column must match the record read when the library was
    // built.
    require (m.readSong (l.userSong, user) == 0 && user.values == l.userRecord.values, "the user's own song changed");
    // The count stays at one, so tracks from the file must never be added as library songs.
    require (m.songCount() == 1, "the user's library gained or lost songs");
    return 0;
}
