/*
 * Wraps one sqlite3_stmt. The constructor compiles the text and stores the result, the bind calls
 * fill the parameters, next or run steps through the rows, reset allows reuse, and the column
 * readers read the current row. A statement that failed to compile keeps a null handle: binds then
 * do nothing and stepping reports the stored compile error.
 */
#include "library/SqlStatement.h"

#include <sqlite3.h>

namespace pt
{

SqlStatement::SqlStatement (sqlite3* d, const juce::String& sql) : db (d)
{
    if (db == nullptr)
    {
        // Without a connection nothing is compiled, and next() will report SQLITE_MISUSE.
        prepared = SQLITE_MISUSE;
        return;
    }
    prepared = sqlite3_prepare_v2 (db, sql.toRawUTF8(), -1, &stmt, nullptr);
    // SQLite returns OK with no statement for text that holds no SQL, so that case is stored as an
    // error.
    if (stmt == nullptr && prepared == SQLITE_OK)
        prepared = SQLITE_ERROR;   // an empty or comment-only text
}

SqlStatement::~SqlStatement()
{
    sqlite3_finalize (stmt);
}

SqlStatement& SqlStatement::bind (int index, const juce::String& value)
{
    if (stmt != nullptr)
        sqlite3_bind_text (stmt, index, value.toRawUTF8(), -1, SQLITE_TRANSIENT);
    return *this;
}

SqlStatement& SqlStatement::bindUnchanged (int index, const juce::String& value)
{
    if (stmt != nullptr)
        sqlite3_bind_text (stmt, index, value.toRawUTF8(), int (value.getNumBytesAsUTF8()), SQLITE_STATIC);
    return *this;
}

SqlStatement& SqlStatement::bind (int index, std::int64_t value)
{
    if (stmt != nullptr)
        sqlite3_bind_int64 (stmt, index, value);
    return *this;
}

SqlStatement& SqlStatement::bind (int index, double value)
{
    if (stmt != nullptr)
        sqlite3_bind_double (stmt, index, value);
    return *this;
}

SqlStatement& SqlStatement::bindNull (int index)
{
    if (stmt != nullptr)
        sqlite3_bind_null (stmt, index);
    return *this;
}

bool SqlStatement::next()
{
    if (stmt == nullptr)
    {
        // With no handle, the compile error is reported, or SQLITE_MISUSE if compiling had
        // returned OK.
        last = prepared != SQLITE_OK ? prepared : SQLITE_MISUSE;
        return false;
    }
    last = sqlite3_step (stmt);
    return last == SQLITE_ROW;
}

int SqlStatement::run()
{
    while (next()) {}
    // Steps until no row is left; SQLITE_DONE counts as success, and any error code is returned as
    // it is.
    return last == SQLITE_DONE ? SQLITE_OK : last;
}

void SqlStatement::reset()
{
    if (stmt != nullptr)
    {
        sqlite3_reset (stmt);
        // Bindings are cleared too, so every parameter must be bound again before the next run.
        sqlite3_clear_bindings (stmt);
    }
}

juce::String SqlStatement::text (int column) const
{
    const auto* t = reinterpret_cast<const char*> (sqlite3_column_text (stmt, column));
    // A NULL column gives empty text; passing the byte count keeps any embedded zero bytes in the
    // text.
    return t != nullptr ? juce::String::fromUTF8 (t, sqlite3_column_bytes (stmt, column)) : juce::String();
}

std::int64_t SqlStatement::int64 (int column) const
{
    return sqlite3_column_int64 (stmt, column);
}

double SqlStatement::real (int column) const
{
    return sqlite3_column_double (stmt, column);
}

bool SqlStatement::isNull (int column) const
{
    return sqlite3_column_type (stmt, column) == SQLITE_NULL;
}

} // namespace pt
