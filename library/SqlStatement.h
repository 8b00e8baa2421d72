#pragma once
// A prepared SQLite statement with its values bound as parameters: nothing a user typed
// (titles, comments, search texts, paths) ever becomes part of a statement's text.
//
// Used by SongManager under its lock; not thread-safe on its own.

#include <juce_core/juce_core.h>

#include <cstdint>

struct sqlite3;
struct sqlite3_stmt;

namespace pt
{

class SqlStatement
{
public:
    SqlStatement (sqlite3* db, const juce::String& sql);
    ~SqlStatement();

    SqlStatement (const SqlStatement&) = delete;
    SqlStatement& operator= (const SqlStatement&) = delete;

    /** SQLITE_OK when the text compiled. */
    int prepareResult() const noexcept { return prepared; }
    bool ok() const noexcept { return prepared == 0 && stmt != nullptr; }

    // Parameters are numbered from 1, as SQLite numbers them.
    SqlStatement& bind (int index, const juce::String& text);
    /** Binds without a copy: `text` must stay unchanged until the statement was run. */
    SqlStatement& bindUnchanged (int index, const juce::String& text);
    SqlStatement& bind (int index, std::int64_t value);
    SqlStatement& bind (int index, int value) { return bind (index, std::int64_t (value)); }
    SqlStatement& bind (int index, double value);
    SqlStatement& bindNull (int index);

    /** Steps once: true while a row is there. */
    bool next();
    /** Runs a statement that returns no rows; SQLITE_DONE becomes 0, errors stay. */
    int run();
    void reset();
    /** The code of the last step (SQLITE_ROW, SQLITE_DONE or an error). */
    int lastResult() const noexcept { return last; }

    juce::String text (int column) const;
    std::int64_t int64 (int column) const;
    int integer (int column) const { return int (int64 (column)); }
    double real (int column) const;
    bool isNull (int column) const;

private:
    sqlite3* db = nullptr;
    sqlite3_stmt* stmt = nullptr;
    int prepared = 0;
    int last = 0;
};

} // namespace pt
