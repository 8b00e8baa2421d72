#include "library/SongManager.h"

#include "common/MusicalKey.h"

#include "library/SqlStatement.h"

#include <sqlite3.h>

namespace pt
{

namespace
{
    // Written into the version row of settings only when that table is created, so an existing
    // file keeps whatever version it already holds.
    constexpr int kLibraryVersion = 100;

    // key_wheel(text): the key's place round the wheel (common/MusicalKey.h); text that is
    // no key sorts after every key.
    void keyWheelOrder (sqlite3_context* context, int, sqlite3_value** values)
    {
        // sqlite3_value_text gives a null pointer for a NULL argument, so that case is passed on
        // as an empty string rather than dereferenced.
        const auto* text = reinterpret_cast<const char*> (sqlite3_value_text (values[0]));
        sqlite3_result_int (context, musicalkey::wheelOrder (musicalkey::parse (text != nullptr ? text : "")));
    }

    // The factory smart playlists: the stored query is what runs; the rules document is
    // kept for display and editing.
    struct FactorySmartPlaylist
    {
        // name becomes the playlist name, rules is stored after kRulesHead is prepended, and query
        // is a condition text; only the two Top 25 entries carry their own ORDER BY and LIMIT 25
        // in it.
        const char* name;
        const char* rules;
        const char* query;
    };

    // Prepended to each factory rules text in createTables, so the stored rules column holds a
    // complete XML document with its declaration.
    constexpr const char* kRulesHead = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";

    // Seeded in array order with sort_order 1 to 4; the two Recently entries have RANDOM() order
    // and the limit of 25 only in their rules, not in their query.
    const FactorySmartPlaylist kFactorySmartPlaylists[] = {
        { "Recently Played",
          "<smartplaylist><match>all</match><rule field=\"lastplayed\" operator=\"is in the last\" value1=\"2\" value2=\"1\"/>"
          "<limit>25</limit><order apply=\"no\" direction=\"ascending\">RANDOM()</order></smartplaylist>",
          " (lastplayed BETWEEN strftime('%s','now') - 5184000 AND strftime('%s','now')); " },
        { "Recently Added",
          "<smartplaylist><match>all</match><rule field=\"dateadded\" operator=\"is in the last\" value1=\"2\" value2=\"1\"/>"
          "<limit>25</limit><order apply=\"no\" direction=\"ascending\">RANDOM()</order></smartplaylist>",
          " (dateadded BETWEEN strftime('%s','now') - 5184000 AND strftime('%s','now')); " },
        { "Top 25 Rated",
          "<smartplaylist><match>all</match><rule field=\"rating\" operator=\"is greater than\" value1=\"3\" value2=\"5\"/>"
          "<limit>25</limit><order apply=\"yes\" direction=\"descending\">rating</order></smartplaylist>",
          " (rating > 3) ORDER BY rating DESC LIMIT 25; " },
        { "Top 25 Most Played",
          "<smartplaylist><match>all</match><rule field=\"playcount\" operator=\"is greater than\" value1=\"0\" value2=\"0\"/>"
          "<limit>25</limit><order apply=\"yes\" direction=\"descending\">playcount</order></smartplaylist>",
          " (playcount > 0) ORDER BY playcount DESC LIMIT 25; " },
    };

    // Builds the column part of CREATE TABLE: the id primary key first, then each songs::columns()
    // declaration in table order, comma-joined.
    juce::String columnDeclarations()
    {
        juce::StringArray parts { "id INTEGER PRIMARY KEY AUTOINCREMENT" };
        for (const auto& c : songs::columns())
            parts.add (c.declaration);
        return parts.joinIntoString (", ");
    }

    // Same order as the declarations but without id, so readSongFrom's result column i lines up
    // with record.values[i].
    juce::String columnNames()
    {
        juce::StringArray parts;
        for (const auto& c : songs::columns())
            parts.add (c.name);
        return parts.joinIntoString (", ");
    }

