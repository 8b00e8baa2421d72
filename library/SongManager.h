#pragma once
// SongManager: the music library's SQLite database and every operation on it.
//
// It owns one connection to "pt_music_library.sqlite" in the user's application-data
// folder (sub-folder "SongManager"; PLATTERAMA_LIBRARY_DIR replaces that folder), creates
// the tables, indexes and first rows the file format fixes, and offers the song, list
// and settings operations. Every value goes into a statement as a bound parameter; the
// only text run as given is a smart playlist's stored query, which is the user's own.
//
// Durability and sharing: the file is opened in WAL mode with synchronous=NORMAL (fast
// writes, a crash or power cut loses at most the last commits and never corrupts the
// file) and a busy timeout, so that several plug-in instances and processes share it
// without "database is locked". Transactions start IMMEDIATE: a writer takes the write
// lock up front and waits for it, instead of failing half-way on a lock upgrade.
//
// Threads: any thread but the audio thread. One recursive lock serialises every
// statement, and a transaction holds it from BEGIN to its end, so an operation of several
// statements is atomic with respect to the other threads of this process.
//
// Result codes: 0 or a positive count for success, kNotFound, kNotOpen, kWrongList,
// kEmptyList, kInvalidArgument; a failing statement returns SQLite's own (positive) code.

#include "library/SongRecord.h"

#include <juce_core/juce_core.h>

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_set>
#include <utility>
#include <vector>

struct sqlite3;

namespace pt
{

class SqlStatement;

namespace library
{
    constexpr int kNotFound = -1;
    constexpr int kNotOpen = -4;
    constexpr int kWrongList = -5;
    constexpr int kEmptyList = -6;
    constexpr int kInvalidArgument = -8;
}

/** The kinds of list the browser shows; a list item carries its kind and the list's id. */
enum class ListKind { Library, Playlist, SmartPlaylist, Automix, Recommendation, ItunesLibrary, ItunesPlaylist };

struct ListItem
{
    ListKind kind = ListKind::Library;
    int id = -1;   // playlist, smart playlist or iTunes playlist id
};

/** One row of a list: the song, its length and size, and for ordered lists the entry
    (membership) id that tells two entries of one song apart. */
struct ListRow
{
    int songId = -1;
    int duration = 0;
    std::int64_t filesize = 0;
    int entryId = -1;
};

struct NamedList
{
    int id = -1;
    juce::String name;
    int sortOrder = 0;
};

/** What the table asks of a list: a sort column (the table's column ids; 0 = none) and a
    search text within one field. */
struct ListQuery
{
    int sortColumn = 0;
    bool forwards = true;
    juce::String searchText;
    juce::String searchField = "All";   // "All", "Title", "Artist", ... (see searchFields)
};

class SongManager
{
public:
    static constexpr const char* kFolderName = "SongManager";
    static constexpr const char* kFileName = "pt_music_library.sqlite";
    static constexpr int kBusyTimeoutMs = 30000;
    static constexpr const char* kCreateProblemText =
        "Problem creating database file. You need write permission to not only the database file, "
        "but also the containing directory of this file.";
    static constexpr const char* kOpenProblemText = "Unable to Open Database File.";

    /** $PLATTERAMA_LIBRARY_DIR, else the user's application-data folder + "SongManager". */
    static juce::File defaultFolder();
    static juce::File defaultFile() { return defaultFolder().getChildFile (kFileName); }

    /** Creates the folder and file when needed, opens the file and prepares its tables.
        `problem` (optional) is told the warnings a browser shows (the texts above). */
    explicit SongManager (const juce::File& file = defaultFile(),
                          std::function<void (const juce::String&)> problem = {});
    ~SongManager();

    SongManager (const SongManager&) = delete;
    SongManager& operator= (const SongManager&) = delete;

    bool isOpen() const noexcept { return db != nullptr; }
    const juce::File& file() const noexcept { return dbFile; }

