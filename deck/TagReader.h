#pragma once
// Reads a track's title, artist and album from its file's tags.
//
// The loader thread calls readTags() once per load, before decoding. Tags are read with
// TagLib, which picks the tag format from the file's extension and contents; a file it
// cannot open or parse simply has no tags. A track always gets a title: when the tags give
// none, it is the file name without folder and extension.

#include <string>

namespace pt
{

struct TrackTags
{
    std::string title;   // UTF-8
    std::string artist;
    std::string album;
};

/** The tags of the file at `path`. Never throws; a missing, unreadable or garbage file gives
    the fallback title and empty artist and album. */
TrackTags readTags (const std::string& path) noexcept;

/** The file name of `path` without its folder and its extension: the part after the last
    "/" and before the last ".". A name whose only dot is its first character keeps it. */
std::string titleFromFileName (const std::string& path);

} // namespace pt
