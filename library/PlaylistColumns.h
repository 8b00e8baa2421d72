#pragma once
// The library table's columns: ids, header texts, default widths and visibility, the
// table layout text each list saves (TABLELAYOUT), and the text each cell shows.
//
// The ids double as the in-place editor's field numbers (id - 1 is SongManager's field),
// so they never change; a layout text names columns by id.
//
// Pure functions; any thread.

#include "library/SongManager.h"
#include "library/SongRecord.h"
#include "common/MusicalKey.h"

#include <juce_core/juce_core.h>

#include <vector>

namespace pt::playlistcolumns
{

constexpr int kStatus = 26, kOrder = 25, kTitle = 5, kArtist = 1, kRating = 12;
constexpr int kMinWidth = 20, kRatingWidth = 81;

struct Column
{
    int id;
    const char* header;
    int width;
    bool visible;   // in both defaults; the list-order column depends on the list
};

/** Every column in its default display order. */
const std::vector<Column>& all();
/** The column with this id, or nullptr. */
const Column* find (int id);

/** Whether a list keeps its own order (playlists, automix, recommendations, iTunes
    playlists): those show the order column and sort by it by default. */
bool isOrdered (ListKind kind);

/** The default layout text of a list kind. */
juce::String defaultLayout (ListKind kind);

struct Layout
{
    int sortedColumn = kArtist;
    bool forwards = true;
    struct Entry { int id; bool visible; int width; };
    std::vector<Entry> columns;   // display order
};

/** Reads a layout text; a text that is not a TABLELAYOUT gives the default of `kind`.
    Columns the text leaves out are appended with their defaults, unknown ids dropped, and
    the rating column always keeps its fixed width. */
Layout parseLayout (const juce::String& text, ListKind kind);
juce::String layoutText (const Layout& layout);

/** The text of a cell: sizes, durations, tempos and dates formatted, keys in the DJ's
    notation (text that is no key as stored), other fields as stored. Status, order and
    rating cells have no text (they are drawn). */
juce::String cellText (const SongRecord& song, int columnId,
                       musicalkey::Notation keyNotation = musicalkey::Notation::standard);
/** "13 December 2026 16:05" from stored seconds; empty for 0. */
juce::String dateText (std::int64_t seconds);

} // namespace pt::playlistcolumns
