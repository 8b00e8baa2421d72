#pragma once
// Reads an iTunes library file (an Apple property-list XML, "iTunes Music Library.xml")
// into the library's iTunes tables: each track becomes a row of `itunes_songs` under its
// track id, with its file URL decoded to a path, and each playlist (except the master
// list of everything) a row of `itunes_playlists` with its tracks in their order. The
// tables are emptied first; a missing file or one that is not such a library leaves
// them empty.
//
// Threads: wherever the SongManager is used (not the audio thread).

#include "library/SongManager.h"

namespace pt
{

struct ItunesReadResult
{
    int tracks = 0;
    int playlists = 0;
    bool readable = false;   // false: missing, or not an iTunes library
};

ItunesReadResult readItunesLibrary (SongManager& manager, const juce::File& libraryFile);

/** "file://localhost/Music/My%20Song.mp3" -> "/Music/My Song.mp3"; other URLs -> empty. */
juce::String pathFromFileUrl (const juce::String& url);

} // namespace pt