    /** Numbers go in as numbers; an empty or unreadable number as the column's default 0. */
    void bindValue (SqlStatement& s, int index, const SongColumnInfo& column, const juce::String& value)
    {
        // Text columns skip every conversion below, so an empty text stays empty instead of
        // becoming 0.
        if (column.isText)
        {
            s.bindUnchanged (index, value);   // the record outlives the statement's run
            return;
        }
        if (value.isEmpty())
        {
            s.bind (index, std::int64_t (0));
            return;
        }
        const auto t = value.trim();
        // A trimmed value of only digits, signs, points and exponent letters binds as a double
        // when it has '.', 'e' or 'E' ("120.5" gives 120.5) and as an int64 otherwise ("42" gives
        // 42); anything else, such as "128 bpm", binds 0.
        if (! t.containsOnly ("0123456789+-.eE"))
            s.bind (index, std::int64_t (0));
        else if (t.containsAnyOf (".eE"))
            s.bind (index, t.getDoubleValue());
        else
            s.bind (index, std::int64_t (t.getLargeIntValue()));
    }

    // The table's field numbers 0..23, as the in-place editor numbers them.
    const char* const kEditableFields[] = {
        "artist", "album", "year", "genre", "title", "tracknum", "dateadded", "lastplayed",
        "filesize", "format", "duration", "rating", "playcount", "bitrate", "filename", "comment",
        "bpm", "key", "datecreated", "datemodified", "samplerate", "channels", "analyzed", "grouping"
    };
} // namespace

juce::File SongManager::defaultFolder()
{
    // A set, non-empty variable is taken as the folder itself, with no kFolderName appended to it.
    const auto overridden = juce::SystemStats::getEnvironmentVariable ("PLATTERAMA_LIBRARY_DIR", {});
    if (overridden.isNotEmpty())
        return juce::File (overridden);
    return juce::File::getSpecialLocation (juce::File::userApplicationDataDirectory).getChildFile (kFolderName);
}

// A failed open does not throw; db stays null and callers find out through isOpen or the kNotOpen
// results.
SongManager::SongManager (const juce::File& f, std::function<void (const juce::String&)> problem) : dbFile (f)
{
    open (problem);
}

SongManager::~SongManager()
{
    // Held so that no other thread is mid-statement while the cached statements are finalised and
    // the handle closed.
    const std::lock_guard<std::recursive_mutex> g (statementLock);
    reusableStatements.clear();   // finalised before the connection closes
    if (db != nullptr)
        sqlite3_close_v2 (db);
    db = nullptr;
}

void SongManager::open (std::function<void (const juce::String&)>& problem)
{
    // Lets each warning site report without first testing whether the optional callback is empty.
    const auto tell = [&problem] (const char* text) { if (problem) problem (text); };

    if (! dbFile.existsAsFile())
    {
        // Another process may be making the same folder and file this very moment: what
        // counts is whether they exist afterwards.
        dbFile.getParentDirectory().createDirectory();
        dbFile.create();
        // A failed creation is only reported; sqlite3_open_v2 below still tries with
        // SQLITE_OPEN_CREATE, and its own failure is what ends the open.
        if (! dbFile.existsAsFile())
            tell (kCreateProblemText);
    }

    sqlite3* handle = nullptr;
    // FULLMUTEX puts this handle in SQLite's serialized mode, in addition to statementLock.
    const int opened = sqlite3_open_v2 (dbFile.getFullPathName().toRawUTF8(), &handle,
                                        SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_FULLMUTEX, nullptr);
    if (opened != SQLITE_OK)
    {
        // sqlite3_open_v2 can return a handle even when it fails, so it is closed here; closing a
        // null handle does nothing.
        sqlite3_close_v2 (handle);
        tell (kOpenProblemText);
        return;
    }
    // Each statement waits up to kBusyTimeoutMs for another connection's lock before giving
    // SQLITE_BUSY; setBusyTimeout can change this later.
    sqlite3_busy_timeout (handle, kBusyTimeoutMs);
    // Sorting by key walks round the wheel, whatever notation each song's key is in.
    sqlite3_create_function (handle, "key_wheel", 1, SQLITE_UTF8 | SQLITE_DETERMINISTIC, nullptr, &keyWheelOrder,
                             nullptr, nullptr);

    // Page size and vacuum mode matter only for a new file, and only before WAL is on.
    // WAL with synchronous=NORMAL replaces synchronous=OFF: nearly as fast, never corrupt.
    const char* const options[] = {
        "PRAGMA page_size=4096",
        "PRAGMA auto_vacuum=0",
        "PRAGMA journal_mode=WAL",
        "PRAGMA synchronous=NORMAL",
        "PRAGMA cache_size=1024",
        "PRAGMA case_sensitive_like=0",
        "PRAGMA count_changes=0",
        "PRAGMA legacy_file_format=OFF",
        "PRAGMA temp_store=MEMORY",
    };
    for (const char* option : options)
        sqlite3_exec (handle, option, nullptr, nullptr, nullptr);

    // A file that is not a database (or is locked beyond the timeout) fails here.
    if (sqlite3_exec (handle, "SELECT count(*) FROM sqlite_master", nullptr, nullptr, nullptr) != SQLITE_OK)
    {
        sqlite3_close_v2 (handle);
        tell (kOpenProblemText);
        return;
    }

    // db is set only after the probe query read the file; createTables needs it set, because
    // Transaction and its create lambda use db.
    db = handle;
    createTables();
}

SqlStatement& SongManager::reusable (const char* sql)
{
    // Keyed by the pointer value, not the text: callers pass literals or function-local static
    // strings whose address never changes, so each call site reuses one prepared statement.
    auto& s = reusableStatements[sql];
    if (s == nullptr)
        s = std::make_unique<SqlStatement> (db, sql);
    else
        s->reset();
    return *s;
}

int SongManager::execute (const juce::String& sql)
{
    const std::lock_guard<std::recursive_mutex> g (statementLock);
    // Returns kNotOpen, which is negative, or sqlite3_exec's own code, which is 0 on success.
    if (db == nullptr)
        return library::kNotOpen;
    return sqlite3_exec (db, sql.toRawUTF8(), nullptr, nullptr, nullptr);
}

juce::String SongManager::integrityCheck()
{
    const std::lock_guard<std::recursive_mutex> g (statementLock);
    SqlStatement s (db, "PRAGMA integrity_check");
    return s.next() ? s.text (0) : juce::String();
}

// Tables are created in a fixed order. `settings` and `smart_playlists` are seeded only
// when their CREATE succeeded, i.e. in a new file: a second start keeps what the user
// made of them. One IMMEDIATE transaction, so that two processes starting on a new file
// cannot both seed it.
void SongManager::createTables()
{
    // The default Kind::immediate takes the write lock before the CREATE statements below act as
    // existence tests.
    const Transaction t (*this);
    // create reports success; a CREATE without IF NOT EXISTS fails on a table that already exists,
    // which is how the seeding below tells a new file from an old one.
    const auto create = [this] (const juce::String& sql) { return sqlite3_exec (db, sql.toRawUTF8(), nullptr, nullptr, nullptr) == SQLITE_OK; };

    if (create ("CREATE TABLE settings (id INTEGER PRIMARY KEY, keyname STRING, the_value STRING);"))
    {
        // kLibraryVersion is spliced in as a number literal; every other value here is constant
        // text, so nothing needs binding.
        create (" INSERT INTO settings VALUES (1, 'version', " + juce::String (kLibraryVersion) + "); ");
        create (" INSERT INTO settings VALUES (2, 'library_table_layout', ''); ");
        create (" INSERT INTO settings VALUES (3, 'library_last_row_selected', 0); ");
        create (" INSERT INTO settings VALUES (4, 'automix_table_layout', ''); ");
        create (" INSERT INTO settings VALUES (5, 'automix_last_row_selected', 0); ");
        create (" INSERT INTO settings VALUES (6, 'recommendation_table_layout', ''); ");
        create (" INSERT INTO settings VALUES (7, 'recommendation_last_row_selected', 0); ");
    }

    // Builds one song table with its indexes, for both the file's songs table and the connection's
    // temporary itunes_songs. On an existing file each statement fails because the object exists,
    // and the results are not checked.
    const auto songTable = [&] (const juce::String& head, const juce::String& table)
    {
        create (head + table + " (" + columnDeclarations() + ");");
        // This unique index makes addSong fail with a constraint code for a path already present,
        // and it serves pathsUnder's range scan.
        create ("CREATE UNIQUE INDEX songs_filename_idx on " + table + " (filename);");
        create ("CREATE INDEX songs_album_idx on " + table + " (album);");
        create ("CREATE INDEX songs_artist_idx on " + table + " (artist);");
        create ("CREATE INDEX songs_bpm_idx on " + table + " (bpm);");
        create ("CREATE INDEX songs_genre_idx on " + table + " (genre);");
        create ("CREATE INDEX songs_key_idx on " + table + " (key);");
        create ("CREATE INDEX songs_title_idx on " + table + " (title);");
    };
    songTable ("CREATE TABLE IF NOT EXISTS ", "songs");

    create ("CREATE TABLE playlists (id INTEGER PRIMARY KEY, name TEXT, sort_order INTEGER, table_layout TEXT, last_row_selected TEXT);");
    create ("CREATE TABLE playlists_songs (id INTEGER PRIMARY KEY, playlist_id INTEGER, song_id INTEGER);");

    if (create ("CREATE TABLE smart_playlists (id INTEGER PRIMARY KEY, name TEXT, sql_query TEXT, rules TEXT, sort_order INTEGER, table_layout TEXT, last_row_selected TEXT);"))
    {
        // Starts at 1, so the four factory lists get sort_order 1, 2, 3 and 4 in array order.
        int order = 1;
        for (const auto& f : kFactorySmartPlaylists)
            addSmartPlaylist (f.name, f.query, juce::String (kRulesHead) + f.rules, order++);
    }

    // TEMP tables belong to this connection alone, so each SongManager gets its own empty itunes
    // and recommendation tables on every open; automix_songs, by contrast, lives in the file.
    songTable ("CREATE TEMP TABLE IF NOT EXISTS ", "itunes_songs");
    create ("CREATE TEMP TABLE itunes_playlists (id INTEGER PRIMARY KEY, name TEXT, sort_order INTEGER, table_layout TEXT, last_row_selected TEXT);");
    create ("CREATE TEMP TABLE itunes_playlists_songs (id INTEGER PRIMARY KEY, playlist_id INTEGER, song_id INTEGER);");
    create ("CREATE TABLE automix_songs (id INTEGER PRIMARY KEY, song_id INTEGER);");
    create ("CREATE TEMP TABLE IF NOT EXISTS recommendation_songs (id INTEGER PRIMARY KEY, song_id INTEGER);");
}

//==============================================================================
SongManager::Transaction::Transaction (SongManager& m, Kind kind) : manager (m), hold (m.statementLock)
{
    // hold has already locked statementLock, so transactionDepth and outerBegan are read and
    // changed without another thread in between.
    if (manager.db == nullptr)
    {
        began = library::kNotOpen;
        return;
    }
    // Post-increment: the first Transaction sees 0 and sends BEGIN. A nested one sees 1 or more
    // and only copies the outer BEGIN result, so a nested caller checking beginResult also stops
    // when the outer BEGIN failed.
    if (manager.transactionDepth++ > 0)
    {
        began = manager.outerBegan;   // joins the transaction this thread already holds
        return;
    }
    outer = true;
    // Cleared before BEGIN, so a failure flag can only come from this transaction's own
    // statements.
    manager.transactionFailed = false;
    // ownTablesOnly maps to DEFERRED, which takes no lock on the file until a statement needs one.
    began = sqlite3_exec (manager.db, kind == Kind::immediate ? "BEGIN IMMEDIATE TRANSACTION;" : "BEGIN DEFERRED TRANSACTION;",
                          nullptr, nullptr, nullptr);
    manager.outerBegan = began;
}

int SongManager::Transaction::check (int result) noexcept
{
    // Any non-zero code counts, negative library codes included; the flag is shared, so a failure
    // in a nested transaction also rolls back the outer one.
    if (result != 0)
        manager.transactionFailed = true;
    return result;
}

SongManager::Transaction::~Transaction()
{
    // The constructor counted nothing when db was null, so the depth is left alone here too.
    if (manager.db == nullptr)
        return;
    --manager.transactionDepth;
    // Inner transactions only undo their count; ending or rolling back belongs to the outer one.
    if (! outer)
        return;
    // A failed BEGIN opened nothing, so there is nothing to end or roll back.
    if (began == SQLITE_OK)
    {
        // SQLite ends some failed transactions itself (a full disk, an I/O error): then
        // there is nothing left to end or roll back.
        const bool open = sqlite3_get_autocommit (manager.db) == 0;
        // Short-circuit: with a failure flagged, END is never tried and the rollback runs at once;
        // otherwise a failing END, such as SQLITE_BUSY at commit, leads to the rollback as well.
        if (open && (manager.transactionFailed || sqlite3_exec (manager.db, "END TRANSACTION;", nullptr, nullptr, nullptr) != SQLITE_OK))
            sqlite3_exec (manager.db, "ROLLBACK;", nullptr, nullptr, nullptr);   // never leave it open
    }
    // Reset for the next outer transaction; hold releases statementLock only after this body, once
    // the transaction has ended.
    manager.transactionFailed = false;
    manager.outerBegan = 0;
}

void SongManager::setBusyTimeout (int milliseconds)
{
    const std::lock_guard<std::recursive_mutex> g (statementLock);
    // Affects this connection only; other connections and processes keep their own timeouts.
    if (db != nullptr)
        sqlite3_busy_timeout (db, milliseconds);
}

SongManager::ItunesSource SongManager::itunesSource()
{
    const std::lock_guard<std::recursive_mutex> g (statementLock);
    // Returned by value under the lock, so the caller gets a whole copy even while another thread
    // is setting it.
    return itunes;
}

void SongManager::setItunesSource (const ItunesSource& source)
{
    {
        const std::lock_guard<std::recursive_mutex> g (statementLock);
        itunes = source;
    }
    // Bumped after the assignment, so a reader that sees the new count and then calls itunesSource
    // gets the new value.
    itunesChanges.fetch_add (1);
}

//==============================================================================
bool SongManager::songExists (const juce::String& path)
{
    const std::lock_guard<std::recursive_mutex> g (statementLock);
    if (db == nullptr)
        return false;
    // Cached, since an import asks this for every file. COUNT(*) always yields one row, so next()
    // fails only on an error, and that reads as absent.
    auto& s = reusable (" SELECT COUNT(*)  FROM songs WHERE filename = ?1");
    s.bind (1, path);
    return s.next() && s.int64 (0) != 0;
}

int SongManager::songId (const juce::String& path)
{
    const std::lock_guard<std::recursive_mutex> g (statementLock);
    if (db == nullptr)
        return library::kNotOpen;
    // Tested before the query, so an empty path gives kInvalidArgument rather than kNotFound.
    if (path.isEmpty())
        return library::kInvalidArgument;
    auto& s = reusable (" SELECT id FROM songs WHERE filename = ?1");
    s.bind (1, path);
    // A path with no row and a failed step both give kNotFound.
    return s.next() ? s.integer (0) : library::kNotFound;
}

int SongManager::insertSongInto (bool keepId, const SongRecord& record, int* newId)
{
    const std::lock_guard<std::recursive_mutex> g (statementLock);
    if (db == nullptr)
        return library::kNotOpen;

    // Two fixed texts: songs get the date of their import, iTunes songs keep theirs.
    static const std::string insertSong = []
    {
        // Built once per process: ?1 is the id and column i takes ?(i+2). In the songs text the
        // dateadded slot becomes strftime('%s','now') and its number is skipped while the others
        // keep theirs; e.g. if dateadded were column 6, the text would run ?7, strftime, ?9.
        std::string sql = " INSERT INTO songs VALUES (?1";
        for (int i = 0; i < songs::kNumColumns; ++i)
            sql += SongColumn (i) == SongColumn::dateadded ? std::string (", strftime('%s','now')") : ", ?" + std::to_string (i + 2);
        return sql + ");";
    }();
    static const std::string insertItunes = []
    {
        std::string sql = " INSERT INTO itunes_songs VALUES (?1";
        for (int i = 0; i < songs::kNumColumns; ++i)
            sql += ", ?" + std::to_string (i + 2);
        return sql + ");";
    }();
    // The two statics' c_str pointers never change, so each table keeps one cached statement
    // across calls.
    auto& s = reusable (keepId ? insertItunes.c_str() : insertSong.c_str());
    // NULL in an INTEGER PRIMARY KEY AUTOINCREMENT column makes SQLite choose a new id; keepId
    // stores the record's own id instead.
    if (keepId)
        s.bind (1, record.id);
    else
        s.bindNull (1);
    // dateadded is skipped for the songs table because that text has no placeholder for it.
    for (int i = 0; i < songs::kNumColumns; ++i)
        if (! (SongColumn (i) == SongColumn::dateadded && ! keepId))
            bindValue (s, i + 2, songs::columns()[size_t (i)], record.values[size_t (i)]);

    const int result = s.run();
    // Read while statementLock is still held, so no other insert on this connection can come
    // between the run and the rowid.
    if (result == SQLITE_OK && newId != nullptr)
        *newId = int (sqlite3_last_insert_rowid (db));
    return result;
}

int SongManager::addSong (const SongRecord& record, int* newId)
{
    return insertSongInto (false, record, newId);
}

int SongManager::addItunesSong (const SongRecord& record)
{
    return insertSongInto (true, record, nullptr);
}

int SongManager::readSongFrom (const char* table, int id, SongRecord& record)
{
    const std::lock_guard<std::recursive_mutex> g (statementLock);
    if (db == nullptr)
        return library::kNotOpen;
    if (id < 0)
        return library::kInvalidArgument;
    // table is always one of the two literals passed by readSong and readItunesSong, never caller
    // text.
    SqlStatement s (db, " SELECT " + columnNames() + " FROM " + table + " WHERE id = ?1");
    s.bind (1, id);
    if (! s.next())
        return s.lastResult() == SQLITE_DONE ? library::kNotFound : s.lastResult();
    record.id = id;
    // Every column is read as text, numbers included, which is the form bindValue converts back
    // when the record is written.
    for (int i = 0; i < songs::kNumColumns; ++i)
        record.values[size_t (i)] = s.text (i);
    return 0;
}

int SongManager::readSong (int id, SongRecord& record) { return readSongFrom ("songs", id, record); }
int SongManager::readItunesSong (int id, SongRecord& record) { return readSongFrom ("itunes_songs", id, record); }

int SongManager::updateSong (const SongRecord& record)
{
    const std::lock_guard<std::recursive_mutex> g (statementLock);
    if (db == nullptr)
        return library::kNotOpen;
    if (record.id < 0)
        return library::kInvalidArgument;

    // Column i is bound as ?(i+1) and the id as the last parameter, e.g. ?25 with 24 columns;
    // unlike addSong, this also writes dateadded from the record.
    juce::String sql (" UPDATE songs SET ");
    for (int i = 0; i < songs::kNumColumns; ++i)
        sql << (i > 0 ? ", " : "") << songs::columns()[size_t (i)].name << " = ?" << (i + 1);
    sql << " WHERE id = ?" << (songs::kNumColumns + 1);

    SqlStatement s (db, sql);
    for (int i = 0; i < songs::kNumColumns; ++i)
        bindValue (s, i + 1, songs::columns()[size_t (i)], record.values[size_t (i)]);
    s.bind (songs::kNumColumns + 1, record.id);
    return s.run();
}

int SongManager::setField (int id, int field, const juce::String& text)
{
    const std::lock_guard<std::recursive_mutex> g (statementLock);
    if (db == nullptr)
        return library::kNotOpen;
    // A field outside the 24 names returns 0, the same as success, and runs no statement.
    if (field < 0 || field >= int (std::size (kEditableFields)))
        return 0;
    // Bound as text, as the editor gives it; the column's type converts numbers.
    SqlStatement s (db, " UPDATE songs SET " + juce::String (kEditableFields[field]) + " = ?1 WHERE id = ?2");
    s.bind (1, text).bind (2, id);
    return s.run();
}

int SongManager::setRating (int id, int stars)
{
    const std::lock_guard<std::recursive_mutex> g (statementLock);
    if (db == nullptr)
        return library::kNotOpen;
    // Ids and star counts outside 0..5 are refused before any write.
    if (id < 0 || stars < 0 || stars > 5)
        return library::kInvalidArgument;
    SqlStatement s (db, " UPDATE songs SET rating = ?1 WHERE id = ?2; ");
    s.bind (1, stars).bind (2, id);
    return s.run();
}

int SongManager::setTempo (int id, double bpm)
{
    const std::lock_guard<std::recursive_mutex> g (statementLock);
    if (db == nullptr)
        return library::kNotOpen;
    // Written as !(bpm >= 0.0) so that NaN, which fails every comparison, is refused along with
    // negative tempos.
    if (id < 0 || ! (bpm >= 0.0))
        return library::kInvalidArgument;
    SqlStatement s (db, " UPDATE songs SET bpm = ?1 WHERE id = ?2");
    s.bind (1, bpm).bind (2, id);
    return s.run();
}

int SongManager::setAnalysedTempo (const juce::String& path, double bpm)
{
    const std::lock_guard<std::recursive_mutex> g (statementLock);
    // The recursive lock lets songId take it again, and holding it across both steps keeps the id
    // valid until the update runs.
    const int id = songId (path);
    // Passes songId's negative codes on: kNotFound, kNotOpen, or kInvalidArgument for an empty
    // path.
    if (id < 0)
        return id;
    if (! (bpm >= 0.0))
        return library::kInvalidArgument;
    // Both columns change in one UPDATE, so analyzed is never 1 next to an older tempo.
    SqlStatement s (db, " UPDATE songs SET bpm = ?1, analyzed = 1 WHERE id = ?2");
    s.bind (1, bpm).bind (2, id);
    return s.run();
}

int SongManager::setDetectedKey (const juce::String& path, int key, int previousKey)
{
    const std::lock_guard<std::recursive_mutex> g (statementLock);
    const int id = songId (path);
    if (id < 0)
        return id;
    if (! musicalkey::isValid (key))
        return library::kInvalidArgument;
    SqlStatement read (db, " SELECT key FROM songs WHERE id = ?1");
    read.bind (1, id);
    juce::String current;
    // If the read yields no row, current stays empty, which counts as free to write.
    if (read.next())
        current = read.text (0);
    // Whatever else is there was typed by the user or came from the file's tags: theirs.
    const auto trimmed = current.trim();
    // E.g. the column holds the last detection in another notation and parses to previousKey, so
    // it is overwritten; the user typed a different key, so it is kept and 0 is returned as for a
    // write.
    const bool ours = trimmed.isEmpty()
                      || (musicalkey::isValid (previousKey) && musicalkey::parse (trimmed.toStdString()) == previousKey);
    if (! ours)
        return 0;
    SqlStatement s (db, " UPDATE songs SET key = ?1 WHERE id = ?2");
    // Stored as musicalkey::toText's text, which parse reads back on the next analysis for the
    // previousKey comparison.
    s.bind (1, juce::String (musicalkey::toText (key))).bind (2, id);
    return s.run();
}

int SongManager::markPlayed (int id)
{
    // Built before the db test: with db null it begins nothing and its destructor does nothing.
    Transaction t (*this);
    if (db == nullptr)
        return library::kNotOpen;
    if (id < 0)
        return library::kInvalidArgument;
    if (t.beginResult() != 0)
        return t.beginResult();
    SqlStatement a (db, " UPDATE songs SET lastplayed = strftime('%s','now') WHERE id = ?1");
    a.bind (1, id);
    if (const int r = a.run(); r != SQLITE_OK)
        return t.check (r);
    // sqlite3_changes after the first UPDATE detects a missing id; that return skips check, so the
    // unchanged transaction is simply ended.
    if (sqlite3_changes (db) == 0)
        return library::kNotFound;
    // Both updates share the transaction, so a failure here, passed to check, also rolls back the
    // lastplayed change.
    SqlStatement b (db, " UPDATE songs SET playcount = (playcount + 1) WHERE id = ?1");
    b.bind (1, id);
    return t.check (b.run());
}

int SongManager::markPlayed (const juce::String& path)
{
    // Locked first so the id found cannot be removed before markPlayed(id) runs; its Transaction
    // re-enters the recursive lock.
    const std::lock_guard<std::recursive_mutex> g (statementLock);
    const int id = songId (path);
    return id < 0 ? id : markPlayed (id);
}

int SongManager::resetPlayed (const std::vector<int>& ids, bool alsoCounts)
{
    Transaction t (*this);
    if (db == nullptr)
        return library::kNotOpen;
    if (ids.empty())
        return library::kEmptyList;
    if (t.beginResult() != 0)
        return t.beginResult();
    SqlStatement s (db, alsoCounts ? " UPDATE songs SET lastplayed = 0, playcount = 0 WHERE id = ?1"
                                   : " UPDATE songs SET lastplayed = 0 WHERE id = ?1");
    // One statement serves every id and is reset after each run; an id with no row changes nothing
    // and is not an error.
    for (int id : ids)
    {
        s.bind (1, id);
        if (const int r = s.run(); r != SQLITE_OK)
            return t.check (r);
        s.reset();
    }
    return 0;
}

int SongManager::removeSongs (const std::vector<int>& ids)
{
    Transaction t (*this);
    if (db == nullptr)
        return library::kNotOpen;
    if (ids.empty())
        return library::kEmptyList;
    if (t.beginResult() != 0)
        return t.beginResult();
    SqlStatement song (db, " DELETE FROM songs WHERE id = ?1; ");
    SqlStatement inPlaylists (db, " DELETE FROM playlists_songs WHERE song_id = ?1; ");
    SqlStatement inAutomix (db, " DELETE FROM automix_songs WHERE song_id = ?1; ");
    // For each id the song row goes first, then its playlists_songs and automix_songs entries; the
    // first failure rolls back every id, not only the current one.
    for (int id : ids)
        for (auto* s : { &song, &inPlaylists, &inAutomix })
        {
            s->bind (1, id);
            if (const int r = s->run(); r != SQLITE_OK)
                return t.check (r);
            s->reset();
        }
    return 0;
}

int SongManager::mirrorToItunes (int itunesId, int songId, const std::vector<SongColumn>& columns)
{
    const std::lock_guard<std::recursive_mutex> g (statementLock);
    if (db == nullptr)
        return library::kNotOpen;
    if (itunesId < 0 || songId < 0 || columns.empty())
        return library::kInvalidArgument;
    // Column names come from the fixed table, never from the caller's text.
    juce::StringArray sets;
    for (const auto c : columns)
        sets.add (juce::String (songs::name (c)) + " = (SELECT " + songs::name (c) + " FROM songs WHERE id = ?2)");
    SqlStatement s (db, " UPDATE itunes_songs SET " + sets.joinIntoString (", ") + " WHERE id = ?1");
    s.bind (1, itunesId).bind (2, songId);
    return s.run();
}

int SongManager::songCount()
{
    const std::lock_guard<std::recursive_mutex> g (statementLock);
    if (db == nullptr)
        return library::kNotOpen;
    SqlStatement s (db, "SELECT COUNT(*) FROM songs");
    // COUNT(*) always yields one row, so only a failed step reaches lastResult.
    return s.next() ? s.integer (0) : s.lastResult();
}

} // namespace pt

