// SongManager's list operations: user playlists, smart playlists, the automix and
// recommendation lists, the iTunes lists, sorting, searching and saved table layouts.

#include "library/SongManager.h"

#include "library/SqlStatement.h"

#include <sqlite3.h>

#include <algorithm>
#include <set>

namespace pt
{

namespace
{
    // Pairs a table column id with the ORDER BY text that sortClause appends and then completes
    // with a direction.
    struct SortColumn
    {
        int id;
        const char* clause;
    };

    // The table's column ids and the order each sorts by; 25 (the list's own order) and
    // 26 (status) are handled apart.
    const SortColumn kSortColumns[] = {
        { 5, " ORDER BY UPPER(title)" },   { 1, " ORDER BY UPPER(artist)" },  { 2, " ORDER BY UPPER(album)" },
        { 11, " ORDER BY duration" },      { 17, " ORDER BY bpm" },            { 18, " ORDER BY key_wheel(key)" },
        { 4, " ORDER BY UPPER(genre)" },   { 16, " ORDER BY UPPER(comment)" }, { 24, " ORDER BY UPPER(grouping)" },
        { 6, " ORDER BY tracknum" },       { 3, " ORDER BY year" },            { 12, " ORDER BY rating" },
        { 13, " ORDER BY playcount" },     { 8, " ORDER BY lastplayed" },      { 15, " ORDER BY UPPER(filename)" },
        { 10, " ORDER BY UPPER(format)" }, { 14, " ORDER BY bitrate" },        { 9, " ORDER BY filesize" },
        { 21, " ORDER BY samplerate" },    { 22, " ORDER BY channels" },       { 7, " ORDER BY dateadded" },
        { 19, " ORDER BY datecreated" },   { 20, " ORDER BY datemodified" },   { 23, " ORDER BY analyzed" },
    };

    // Header names (and database columns) by id 1..24, for tools that sort by name.
    const char* const kFieldNames[] = {
        "Artist", "Album", "Year", "Genre", "Title", "Track Number", "Date Added", "Last Played",
        "Filesize", "Format", "Time", "Rating", "Play Count", "Bitrate", "Filename", "Comment",
        "BPM", "Key", "Date Created", "Date Modified", "Samplerate", "Channels", "Analyzed", "Grouping"
    };
    // Parallel to kFieldNames: index i is column id i + 1. Index 10, "Time" or "duration", is id
    // 11, the same column kSortColumns sorts by duration.
    const char* const kFieldColumns[] = {
        "artist", "album", "year", "genre", "title", "tracknum", "dateadded", "lastplayed",
        "filesize", "format", "duration", "rating", "playcount", "bitrate", "filename", "comment",
        "bpm", "key", "datecreated", "datemodified", "samplerate", "channels", "analyzed", "grouping"
    };

    // Ordered lists sort by the id of their entry rows, which SQLite assigns on insertion, so the
    // order follows how the entries were added. Lists without entries of their own get an empty
    // string.
    const char* listOrder (ListKind kind)
    {
        switch (kind)
        {
            case ListKind::Playlist:       return " ORDER BY playlists_songs.id";
            case ListKind::Automix:        return " ORDER BY automix_songs.id";
            case ListKind::Recommendation: return " ORDER BY recommendation_songs.id";
            case ListKind::ItunesPlaylist: return " ORDER BY itunes_playlists_songs.id";
            case ListKind::Library:
            case ListKind::SmartPlaylist:
            case ListKind::ItunesLibrary:  break;
        }
        return "";
    }

    // A list counts as ordered exactly when listOrder gives a non-empty clause.
    bool isOrdered (ListKind kind) { return *listOrder (kind) != 0; }

