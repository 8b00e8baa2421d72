#pragma once
// One row of the `songs` table as it moves between the database, the tag reader and the
// library table: the song id and one text per column, in the table's column order. Every
// value is held as text and an empty text means "not known"; the database converts
// numbers on the way in (the columns' declared types) and out.
//
// Plain data; any thread.

#include <juce_core/juce_core.h>

#include <array>

namespace pt
{

/** The 32 columns of `songs` after `id`, in declaration order. */
enum class SongColumn
{
    album, analyzed, artist, autoadvancedtimes, bitrate, bpm, channels, colour, comment,
    dateadded, datecreated, datemodified, duration, filename, filesize, format, genre,
    grouping, hashcode, key, lastplayed, playcount, rating, removabledrive, samplerate,
    title, totalplayedtime, tracknum, usereserved, vbr, volumelabel, year
};

struct SongColumnInfo
{
    const char* name;
    const char* declaration;   // exactly as the table declares it: files stay compatible
    bool isText;
};

namespace songs
{
    constexpr int kNumColumns = 32;

    inline const std::array<SongColumnInfo, kNumColumns>& columns()
    {
        static const std::array<SongColumnInfo, kNumColumns> table { {
            { "album", "album TEXT DEFAULT ''", true },
            { "analyzed", "analyzed INTEGER DEFAULT 0", false },
            { "artist", "artist TEXT DEFAULT ''", true },
            { "autoadvancedtimes", "autoadvancedtimes INTEGER DEFAULT 0", false },
            { "bitrate", "bitrate INTEGER DEFAULT 0", false },
            { "bpm", "bpm REAL DEFAULT 0", false },
            { "channels", "channels INTEGER DEFAULT 0", false },
            { "colour", "colour INTEGER DEFAULT 0", false },
            { "comment", "comment TEXT DEFAULT ''", true },
            { "dateadded", "dateadded INTEGER DEFAULT 0", false },
            { "datecreated", "datecreated INTEGER DEFAULT 0", false },
            { "datemodified", "datemodified INTEGER DEFAULT 0", false },
            { "duration", "duration INTEGER DEFAULT 0", false },
            { "filename", "filename TEXT DEFAULT ''", true },
            { "filesize", "filesize INTEGER DEFAULT 0", false },
            { "format", "format TEXT DEFAULT ''", true },
            { "genre", "genre TEXT DEFAULT ''", true },
            { "grouping", "grouping TEXT DEFAULT ''", true },
            { "hashcode", "hashcode INTEGER DEFAULT 0", false },
            { "key", "key TEXT DEFAULT ''", true },
            { "lastplayed", "lastplayed INTEGER DEFAULT 0", false },
            { "playcount", "playcount INTEGER DEFAULT 0", false },
            { "rating", "rating INTEGER DEFAULT 0", false },
            { "removabledrive", "removabledrive INTEGER DEFAULT 0", false },
            { "samplerate", "samplerate INTEGER DEFAULT 0", false },
            { "title", "title TEXT DEFAULT ''", true },
            { "totalplayedtime", "totalplayedtime INTEGER DEFAULT 0", false },
            { "tracknum", "tracknum INTEGER DEFAULT 0", false },
            { "usereserved", "usereserved INTEGER DEFAULT 0", false },
            { "vbr", "vbr INTEGER DEFAULT 0", false },
            { "volumelabel", "volumelabel TEXT DEFAULT ''", true },
            { "year", "year INTEGER DEFAULT 0", false },
        } };
        return table;
    }

    inline const SongColumnInfo& info (SongColumn c) { return columns()[size_t (c)]; }
    inline const char* name (SongColumn c) { return info (c).name; }
} // namespace songs

struct SongRecord
{
    int id = -1;   // -1 while the song is not in the database
    std::array<juce::String, songs::kNumColumns> values;

    const juce::String& operator[] (SongColumn c) const { return values[size_t (c)]; }
    juce::String& operator[] (SongColumn c) { return values[size_t (c)]; }
};

} // namespace pt