    //==== Songs =============================================================================
    bool songExists (const juce::String& path);
    /** The id of the song with exactly this path: -1 absent, -4 closed, -8 empty path. */
    int songId (const juce::String& path);
    /** Inserts a new row (id and `dateadded` are the database's). 0 and `newId` on success;
        a path already present fails on the unique index (SQLite's constraint code). */
    int addSong (const SongRecord& record, int* newId = nullptr);
    int readSong (int id, SongRecord& record);
    int readItunesSong (int id, SongRecord& record);
    /** Writes every column of `record` to its row ("Reload Tags"). */
    int updateSong (const SongRecord& record);
    /** The in-place editor: field 0..23 is the table's field list (artist, album, year,
        genre, title, tracknum, dateadded, lastplayed, filesize, format, duration, rating,
        playcount, bitrate, filename, comment, bpm, key, datecreated, datemodified,
        samplerate, channels, analyzed, grouping). Other numbers do nothing. */
    int setField (int id, int field, const juce::String& text);
    int setRating (int id, int stars);
    /** An analysed tempo replaces whatever the tags gave; -8 for a negative id or tempo. */
    int setTempo (int id, double bpm);
    /** The analysis result for a file: `bpm` and `analyzed` = 1. -1 when not in the library. */
    int setAnalysedTempo (const juce::String& path, double bpm);
    /** A detected key (0..23) for a file goes to `key` in standard notation, unless the
        user's own key is there: the column is only written when it is empty or still
        holds the key the previous analysis detected (`previousKey`, -1 when none), read in
        any notation. 0 when written or kept, -1 when not in the library, -8 for a key
        out of range. */
    int setDetectedKey (const juce::String& path, int key, int previousKey);
    /** A deck played the song: `lastplayed` now, `playcount` + 1. */
    int markPlayed (int id);
    int markPlayed (const juce::String& path);
    /** `lastplayed` = 0 for each song, and `playcount` = 0 too when `alsoCounts`. */
    int resetPlayed (const std::vector<int>& ids, bool alsoCounts);
    /** Removes songs with their playlist and automix entries, in one transaction. */
    int removeSongs (const std::vector<int>& ids);
    int songCount();
    /** Every song's id and path (the recommendation library's candidates). */
    std::vector<std::pair<int, juce::String>> songPaths();
    /** The paths of the songs in `folder` and below it. */
    std::unordered_set<std::string> pathsUnder (const juce::String& folder);

    //==== Lists =============================================================================
    std::vector<NamedList> playlists();
    std::vector<NamedList> smartPlaylists();
    std::vector<NamedList> itunesPlaylists();
    /** The id of the playlist (or smart playlist) of that name, or -1. */
    int playlistId (const juce::String& name);
    int smartPlaylistId (const juce::String& name);

    /** User playlists: created at the end of the tree; deleting one removes its entries. */
    int createPlaylist (const juce::String& name, int* newId = nullptr);
    int renamePlaylist (int playlistId, const juce::String& name);
    int deletePlaylist (int playlistId);

    int addToPlaylist (int playlistId, const std::vector<int>& songIds);
    /** Rewrites a user playlist in a new order (drops at a position); -5 for another kind. */
    int replacePlaylist (const ListItem& item, const std::vector<int>& songIds);
    int removeFromPlaylist (int playlistId, const std::vector<int>& entryIds);

    int addToAutomix (const std::vector<int>& songIds);
    int replaceAutomix (const ListItem& item, const std::vector<int>& songIds);
    int removeFromAutomix (const std::vector<int>& entryIds);

    /** Fills the (per-connection) recommendation list, best first. */
    int replaceRecommendations (const std::vector<int>& songIds);
    /** Bumped by every refill of the recommendation list (a deck load does one, on its
        loader thread); a browser showing the list polls it to show the new songs. */
    std::uint64_t recommendationsGeneration() const noexcept { return recommendationChanges.load(); }

    int addSmartPlaylist (const juce::String& name, const juce::String& sqlQuery,
                          const juce::String& rules, int sortOrder, int* newId = nullptr);

    /** The songs of a list, sorted and searched as the table asks. A list that does not
        exist, or a smart playlist whose stored query fails, has no rows. */
    int listSongs (const ListItem& item, const ListQuery& query, std::vector<ListRow>& rows);

    /** The sort clause of a table column id, " asc" or " desc" appended; empty for the
        status column, an unknown id, or the list-order column of the library. */
    static juce::String sortClause (int columnId, bool forwards, ListKind kind);
    /** A smart playlist's stored query with the user's sort worked in at its LIMIT. */
    static juce::String mergeUserSort (const juce::String& storedQuery, const juce::String& userSortClause);
    /** The "Search in:" choices, and the columns each searches. */
    static const juce::StringArray& searchFields();
    static juce::StringArray searchColumns (const juce::String& field);
    /** The table column id whose header (or database column) is `name`; 0 when none. */
    static int columnIdFor (const juce::String& name);

    //==== Saved table layouts ===============================================================
    juce::String tableLayout (const ListItem& item);
    juce::String lastRowSelected (const ListItem& item);
    int saveTableLayout (const ListItem& item, const juce::String& layout, const juce::String& lastRow);