    /** " title LIKE ?1 OR artist LIKE ?1 ...": one bound pattern for every column. */
    juce::String searchCondition (const juce::StringArray& columns)
    {
        juce::StringArray parts;
        for (const auto& c : columns)
            parts.add (" " + c + " LIKE ?1");
        // Each part begins with a space, so joining with " OR" gives " title LIKE ?1 OR artist
        // LIKE ?1" for two columns.
        return parts.joinIntoString (" OR");
    }
} // namespace

//==============================================================================
juce::String SongManager::sortClause (int columnId, bool forwards, ListKind kind)
{
    // Id 25 takes the list's own order, which is empty for unordered lists. Id 26 and unknown ids
    // match nothing and give an empty clause with no direction. For example, (17, false) gives "
    // ORDER BY bpm desc".
    juce::String clause;
    if (columnId == 25)
        clause = listOrder (kind);
    // Id 25 is not in kSortColumns, so this scan never overwrites the list order.
    for (const auto& c : kSortColumns)
        if (c.id == columnId)
            clause = c.clause;
    return clause.isEmpty() ? clause : clause + (forwards ? " asc" : " desc");
}

// The user's order is placed just before LIMIT so that the limit applies to the combined order.
// For example, stored "rating > 3 ORDER BY bpm LIMIT 50" with " ORDER BY UPPER(title) asc" gives
// "rating > 3 ORDER BY bpm,UPPER(title) asc LIMIT 50". The user's column then only breaks ties.
// Without a stored ORDER BY, the user's whole clause goes in front of LIMIT.
juce::String SongManager::mergeUserSort (const juce::String& stored, const juce::String& userClause)
{
    if (userClause.isEmpty() || ! stored.contains ("LIMIT"))
        return stored;   // without a LIMIT the stored order stands
    const auto clause = stored.contains ("ORDER BY") ? userClause.replace (" ORDER BY ", ",") + " LIMIT"
                                                     : userClause + " LIMIT";
    return stored.replace ("LIMIT", clause);
}

const juce::StringArray& SongManager::searchFields()
{
    // Every entry except "All" is also a database column name once lowercased, and searchColumns
    // relies on that.
    static const juce::StringArray fields { "All", "Title", "Artist", "Album", "BPM", "Key",
                                            "Genre", "Comment", "Grouping", "Year", "Filename" };
    return fields;
}

juce::StringArray SongManager::searchColumns (const juce::String& field)
{
    // An empty field means the same as "All": the ten columns of the other entries.
    if (field.equalsIgnoreCase ("All") || field.isEmpty())
        return { "title", "artist", "album", "bpm", "key", "genre", "comment", "grouping", "year", "filename" };
    // The match ignores case, so "bpm" or "BPM" gives {"bpm"}. An unknown field gives an empty
    // list, which listSongs reports as kInvalidArgument.
    for (const auto& f : searchFields())
        if (f.equalsIgnoreCase (field))
            return { f.toLowerCase() };
    return {};
}

// Accepts either the header name or the database column, ignoring case. For example, "Time" and
// "duration" both give 11, and an unknown name gives 0.
int SongManager::columnIdFor (const juce::String& name)
{
    for (int i = 0; i < int (std::size (kFieldNames)); ++i)
        if (name.equalsIgnoreCase (kFieldNames[i]) || name.equalsIgnoreCase (kFieldColumns[i]))
            return i + 1;
    // Status (26) has no name here and cannot be chosen this way.
    if (name.equalsIgnoreCase ("order") || name.equalsIgnoreCase ("#"))
        return 25;
    return 0;
}

//==============================================================================
int SongManager::listNamed (const char* table, std::vector<NamedList>& out)
{
    // The lock is recursive, so a method that holds it can call another that takes it too, as
    // listSmartPlaylist does with listSongs.
    const std::lock_guard<std::recursive_mutex> g (statementLock);
    // Cleared before the database check, so a caller sees an empty list on any failure.
    out.clear();
    if (db == nullptr)
        return library::kNotOpen;
    // The table name is joined into the SQL text, and the callers in this file pass fixed names.
    // Rows come in the user's sort_order, with id breaking ties.
    SqlStatement s (db, "SELECT id, name, sort_order FROM " + juce::String (table) + " ORDER BY sort_order, id");
    while (s.next())
        out.push_back ({ s.integer (0), s.text (1), s.integer (2) });
    return int (out.size());
}

// The result code is dropped; a closed database just yields an empty list.
std::vector<NamedList> SongManager::playlists()       { std::vector<NamedList> l; listNamed ("playlists", l); return l; }
std::vector<NamedList> SongManager::smartPlaylists()  { std::vector<NamedList> l; listNamed ("smart_playlists", l); return l; }
std::vector<NamedList> SongManager::itunesPlaylists() { std::vector<NamedList> l; listNamed ("itunes_playlists", l); return l; }

int SongManager::idByName (const char* table, const juce::String& name)
{
    const std::lock_guard<std::recursive_mutex> g (statementLock);
    if (db == nullptr)
        return library::kNotOpen;
    // When names repeat, the first by sort_order and then id wins.
    SqlStatement s (db, "SELECT id FROM " + juce::String (table) + " WHERE name = ?1 ORDER BY sort_order, id");
    s.bind (1, name);
    return s.next() ? s.integer (0) : library::kNotFound;
}

int SongManager::playlistId (const juce::String& name)      { return idByName ("playlists", name); }
int SongManager::smartPlaylistId (const juce::String& name) { return idByName ("smart_playlists", name); }

int SongManager::createPlaylist (const juce::String& name, int* newId)
{
    Transaction t (*this);
    if (db == nullptr)
        return library::kNotOpen;
    // A name that is blank after trimming is rejected before the transaction begins.
    if (name.trim().isEmpty())
        return library::kInvalidArgument;
    if (t.beginResult() != 0)
        return t.beginResult();
    // The new playlist goes after the last by sort_order, so it is 1 for the first playlist and
    // MAX + 1 afterwards.
    SqlStatement s (db, "INSERT INTO playlists VALUES (NULL, ?1, (SELECT IFNULL(MAX(sort_order), 0) + 1 FROM playlists), '', 0)");
    s.bind (1, name);
    const int r = t.check (s.run());
    // newId is written only when the insert succeeded.
    if (r == SQLITE_OK && newId != nullptr)
        *newId = int (sqlite3_last_insert_rowid (db));
    return r;
}

int SongManager::renamePlaylist (int id, const juce::String& name)
{
    const std::lock_guard<std::recursive_mutex> g (statementLock);
    if (db == nullptr)
        return library::kNotOpen;
    if (id < 0 || name.trim().isEmpty())
        return library::kInvalidArgument;
    SqlStatement s (db, "UPDATE playlists SET name = ?1 WHERE id = ?2");
    s.bind (1, name).bind (2, id);
    const int r = s.run();
    // An UPDATE that changed no row means no playlist has this id, which gives kNotFound.
    return r == SQLITE_OK && sqlite3_changes (db) == 0 ? library::kNotFound : r;
}

int SongManager::deletePlaylist (int id)
{
    Transaction t (*this);
    if (db == nullptr)
        return library::kNotOpen;
    if (id < 0)
        return library::kInvalidArgument;
    if (t.beginResult() != 0)
        return t.beginResult();
    SqlStatement list (db, "DELETE FROM playlists WHERE id = ?1");
    list.bind (1, id);
    if (const int r = list.run(); r != SQLITE_OK)
        return t.check (r);
    // The entries are deleted only after the playlist row was found and removed.
    if (sqlite3_changes (db) == 0)
        return library::kNotFound;
    // Removes the playlist's entries in the same transaction, so none are left pointing at the
    // deleted id.
    SqlStatement entries (db, "DELETE FROM playlists_songs WHERE playlist_id = ?1");
    entries.bind (1, id);
    return t.check (entries.run());
}

// Reuses one prepared statement for each song. A negative playlistId selects the two-column form
// for tables without a playlist column (automix, recommendation), where the song is still bound as
// ?2. The loop stops at the first failure and returns its SQLite code to the caller's transaction.
int SongManager::addEntries (const char* table, int playlistId, const std::vector<int>& songIds)
{
    const bool withPlaylist = playlistId >= 0;
    SqlStatement s (db, withPlaylist ? " INSERT INTO " + juce::String (table) + " VALUES (NULL, ?1, ?2); "
                                     : " INSERT INTO " + juce::String (table) + " VALUES (NULL, ?2); ");
    for (int songId : songIds)
    {
        if (withPlaylist)
            s.bind (1, playlistId);
        s.bind (2, songId);
        if (const int r = s.run(); r != SQLITE_OK)
            return r;
        // Reset so the statement can run again with the next song's bindings.
        s.reset();
    }
    return 0;
}

int SongManager::addToPlaylist (int playlistId, const std::vector<int>& songIds)
{
    Transaction t (*this);
    if (db == nullptr)
        return library::kNotOpen;
    if (songIds.empty())
        return library::kEmptyList;
    // A negative id gives 1, the value of SQLITE_ERROR.
    if (playlistId < 0)
        return 1;
    if (t.beginResult() != 0)
        return t.beginResult();
    return t.check (addEntries ("playlists_songs", playlistId, songIds));
}

int SongManager::replacePlaylist (const ListItem& item, const std::vector<int>& songIds)
{
    Transaction t (*this);
    if (db == nullptr)
        return library::kNotOpen;
    // Only a user playlist can be replaced; any other kind gives kWrongList.
    if (item.kind != ListKind::Playlist)
        return library::kWrongList;
    if (item.id < 0)
        return 1;
    if (t.beginResult() != 0)
        return t.beginResult();
    // Clearing and refilling share one transaction. An empty songIds leaves the playlist empty,
    // because addEntries returns 0 at once.
    SqlStatement clear (db, " DELETE FROM playlists_songs WHERE playlist_id = ?1; ");
    clear.bind (1, item.id);
    if (const int r = clear.run(); r != SQLITE_OK)
        return t.check (r);
    return t.check (addEntries ("playlists_songs", item.id, songIds));
}

// `where` names the entry as ?1 and, when playlistId is not negative, the playlist as ?2, so an
// entry of another playlist is not removed. An entry id that matches no row deletes nothing and is
// not an error.
int SongManager::deleteEntries (const char* table, const char* where, int playlistId, const std::vector<int>& entryIds)
{
    SqlStatement s (db, " DELETE FROM " + juce::String (table) + where);
    for (int entry : entryIds)
    {
        s.bind (1, entry);
        if (playlistId >= 0)
            s.bind (2, playlistId);
        if (const int r = s.run(); r != SQLITE_OK)
            return r;
        s.reset();
    }
    return 0;
}

int SongManager::removeFromPlaylist (int playlistId, const std::vector<int>& entryIds)
{
    Transaction t (*this);
    if (db == nullptr)
        return library::kNotOpen;
    if (entryIds.empty())
        return library::kEmptyList;
    if (playlistId < 0)
        return 1;
    if (t.beginResult() != 0)
        return t.beginResult();
    return t.check (deleteEntries ("playlists_songs", " WHERE id = ?1 AND playlist_id = ?2", playlistId, entryIds));
}

int SongManager::addToAutomix (const std::vector<int>& songIds)
{
    Transaction t (*this);
    if (db == nullptr)
        return library::kNotOpen;
    if (songIds.empty())
        return library::kEmptyList;
    if (t.beginResult() != 0)
        return t.beginResult();
    // The automix table has no playlist column, hence -1.
    return t.check (addEntries ("automix_songs", -1, songIds));
}

int SongManager::replaceAutomix (const ListItem& item, const std::vector<int>& songIds)
{
    Transaction t (*this);
    if (db == nullptr)
        return library::kNotOpen;
    if (item.kind != ListKind::Automix)
        return library::kWrongList;
    if (t.beginResult() != 0)
        return t.beginResult();
    // The whole automix list is emptied before the new songs are inserted in their given order.
    if (const int r = sqlite3_exec (db, " DELETE FROM automix_songs", nullptr, nullptr, nullptr); r != SQLITE_OK)
        return t.check (r);
    return t.check (addEntries ("automix_songs", -1, songIds));
}

int SongManager::removeFromAutomix (const std::vector<int>& entryIds)
{
    Transaction t (*this);
    if (db == nullptr)
        return library::kNotOpen;
    if (entryIds.empty())
        return library::kEmptyList;
    if (t.beginResult() != 0)
        return t.beginResult();
    return t.check (deleteEntries ("automix_songs", " WHERE id = ?1", -1, entryIds));
}

int SongManager::replaceRecommendations (const std::vector<int>& songIds)
{
    Transaction t (*this, Transaction::Kind::ownTablesOnly);
    if (db == nullptr)
        return library::kNotOpen;
    if (t.beginResult() != 0)
        return t.beginResult();
    if (const int r = sqlite3_exec (db, " DELETE FROM recommendation_songs", nullptr, nullptr, nullptr); r != SQLITE_OK)
        return t.check (r);
    // The counter is incremented after every attempt that reaches the insert, whatever its result.
    const int r = t.check (addEntries ("recommendation_songs", -1, songIds));
    recommendationChanges.fetch_add (1);
    return r;
}

// Runs without a transaction or a name check. sqlQuery is stored as given and later run as the
// text after WHERE by listSmartPlaylist.
int SongManager::addSmartPlaylist (const juce::String& name, const juce::String& sqlQuery,
                                   const juce::String& rules, int sortOrder, int* newId)
{
    const std::lock_guard<std::recursive_mutex> g (statementLock);
    if (db == nullptr)
        return library::kNotOpen;
    SqlStatement s (db, " INSERT INTO smart_playlists VALUES (NULL, ?1, ?2, ?3, ?4, '', 0); ");
    s.bind (1, name).bind (2, sqlQuery).bind (3, rules).bind (4, sortOrder);
    const int r = s.run();
    if (r == SQLITE_OK && newId != nullptr)
        *newId = int (sqlite3_last_insert_rowid (db));
    return r;
}

//==============================================================================
int SongManager::fillRows (SqlStatement& s, bool ordered, std::vector<ListRow>& rows)
{
    // Columns are read in select order: song id, duration, filesize and, only for ordered lists,
    // the entry id; unordered rows get -1.
    while (s.next())
        rows.push_back ({ s.integer (0), s.integer (1), s.int64 (2), ordered ? s.integer (3) : -1 });
    // SQLITE_DONE means every row was read, which gives the row count; otherwise the last SQLite
    // code is returned.
    return s.lastResult() == SQLITE_DONE ? int (rows.size()) : s.lastResult();
}

int SongManager::listSongs (const ListItem& item, const ListQuery& query, std::vector<ListRow>& rows)
{
    const std::lock_guard<std::recursive_mutex> g (statementLock);
    rows.clear();
    if (db == nullptr)
        return library::kNotOpen;
    // Smart playlists run their own stored query, so none of the SQL below applies to them.
    if (item.kind == ListKind::SmartPlaylist)
        return listSmartPlaylist (item.id, query, rows);

    juce::String sql;
    switch (item.kind)
    {
        case ListKind::Library:
            // Songs with an empty filename are never listed.
            sql = " SELECT DISTINCT id,duration,filesize FROM songs WHERE filename <> ''";
            break;
        case ListKind::ItunesLibrary:
            sql = " SELECT DISTINCT id,duration,filesize FROM itunes_songs WHERE filename <> ''";
            break;
        case ListKind::Playlist:
            // One row for each entry, so a song added twice appears twice, each with its own entry
            // id.
            sql = " SELECT songs.id as songid, songs.duration as duration, songs.filesize as filesize, playlists_songs.id as uniquestpid"
                  " FROM songs, playlists_songs WHERE playlist_id = ?2 AND songs.id=playlists_songs.song_id";
            break;
        case ListKind::Automix:
            sql = " SELECT songs.id as songid, songs.duration as duration, songs.filesize as filesize, automix_songs.id as uniquestpid"
                  " FROM songs, automix_songs WHERE songs.id=automix_songs.song_id";
            break;
        case ListKind::Recommendation:
            sql = " SELECT songs.id as songid, songs.duration as duration, songs.filesize as filesize, recommendation_songs.id as uniquestpid"
                  " FROM songs, recommendation_songs WHERE songs.id=recommendation_songs.song_id";
            break;
        case ListKind::ItunesPlaylist:
            sql = " SELECT itunes_songs.id as songid, itunes_songs.duration as duration, itunes_songs.filesize as filesize, itunes_playlists_songs.id as uniquestpid"
                  " FROM itunes_songs, itunes_playlists_songs WHERE playlist_id = ?2 AND itunes_songs.id=itunes_playlists_songs.song_id";
            break;
        case ListKind::SmartPlaylist:
            break;
    }

    const bool searching = query.searchText.isNotEmpty();
    if (searching)
    {
        const auto columns = searchColumns (query.searchField);
        if (columns.isEmpty())
            return library::kInvalidArgument;
        // Every base query already has a WHERE, so the search is ANDed on. The parentheses keep
        // the ORs from binding to the list's own condition.
        sql << " AND (" << searchCondition (columns) << ")";
    }

    // Ordered lists keep their own order unless the user sorted them.
    auto sort = sortClause (query.sortColumn, query.forwards, item.kind);
    if (sort.isEmpty() && isOrdered (item.kind))
        sort = juce::String (listOrder (item.kind)) + " asc";
    sql << sort;

    SqlStatement s (db, sql);
    // The pattern matches the text anywhere in each column, and SQLite's LIKE ignores ASCII case.
    if (searching)
        s.bind (1, "%" + query.searchText + "%");
    else
        s.bindNull (1);
    // Only the two playlist queries use ?2.
    if (item.kind == ListKind::Playlist || item.kind == ListKind::ItunesPlaylist)
        s.bind (2, item.id);
    return fillRows (s, isOrdered (item.kind), rows);
}

// The stored query is the user's own and runs as stored, with the user's sort worked in
// at its LIMIT. A search keeps the smart playlist's order and drops the rows that do not
// match.
int SongManager::listSmartPlaylist (int id, const ListQuery& query, std::vector<ListRow>& rows)
{
    SqlStatement stored (db, " SELECT sql_query FROM smart_playlists WHERE id = ?1");
    stored.bind (1, id);
    if (! stored.next())
        return library::kNotFound;

    // The user's sort is built as for the library, so id 25 gives no order here.
    const auto merged = mergeUserSort (stored.text (0), sortClause (query.sortColumn, query.forwards, ListKind::Library));
    // The stored text follows WHERE, so it holds a condition and may also hold its own ORDER BY
    // and LIMIT.
    SqlStatement s (db, " SELECT id, duration, filesize  FROM songs WHERE " + merged);
    if (! s.ok())
        return s.prepareResult();   // an invalid stored query shows no rows
    // A smart playlist has no entry ids, so every row gets -1.
    const int result = fillRows (s, false, rows);
    if (result < 0 || query.searchText.isEmpty())
        return result;

    std::vector<ListRow> matching;
    // Runs the same search over the whole library without a sort and keeps only the stored rows
    // whose song matches; listSongs takes the recursive lock again.
    const int found = listSongs ({ ListKind::Library, -1 }, { 0, true, query.searchText, query.searchField }, matching);
    if (found < 0)
    {
        // If the search fails, no rows are shown.
        rows.clear();
        return found;
    }
    std::set<int> keep;
    for (const auto& r : matching)
        keep.insert (r.songId);
    // Keeps the stored order: rows for songs 4, 9 and 2 with matches {2, 4} leave 4, 2.
    rows.erase (std::remove_if (rows.begin(), rows.end(), [&] (const ListRow& r) { return keep.count (r.songId) == 0; }),
                rows.end());
    return int (rows.size());
}

//==============================================================================
namespace
{
    /** The settings rows of a fixed list: layout row, selected-row row; 0 for others. */
    std::pair<int, int> settingsRows (ListKind kind)
    {
        // The numbers index kSettingsKeys. For example, Automix gives 4 and 5,
        // "automix_table_layout" and "automix_last_row_selected". Lists kept in their own tables
        // give {0, 0}.
        switch (kind)
        {
            case ListKind::Library:        return { 2, 3 };
            case ListKind::Automix:        return { 4, 5 };
            case ListKind::Recommendation: return { 6, 7 };
            case ListKind::Playlist:
            case ListKind::SmartPlaylist:
            case ListKind::ItunesLibrary:
            case ListKind::ItunesPlaylist: break;
        }
        return { 0, 0 };
    }

