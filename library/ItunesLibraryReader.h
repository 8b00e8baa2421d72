#pragma once
// Reads an iTunes library file (an Apple property-list XML, "iTunes Music Library.xml")
// into the library's iTunes tables: each track becomes a row of `itunes_songs` under its
// track id, with its file URL decoded to a path, and each playlist (except the master
// list of everything) a row of `itunes_playlists` with its tracks in their order. The
// tables are emptied first; a missing file or one that is not such a library leaves
// them empty.
//
// The file is another program's and may be damaged or hostile: it is read through the
// checked XML reader, nesting deeper than any property list is refused before parsing,
// and numbers out of range count as absent. Parsing happens outside any transaction;
// only the inserts run in one, on this connection's own temporary tables, so the shared
// file is never locked for it. A file unchanged since it was last read into this
// connection (same path, size and modification time) is not read again.
//
// Threads: any thread but the audio thread (LibraryLink reads on a thread of its own).

#include "library/SongManager.h"

#include <atomic>
#include <string>
#include <utility>
#include <vector>

namespace pt
{

struct ItunesReadResult
{
    int tracks = 0;
    int playlists = 0;
    bool readable = false;   // false: missing, or not an iTunes library
};

/** What a library file holds, parsed and not yet stored. */
struct ItunesLibrary
{
    bool readable = false;
    std::vector<SongRecord> tracks;
    std::vector<std::pair<juce::String, std::vector<int>>> playlists;   // name, track ids
};

/** Parses the bytes of a library file. `stop` (optional) abandons the work early. */
ItunesLibrary parseItunesLibrary (const std::string& bytes, const std::atomic<bool>* stop = nullptr);

/** Replaces the iTunes tables with `parsed` in one transaction on the temporary tables,
    and notes `stamp` as what they were filled from. */
ItunesReadResult storeItunesLibrary (SongManager& manager, const ItunesLibrary& parsed, const juce::String& stamp = {});

/** What tells one state of a library file from another: path, inode, size and
    modification time; empty when it is not a readable regular file. */
juce::String itunesFileStamp (const juce::File& file);

/** Reads `libraryFile` into the tables, unless the tables already hold this very file. */
ItunesReadResult readItunesLibrary (SongManager& manager, const juce::File& libraryFile,
                                    const std::atomic<bool>* stop = nullptr);

/** "file://localhost/Music/My%20Song.mp3" -> "/Music/My Song.mp3"; other URLs -> empty. */
juce::String pathFromFileUrl (const juce::String& url);

} // namespace pt
