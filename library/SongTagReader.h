#pragma once
// Reads a music file's tags and audio properties into a song record with TagLib.
//
// Common tag: title, artist, album, comment, genre, year, track number. Audio properties:
// bitrate (kbit/s), sample rate, channels, duration (s). The tempo comes from the field
// each kind of file keeps it in (Xiph comment "BPM" in Ogg and FLAC, ID3v2 "TBPM" in MP3
// and the ID3v2 tags of WAV and AIFF, "WM/BeatsPerMinute" in WMA, "tmpo" in MP4), the
// rating from the first ID3v2 "POPM" frame. `format` names the codec and `vbr` is 1 for
// an MP3 with a Xing or VBRI header and for Vorbis and Opus, which have no fixed rate.
// The musical key is not read: the user edits it.
//
// Any thread; each call opens the file itself.

#include "library/SongRecord.h"

namespace pt
{

/** Fills the tag and property columns of `record` from the file; leaves the others.
    False when TagLib cannot open the file (the record's tag columns then stay empty). */
bool readSongTags (const juce::File& file, SongRecord& record);

/** The POPM rating byte as stars: 0 -> 0, 1..63 -> 1, 64..127 -> 2, 128..191 -> 3,
    192..229 -> 4, 230..255 -> 5. */
int starsFromPopularimeter (int ratingByte) noexcept;

} // namespace pt
