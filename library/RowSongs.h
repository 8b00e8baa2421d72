#pragma once
// What the library table's actions act on: the song behind each chosen row, in the row's
// own table. A library list's row is a library song. An iTunes row is an iTunes track,
// numbered by iTunes: whatever needs only its file (loading, revealing, dragging to a
// deck) takes the track's file, and whatever changes a library song (a rating, an edit,
// resetting played marks, reloading tags, analysis, adding to a playlist) acts on the
// library song of that file, imported first when the library does not have it yet. A
// change made through an iTunes row is shown in that row too.
//
// Threads: control threads (the table acts on the message thread); never the audio thread.

#include "library/LibraryBrowser.h"

#include <juce_core/juce_core.h>

#include <vector>

namespace pt::rowsongs
{

/** The song's file; an empty file when it has no absolute path. */
juce::File fileOf (LibraryBrowser& browser, const SongRef& song);

/** The library ids of the songs, in order: library songs as they are, iTunes tracks by
    their file, imported when missing (a track whose file is not on this machine has none). */
std::vector<int> librarySongs (LibraryBrowser& browser, const std::vector<SongRef>& songs, const juce::File& beatmarksFolder);

/** What a drag of the rows carries: the song-selection text of their library songs, or,
    for iTunes rows, their files (as files dragged from a folder, which every target
    imports). A void var when none. */
juce::var dragDescription (LibraryBrowser& browser, const std::vector<int>& rowIndexes);

/** Star rating 1..5 (0 clears); SongManager's result. */
int rate (LibraryBrowser& browser, const SongRef& song, int stars, const juce::File& beatmarksFolder);
/** The in-place editor's field (SongManager::setField's numbering). */
int editField (LibraryBrowser& browser, const SongRef& song, int field, const juce::String& text, const juce::File& beatmarksFolder);
int resetPlayed (LibraryBrowser& browser, const std::vector<SongRef>& songs, bool alsoCounts, const juce::File& beatmarksFolder);
/** "Reload Tags" (LibraryImport::reloadTags); how many songs were updated. */
int reloadTags (LibraryBrowser& browser, const std::vector<SongRef>& songs, const juce::File& beatmarksFolder);

/** The song column of the editor's field 0..23; false for another number. */
bool columnOfField (int field, SongColumn& column);

} // namespace pt::rowsongs