    //==== iTunes ============================================================================
    /** Empties the iTunes tables. */
    int clearItunes();
    /** Adds a song to `itunes_songs` under the given id (the iTunes track id). */
    int addItunesSong (const SongRecord& record);
    int addItunesPlaylist (const juce::String& name, const std::vector<int>& trackIds, int* newId = nullptr);

    /** What the iTunes tables were last filled from (a stamp of the file: path, size and
        modification time) and what they hold; reset by clearItunes. The tables belong to
        this connection, and so does this. */
    struct ItunesSource
    {
        juce::String stamp;
        int tracks = 0;
        int playlists = 0;
        bool readable = false;
    };
    ItunesSource itunesSource();
    void setItunesSource (const ItunesSource& source);
    /** Bumped whenever the iTunes tables were filled or emptied (a view rebuilds its tree). */
    std::uint64_t itunesGeneration() const noexcept { return itunesChanges.load(); }

    /** Copies `columns` of library song `songId` into iTunes row `itunesId`, so that a
        change made to an iTunes row's song (a rating, an edit) shows in that row too. */
    int mirrorToItunes (int itunesId, int songId, const std::vector<SongColumn>& columns);

    //==== Transactions and bare statements ==================================================
    /** Holds the lock and a transaction until destroyed. Nested transactions of the same
        thread join the outer one.

        A transaction whose BEGIN failed runs nothing: callers check beginResult() first
        (statements run anyway would each commit on their own). A caller marks a failed
        statement with `check`; the outer transaction then rolls back everything done in
        it, so a list is never left half rewritten. Without a failure it is ended, which
        keeps what was done (a cancelled import keeps the batches it wrote). */
    class Transaction
    {
    public:
        /** `Kind::immediate` takes the shared file's write lock up front. `Kind::ownTablesOnly`
            is for work on this connection's temporary tables alone (the iTunes and
            recommendation lists): it never locks the shared file. */
        enum class Kind { immediate, ownTablesOnly };

        explicit Transaction (SongManager& manager, Kind kind = Kind::immediate);
        ~Transaction();
        Transaction (const Transaction&) = delete;
        Transaction& operator= (const Transaction&) = delete;
        /** 0 when BEGIN succeeded (or joined an outer transaction that began). */
        int beginResult() const noexcept { return began; }
        /** Passes `result` through; a non-zero one makes the outer transaction roll back. */
        int check (int result) noexcept;

    private:
        SongManager& manager;
        std::unique_lock<std::recursive_mutex> hold;
        bool outer = false;
        int began = 0;
    };

    /** How long a statement waits for another connection's lock (kBusyTimeoutMs unless set). */
    void setBusyTimeout (int milliseconds);

    /** Runs one statement whose text is fixed by the caller (no values in it). */
    int execute (const juce::String& sql);
    /** PRAGMA integrity_check's first row ("ok" for a sound file). */
    juce::String integrityCheck();

private:
    void open (std::function<void (const juce::String&)>& problem);
    void createTables();
    int readSongFrom (const char* table, int id, SongRecord& record);
    int insertSongInto (bool keepId, const SongRecord& record, int* newId);
    int fillRows (SqlStatement& s, bool ordered, std::vector<ListRow>& rows);
    int listNamed (const char* table, std::vector<NamedList>& out);
    int idByName (const char* table, const juce::String& name);
    int addEntries (const char* table, int playlistId, const std::vector<int>& songIds);
    int deleteEntries (const char* table, const char* where, int playlistId, const std::vector<int>& entryIds);
    juce::String settingsValue (int row);
    int listSmartPlaylist (int id, const ListQuery& query, std::vector<ListRow>& rows);

    /** A prepared statement kept for the connection's life, reset and ready to bind: for
        the statements an import runs for every file. Under the lock, one use at a time. */
    SqlStatement& reusable (const char* sql);

    juce::File dbFile;
    sqlite3* db = nullptr;
    std::map<const char*, std::unique_ptr<SqlStatement>> reusableStatements;
    std::recursive_mutex statementLock;
    int transactionDepth = 0;      // under statementLock
    int outerBegan = 0;            // under statementLock: the outer transaction's BEGIN result
    bool transactionFailed = false;   // under statementLock: roll the outer one back
    ItunesSource itunes;           // under statementLock
    std::atomic<std::uint64_t> recommendationChanges { 0 };
    std::atomic<std::uint64_t> itunesChanges { 0 };
};

} // namespace pt