    // Lists that have a row of their own keep their layout and last selected row in that row.
    const char* ownTable (ListKind kind)
    {
        switch (kind)
        {
            case ListKind::Playlist:       return "playlists";
            case ListKind::SmartPlaylist:  return "smart_playlists";
            case ListKind::ItunesPlaylist: return "itunes_playlists";
            case ListKind::Library:
            case ListKind::Automix:
            case ListKind::Recommendation:
            case ListKind::ItunesLibrary:  break;
        }
        return nullptr;
    }

    // Index 0 is unused because settingsRows uses 0 for "none"; index 1 is not used by these
    // methods.
    const char* const kSettingsKeys[] = { "", "version", "library_table_layout", "library_last_row_selected",
                                          "automix_table_layout", "automix_last_row_selected",
                                          "recommendation_table_layout", "recommendation_last_row_selected" };
} // namespace

// The caller holds statementLock and passes an index from settingsRows (2 to 7). A missing key
// gives an empty string.
juce::String SongManager::settingsValue (int row)
{
    SqlStatement s (db, " SELECT the_value FROM settings WHERE keyname = ?1;");
    s.bind (1, juce::String (kSettingsKeys[row]));
    return s.next() ? s.text (0) : juce::String();
}

juce::String SongManager::tableLayout (const ListItem& item)
{
    const std::lock_guard<std::recursive_mutex> g (statementLock);
    if (db == nullptr)
        return {};
    // Fixed lists are looked up in settings first, then lists with their own table. The iTunes
    // library has neither and gets an empty string.
    if (const auto rows = settingsRows (item.kind); rows.first != 0)
        return settingsValue (rows.first);
    if (const char* table = ownTable (item.kind))
    {
        SqlStatement s (db, " SELECT table_layout FROM " + juce::String (table) + " WHERE id = ?1");
        s.bind (1, item.id);
        return s.next() ? s.text (0) : juce::String();
    }
    return {};
}

juce::String SongManager::lastRowSelected (const ListItem& item)
{
    const std::lock_guard<std::recursive_mutex> g (statementLock);
    if (db == nullptr)
        return {};
    if (const auto rows = settingsRows (item.kind); rows.second != 0)
        return settingsValue (rows.second);
    if (const char* table = ownTable (item.kind))
    {
        SqlStatement s (db, " SELECT last_row_selected FROM " + juce::String (table) + " WHERE id = ?1");
        s.bind (1, item.id);
        return s.next() ? s.text (0) : juce::String();
    }
    return {};
}

int SongManager::saveTableLayout (const ListItem& item, const juce::String& layout, const juce::String& lastRow)
{
    Transaction t (*this);
    if (db == nullptr)
        return library::kNotOpen;
    if (t.beginResult() != 0)
        return t.beginResult();
    if (const auto rows = settingsRows (item.kind); rows.first != 0)
    {
        // Both values are written with one statement reset between them: row index, key name and
        // value.
        SqlStatement s (db, " INSERT OR REPLACE INTO settings VALUES (?1, ?2, ?3)");
        for (auto [row, value] : { std::pair<int, juce::String> { rows.first, layout }, { rows.second, lastRow } })
        {
            s.bind (1, row).bind (2, juce::String (kSettingsKeys[row])).bind (3, value);
            if (const int r = s.run(); r != SQLITE_OK)
                return t.check (r);
            s.reset();
        }
        return 0;
    }
    if (const char* table = ownTable (item.kind))
    {
        // An id that matches no row updates nothing and still returns SQLite's result.
        SqlStatement s (db, " UPDATE " + juce::String (table) + " SET table_layout = ?1, last_row_selected = ?2 WHERE id = ?3");
        s.bind (1, layout).bind (2, lastRow).bind (3, item.id);
        return t.check (s.run());
    }
    // The iTunes library has no place to keep a layout.
    return library::kWrongList;
}

//==============================================================================
int SongManager::clearItunes()
{
    Transaction t (*this, Transaction::Kind::ownTablesOnly);
    if (db == nullptr)
        return library::kNotOpen;
    if (t.beginResult() != 0)
        return t.beginResult();
    // The three tables are emptied in order, stopping at the first failure.
    for (const char* sql : { "DELETE FROM itunes_songs", "DELETE FROM itunes_playlists", "DELETE FROM itunes_playlists_songs" })
        if (const int r = sqlite3_exec (db, sql, nullptr, nullptr, nullptr); r != SQLITE_OK)
            return t.check (r);
    // The iTunes source is cleared only after all three deletes succeeded.
    setItunesSource ({});
    return 0;
}

int SongManager::addItunesPlaylist (const juce::String& name, const std::vector<int>& trackIds, int* newId)
{
    Transaction t (*this, Transaction::Kind::ownTablesOnly);
    if (db == nullptr)
        return library::kNotOpen;
    if (t.beginResult() != 0)
        return t.beginResult();
    // Placed after the last iTunes playlist by sort_order, as createPlaylist does for user
    // playlists.
    SqlStatement s (db, "INSERT INTO itunes_playlists VALUES (NULL, ?1, (SELECT IFNULL(MAX(sort_order), 0) + 1 FROM itunes_playlists), '', 0)");
    s.bind (1, name);
    if (const int r = s.run(); r != SQLITE_OK)
        return t.check (r);
    // Read right after the playlist insert, before the entry inserts change the last insert rowid.
    const int id = int (sqlite3_last_insert_rowid (db));
    if (newId != nullptr)
        *newId = id;
    // The entries link this playlist to the given iTunes track ids in their given order.
    return t.check (addEntries ("itunes_playlists_songs", id, trackIds));
}

} // namespace pt
