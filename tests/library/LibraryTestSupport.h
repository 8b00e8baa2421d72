#pragma once
// A library database in a temporary folder, and songs made straight in it.

#include "library/SongManager.h"
#include "tests/support/TempFolder.h"

#include <sqlite3.h>

#include <memory>

namespace pt::test
{

struct TempLibrary
{
    TempFolder folder { "platterama-library" };
    juce::File file { juce::String (folder / "pt_music_library.sqlite") };
    std::unique_ptr<SongManager> manager = std::make_unique<SongManager> (file);

    void reopen()
    {
        manager.reset();
        manager = std::make_unique<SongManager> (file);
    }

    /** Adds a song with the given path and title (and fields), returns its id. */
    int add (const juce::String& path, const juce::String& title = {},
             std::initializer_list<std::pair<SongColumn, juce::String>> fields = {})
    {
        SongRecord r;
        r[SongColumn::filename] = path;
        r[SongColumn::title] = title;
        r[SongColumn::duration] = "60";
        r[SongColumn::filesize] = "1000";
        for (const auto& [c, v] : fields)
            r[c] = v;
        int id = -1;
        manager->addSong (r, &id);
        return id;
    }

    juce::String field (int id, SongColumn c)
    {
        SongRecord r;
        manager->readSong (id, r);
        return r[c];
    }

    /** A number from the file through a second, bare connection (what another process sees). */
    long long scalar (const char* sql)
    {
        sqlite3* db = nullptr;
        sqlite3_open_v2 (file.getFullPathName().toRawUTF8(), &db, SQLITE_OPEN_READONLY, nullptr);
        sqlite3_stmt* s = nullptr;
        long long v = -999;
        if (sqlite3_prepare_v2 (db, sql, -1, &s, nullptr) == SQLITE_OK && sqlite3_step (s) == SQLITE_ROW)
            v = sqlite3_column_int64 (s, 0);
        sqlite3_finalize (s);
        sqlite3_close (db);
        return v;
    }
};

inline std::vector<int> songIds (const std::vector<ListRow>& rows)
{
    std::vector<int> ids;
    for (const auto& r : rows)
        ids.push_back (r.songId);
    return ids;
}

inline std::vector<ListRow> rowsOf (SongManager& m, ListItem item, ListQuery q = {})
{
    std::vector<ListRow> rows;
    m.listSongs (item, q, rows);
    return rows;
}

} // namespace pt::test
