/*
 * Turns the table's chosen rows into library song ids and applies edits through SongManager. A
 * library row carries its id. An iTunes row is resolved by its file path, and any paths the
 * library lacks are imported in a single LibraryImport run and then looked up again. Each editing
 * action resolves ids first, changes the library song, copies the changed columns back to the
 * iTunes rows through mirror, and calls invalidateRecords so that the table reads the rows again.
 */
#include "library/RowSongs.h"

#include "library/LibraryImport.h"
#include "library/SongSelection.h"

namespace pt::rowsongs
{

namespace
{
    /** For each song, its library id (-1 for none), in order. */
    std::vector<int> libraryIdsInPlace (LibraryBrowser& browser, const std::vector<SongRef>& songs, const juce::File& beatmarks)
    {
        // -1 marks a row with no library song, such as an iTunes track whose file has no absolute
        // path.
        std::vector<int> ids (songs.size(), -1);
        juce::StringArray missing;
        for (size_t i = 0; i < songs.size(); ++i)
        {
            if (! songs[i].itunes)
            {
                ids[i] = songs[i].id;
                continue;
            }
            const auto file = fileOf (browser, songs[i]);
            // A track without an absolute path is neither looked up nor imported and keeps -1.
            if (file == juce::File())
                continue;
            ids[i] = browser.library().songId (file.getFullPathName());
            // Every unknown path is collected, so the import runs once for all of them.
            if (ids[i] < 0)
                missing.add (file.getFullPathName());
        }
        if (missing.isEmpty())
            return ids;
        // The import receives the browser's closing flag and only the paths that were missing.
        LibraryImport (browser.library(), beatmarks, &browser.closingFlag()).run (missing);
        // The second pass looks up again only the iTunes rows still at -1; a file whose import
        // failed keeps -1.
        for (size_t i = 0; i < songs.size(); ++i)
            if (songs[i].itunes && ids[i] < 0)
                if (const auto file = fileOf (browser, songs[i]); file != juce::File())
                    ids[i] = browser.library().songId (file.getFullPathName());
        return ids;
    }

    /** Shows in iTunes rows what was changed in their library songs. */
    void mirror (LibraryBrowser& browser, const std::vector<SongRef>& songs, const std::vector<int>& ids,
                 const std::vector<SongColumn>& columns)
    {
        // Library rows are skipped, because they already show the library song itself.
        for (size_t i = 0; i < songs.size(); ++i)
            if (songs[i].itunes && ids[i] >= 0)
                browser.library().mirrorToItunes (songs[i].id, ids[i], columns);
    }

    std::vector<int> present (const std::vector<int>& ids)
    {
        std::vector<int> out;
        for (const int id : ids)
            if (id >= 0)
                out.push_back (id);
        return out;
    }
} // namespace

juce::File fileOf (LibraryBrowser& browser, const SongRef& song)
{
    // The path comes from the row's filename column; an empty or relative path yields an empty
    // File.
    const auto path = browser.record (song)[SongColumn::filename];
    return juce::File::isAbsolutePath (path) ? juce::File (path) : juce::File();
}

std::vector<int> librarySongs (LibraryBrowser& browser, const std::vector<SongRef>& songs, const juce::File& beatmarks)
{
    return present (libraryIdsInPlace (browser, songs, beatmarks));
}

juce::var dragDescription (LibraryBrowser& browser, const std::vector<int>& rowIndexes)
{
    const auto songs = browser.songsOf (rowIndexes);
    if (songs.empty())
        return {};
    // Only the first row's kind is tested to choose between the selection text and a list of
    // files.
    if (! songs.front().itunes)
    {
        std::vector<int> ids;
        for (const auto& s : songs)
            ids.push_back (s.id);
        return songSelectionText (ids);
    }
    juce::Array<juce::var> files;
    for (const auto& s : songs)
        if (const auto f = fileOf (browser, s); f != juce::File())
            files.add (f.getFullPathName());
    // Rows without a usable file add nothing; when none remain, the result is a void var.
    return files.isEmpty() ? juce::var() : juce::var (files);
}

int rate (LibraryBrowser& browser, const SongRef& song, int stars, const juce::File& beatmarks)
{
    const auto ids = libraryIdsInPlace (browser, { song }, beatmarks);
    // No library song (for example, a file that is not on this machine) gives kNotFound with
    // nothing changed.
    if (ids.front() < 0)
        return library::kNotFound;
    const int r = browser.library().setRating (ids.front(), stars);
    mirror (browser, { song }, ids, { SongColumn::rating });
    browser.invalidateRecords();
    return r;
}

bool columnOfField (int field, SongColumn& column)
{
    // Indexed by the editor's field number: field 0 is artist and field 11 is rating, the column
    // whose table id is 12.
    static const SongColumn byField[] = {
        SongColumn::artist, SongColumn::album, SongColumn::year, SongColumn::genre, SongColumn::title,
        SongColumn::tracknum, SongColumn::dateadded, SongColumn::lastplayed, SongColumn::filesize, SongColumn::format,
        SongColumn::duration, SongColumn::rating, SongColumn::playcount, SongColumn::bitrate, SongColumn::filename,
        SongColumn::comment, SongColumn::bpm, SongColumn::key, SongColumn::datecreated, SongColumn::datemodified,
        SongColumn::samplerate, SongColumn::channels, SongColumn::analyzed, SongColumn::grouping
    };
    // The table has 24 entries, so -1 or 24 gives false.
    if (field < 0 || field >= int (std::size (byField)))
        return false;
    column = byField[field];
    return true;
}

int editField (LibraryBrowser& browser, const SongRef& song, int field, const juce::String& text, const juce::File& beatmarks)
{
    SongColumn column {};
    // An unknown field number returns 0 without touching the library.
    if (! columnOfField (field, column))
        return 0;
    const auto ids = libraryIdsInPlace (browser, { song }, beatmarks);
    if (ids.front() < 0)
        return library::kNotFound;
    const int r = browser.library().setField (ids.front(), field, text);
    if (column != SongColumn::filename)   // an iTunes row keeps the file it names
        mirror (browser, { song }, ids, { column });
    browser.invalidateRecords();
    return r;
}

int resetPlayed (LibraryBrowser& browser, const std::vector<SongRef>& songs, bool alsoCounts, const juce::File& beatmarks)
{
    const auto ids = libraryIdsInPlace (browser, songs, beatmarks);
    // Rows with no library song are dropped; if none remain, the result is kEmptyList.
    const auto found = present (ids);
    if (found.empty())
        return library::kEmptyList;
    const int r = browser.library().resetPlayed (found, alsoCounts);
    // Mirrors only after a successful reset: lastplayed always, playcount only when alsoCounts is
    // set.
    if (r == 0)
        mirror (browser, songs, ids, alsoCounts ? std::vector<SongColumn> { SongColumn::lastplayed, SongColumn::playcount }
                                                : std::vector<SongColumn> { SongColumn::lastplayed });
    // The records are invalidated even when the reset failed.
    browser.invalidateRecords();
    return r;
}

int reloadTags (LibraryBrowser& browser, const std::vector<SongRef>& songs, const juce::File& beatmarks)
{
    // librarySongs imports missing iTunes files first, so their tags are reloaded as library
    // songs.
    const int updated = LibraryImport::reloadTags (browser.library(), librarySongs (browser, songs, beatmarks), beatmarks);
    browser.invalidateRecords();
    return updated;
}

} // namespace pt::rowsongs