namespace pt
{

std::vector<std::pair<int, juce::String>> SongManager::songPaths()
{
    const std::lock_guard<std::recursive_mutex> g (statementLock);
    std::vector<std::pair<int, juce::String>> paths;
    if (db == nullptr)
        return paths;
    // Rows with an empty filename are left out, so every pair returned names a file.
    SqlStatement s (db, "SELECT id, filename FROM songs WHERE filename <> ''");
    while (s.next())
        paths.emplace_back (s.integer (0), s.text (1));
    return paths;
}

std::unordered_set<std::string> SongManager::pathsUnder (const juce::String& folder)
{
    const std::lock_guard<std::recursive_mutex> g (statementLock);
    std::unordered_set<std::string> paths;
    if (db == nullptr)
        return paths;
    // A range on the unique filename index: "folder/" up to "folder0" ('0' follows '/').
    const auto prefix = folder.endsWithChar ('/') ? folder : folder + "/";
    SqlStatement s (db, "SELECT filename FROM songs WHERE filename >= ?1 AND filename < ?2");
    // E.g. folder "/Music" gives prefix "/Music/" and upper bound "/Music0". That range takes
    // "/Music/a.mp3" and "/Music/Sub/b.mp3" but not "/Music2/c.mp3", since '2' sorts after '0'.
    s.bind (1, prefix).bind (2, prefix.dropLastCharacters (1) + "0");
    while (s.next())
        paths.insert (s.text (0).toStdString());
    return paths;
}

} // namespace pt
