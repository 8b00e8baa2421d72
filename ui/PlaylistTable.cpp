/*
 * Shows the browser's current list as a table, paints the rating stars and status marks itself,
 * runs context-menu actions on the selected rows, hosts one in-place TextEditor, and takes drops
 * of song ids or desktop files. The header layout travels both ways: applyLayout writes the
 * browser's layout text into the header, and layoutChanged sends the user's changes back, with
 * appliedLayout holding the last known text so that echoes are ignored. The selection goes out
 * through selectedRowsChanged and comes back in through refresh. Each deferred callback (menu,
 * prompt, import, focus loss) holds a SafePointer, so it does nothing once the table is gone.
 */
#include "ui/PlaylistTable.h"

#include "library/LibraryImport.h"
#include "library/PlaylistColumns.h"
#include "library/RowSongs.h"
#include "library/SongSelection.h"
#include "ui/PTLookAndFeel.h"

#include <algorithm>

namespace pt
{

namespace
{
    // Width in pixels of one rating star. paintCell and starsAt both use it, so the drawn stars
    // and the click mapping line up: five stars fill 80 px.
    constexpr int kStarWidth = 16;

    // Columns 1..24 match the 24 entries of the byId table in startEditing, which is indexed by
    // column - 1, so any column that passes this check indexes inside that table.
    bool isEditable (int column)
    {
        // Drawn columns and the counters kept by the deck are not typed into.
        return column >= 1 && column <= 24 && column != playlistcolumns::kRating && column != 11 && column != 23;
    }

    // The inner radius is 0.2 and the outer radius 0.48 of the rectangle's width, so the five
    // points stay just inside the rectangle.
    juce::Path star (juce::Rectangle<float> r)
    {
        juce::Path p;
        p.addStar (r.getCentre(), 5, r.getWidth() * 0.2f, r.getWidth() * 0.48f);
        return p;
    }
} // namespace

// Columns are added in playlistcolumns::all() order. The rating column has its minimum and maximum
// width both set to its width and is not resizable, so the star hit test stays valid. The status
// column cannot be sorted. Every other column has minimum width kMinWidth and no maximum (-1).
PlaylistTable::PlaylistTable (Engine& e, LibraryBrowser& b, LibraryLink* l)
    : engine (e), browser (b), link (l)
{
    table.setModel (this);
    table.setRowHeight (kRowHeight);
    table.setMultipleSelectionEnabled (true);
    table.setColour (juce::ListBox::backgroundColourId, juce::Colour (PTLookAndFeel::kBackground));
    auto& header = table.getHeader();
    for (const auto& c : playlistcolumns::all())
    {
        int flags = juce::TableHeaderComponent::defaultFlags;
        if (c.id == playlistcolumns::kRating)
            flags &= ~juce::TableHeaderComponent::resizable;
        if (c.id == playlistcolumns::kStatus)
            flags &= ~juce::TableHeaderComponent::sortable;
        header.addColumn (c.header, c.id, c.width, c.id == playlistcolumns::kRating ? c.width : playlistcolumns::kMinWidth,
                          c.id == playlistcolumns::kRating ? c.width : -1, flags);
    }
    header.addListener (this);
    addAndMakeVisible (table);
    refresh();
}

// The header belongs to the table member, which is destroyed after this body runs. Removing the
// listener first stops the header calling back into a half-destroyed object.
PlaylistTable::~PlaylistTable()
{
    table.getHeader().removeListener (this);
}

// Does nothing when the browser's text equals the last applied text. While the header is restored,
// restoring is true, so sortOrderChanged and layoutChanged do not send the restored state back to
// the browser. ScopedValueSetter clears the flag on return.
void PlaylistTable::applyLayout()
{
    const auto layout = browser.layoutText();
    if (layout == appliedLayout)
        return;
    const juce::ScopedValueSetter<bool> guard (restoring, true);
    table.getHeader().restoreFromString (layout);
    appliedLayout = layout;
}

// Applies the layout before updating the content, so the rows are counted and painted with the
// browser's columns.
void PlaylistTable::refresh()
{
    applyLayout();
    table.updateContent();
    const int selected = browser.selectedRow();
    if (selected < 0)
        table.deselectAllRows();
    else if (! table.isRowSelected (selected) || table.getNumSelectedRows() != 1)
    {
        if (! table.isRowSelected (selected))
            table.selectRow (selected);
    }
    if (selected >= 0)
        table.scrollToEnsureRowIsOnscreen (selected);
    // Paging moves one row less than the visible count, and at least one row: with 20 rows on
    // screen a page is 19.
    browser.setPageRows (std::max (1, table.getNumRowsOnScreen() - 1));
    table.repaint();
}

void PlaylistTable::layoutChanged()
{
    // The header tells of its changes later (asynchronously): one that only repeats the
    // layout restored from the list is no change.
    const auto now = table.getHeader().toString();
    if (restoring || now == appliedLayout)
        return;
    appliedLayout = now;
    browser.requestLayoutText (appliedLayout);
}

void PlaylistTable::resized()
{
    // The page size is computed again because the number of visible rows depends on the height. An
    // open editor is moved to follow its cell.
    table.setBounds (getLocalBounds());
    browser.setPageRows (std::max (1, table.getNumRowsOnScreen() - 1));
    if (editor != nullptr)
        editor->setBounds (table.getCellPosition (editColumn, editRow, true));
}

//==============================================================================
int PlaylistTable::getNumRows()
{
    return browser.rowCount();
}

void PlaylistTable::paintRowBackground (juce::Graphics& g, int row, int, int, bool selected)
{
    // Selected rows get the accent colour at 35% alpha. Odd rows get the panel colour; even rows
    // keep the list box background, which gives the striping.
    if (selected)
        g.fillAll (juce::Colour (PTLookAndFeel::kAccent).withAlpha (0.35f));
    else if (row % 2 != 0)
        g.fillAll (juce::Colour (PTLookAndFeel::kPanel));
}

void PlaylistTable::paintCell (juce::Graphics& g, int row, int column, int w, int h, bool)
{
    const auto song = browser.record (row);
    // A record with a negative id paints nothing.
    if (song.id < 0)
        return;
    const juce::Rectangle<int> cell (0, 0, w, h);
    g.setFont (juce::Font (13.0f));

    if (column == playlistcolumns::kRating)
    {
        // A missing or non-numeric rating reads as 0 and fills no star; 5 or more fills all of
        // them. With rating 3, stars 0 to 2 are amber and stars 3 and 4 use the edge colour.
        const int stars = song[SongColumn::rating].getIntValue();
        for (int i = 0; i < 5; ++i)
        {
            g.setColour (i < stars ? juce::Colour (PTLookAndFeel::kAmber) : juce::Colour (PTLookAndFeel::kPanelEdge));
            g.fillPath (star (juce::Rectangle<float> (float (i * kStarWidth), 0.0f, float (kStarWidth), float (h)).reduced (1.0f, 2.0f)));
        }
        return;
    }
    juce::String text;
    auto colour = juce::Colour (PTLookAndFeel::kText);
    // The order column shows the 1-based position in the current view, not a stored value.
    if (column == playlistcolumns::kOrder)
        text = juce::String (row + 1);
    else if (column == playlistcolumns::kStatus)
    {
        // Loaded in this deck, else played before: the marks a DJ looks for in a set.
        const auto* deck = engine.deck (0);
        // Only deck 0 is compared, by exact equality of its track path with the song's filename
        // field. "Loaded" takes precedence over "Played".
        if (deck != nullptr && juce::String (deck->trackInfo().path) == song[SongColumn::filename])
        {
            text = "Loaded";
            colour = juce::Colour (PTLookAndFeel::kPlayGreen);
        }
        else if (song[SongColumn::lastplayed].getLargeIntValue() > 0)
        {
            text = "Played";
            colour = juce::Colour (PTLookAndFeel::kTextDim);
        }
    }
    else
        text = playlistcolumns::cellText (song, column, engine.keyNotation());

    g.setColour (colour);
    // The listed column ids are right-aligned; every other column is left-aligned. Text is inset 4
    // px on each side and truncated to fit.
    const bool numeric = column == 11 || column == 17 || column == 9 || column == 13 || column == 14;
    g.drawText (text, cell.reduced (4, 0), numeric ? juce::Justification::centredRight : juce::Justification::centredLeft, true);
}

juce::String PlaylistTable::getCellTooltip (int row, int)
{
    return browser.record (row)[SongColumn::filename];
}

int PlaylistTable::starsAt (int x)
{
    // Integer division picks the star under x: x from 0 to 15 gives 1, 16 to 31 gives 2, 64 and
    // above give 5. Small negative x divides to 0 and also gives 1.
    return std::clamp (x / kStarWidth + 1, 1, 5);
}

void PlaylistTable::cellClicked (int row, int column, const juce::MouseEvent& e)
{
    // A popup click on a row outside the selection selects only that row; a click inside the
    // selection keeps every selected row. The clicked column is captured so that Edit opens on it.
    // A result of 0 means the menu was dismissed.
    if (e.mods.isPopupMenu())
    {
        if (! table.isRowSelected (row))
            table.selectRow (row);
        contextMenu().showMenuAsync (juce::PopupMenu::Options().withMousePosition(),
                                     [safe = juce::Component::SafePointer<PlaylistTable> (this), column] (int chosen)
                                     {
                                         if (safe != nullptr && chosen > 0)
                                             safe->menuChosen (chosen, column);
                                     });
        return;
    }
    if (column == playlistcolumns::kRating)
    {
        const auto cell = table.getCellPosition (column, row, true);
        // The event is converted to table coordinates and the cell's left edge is subtracted, so x
        // is measured from the first star.
        const int x = e.getEventRelativeTo (&table).x - cell.getX();
        rowsongs::rate (browser, browser.songOf (row), starsAt (x), beatmarksFolder());
    }
}

void PlaylistTable::selectedRowsChanged (int lastRowSelected)
{
    // Only the last selected row reaches the browser; the rest of a multi-selection stays in the
    // table.
    browser.select (lastRowSelected);
}

void PlaylistTable::sortOrderChanged (int column, bool forwards)
{
    // Sort changes caused by restoring a layout are not sent back as requests.
    if (! restoring)
        browser.requestSort (column, forwards);
}

std::vector<int> PlaylistTable::selectedRows() const
{
    std::vector<int> rows;
    const auto set = table.getSelectedRows();
    // SparseSet iterates in ascending order, so the rows come out sorted.
    for (int i = 0; i < set.size(); ++i)
        rows.push_back (set[i]);
    return rows;
}

juce::File PlaylistTable::beatmarksFolder() const
{
    return juce::File (juce::String (engine.dataFolder().beatmarks()));
}

juce::var PlaylistTable::getDragSourceDescription (const juce::SparseSet<int>& set)
{
    std::vector<int> rows;
    for (int i = 0; i < set.size(); ++i)
        rows.push_back (set[i]);
    return rowsongs::dragDescription (browser, rows);
}

juce::File PlaylistTable::fileOfRow (int row)
{
    return rowsongs::fileOf (browser, browser.songOf (row));
}

//==============================================================================
juce::PopupMenu PlaylistTable::contextMenu() const
{
    // Every item needs a selection, except that Edit needs exactly one selected row. Load to Deck
    // N is enabled only when the engine has deck N-1, and Analyze only when there is a library
    // link. Deck 1 is id 11 and deck 4 is id 14.
    const bool any = table.getNumSelectedRows() > 0;
    juce::PopupMenu loads;
    for (int d = 1; d <= 4; ++d)
        loads.addItem (kLoadToDeck + d - 1, "Load to Deck " + juce::String (d), any && engine.deck (d - 1) != nullptr);
    juce::PopupMenu menu;
    menu.addItem (kShowInExplorer, "Show in Explorer", any);
    menu.addItem (kEdit, "Edit", table.getNumSelectedRows() == 1);
    menu.addSubMenu ("Load to Deck", loads, any);
    menu.addItem (kResetPlayedStatus, "Reset Played Status", any);
    menu.addItem (kResetPlayedStatistics, "Reset Played Statistics", any);
    menu.addItem (kReloadTags, "Reload Tags", any);
    menu.addItem (kAnalyze, "Analyze", any && link != nullptr);
    menu.addItem (kRemove, "Remove", any);
    return menu;
}

void PlaylistTable::menuChosen (int id, int column)
{
    // The selection is read again when the item is chosen, not when the menu opened. If no rows
    // resolve to songs, nothing happens.
    const auto rows = selectedRows();
    const auto chosen = browser.songsOf (rows);
    if (chosen.empty())
        return;

    switch (id)
    {
        case kShowInExplorer:
            // Reveal and Load use only the first chosen song; an empty File means the song has no
            // file.
            if (const auto f = rowsongs::fileOf (browser, chosen.front()); f != juce::File())
                f.revealToUser();
            break;
        case kEdit:
            startEditing (rows.front(), column);
            break;
        case kResetPlayedStatus:
        case kResetPlayedStatistics:
            // Both reset items share one call; the flag is true only for the statistics item.
            rowsongs::resetPlayed (browser, chosen, id == kResetPlayedStatistics, beatmarksFolder());
            break;
        case kReloadTags:
            rowsongs::reloadTags (browser, chosen, beatmarksFolder());
            break;
        case kAnalyze:
            if (link != nullptr)
                link->analyze (rowsongs::librarySongs (browser, chosen, beatmarksFolder()));
            break;
        case kRemove:
        {
            // The list's kind and id are captured now and compared when the answer arrives. The
            // answer may come on another thread, so it is handed to the message thread.
            const auto [title, question] = LibraryBrowser::removeQuestion (int (rows.size()), browser.currentList().kind);
            const auto list = browser.currentList();
            engine.userPrompt().askOkCancel (title, question,
                [safe = juce::Component::SafePointer<PlaylistTable> (this), rows, list] (bool ok)
                {
                    // The answer may come later: remove only from the list that was asked about.
                    auto apply = [safe, rows, list, ok]
                    {
                        if (! ok || safe == nullptr)
                            return;
                        const auto now = safe->browser.currentList();
                        if (now.kind != list.kind || now.id != list.id)
                            return;
                        safe->browser.removeRows (rows);
                        safe->refresh();
                        if (safe->onListsChanged)
                            safe->onListsChanged();
                    };
                    if (juce::MessageManager::existsAndIsCurrentThread())
                        apply();
                    else
                        juce::MessageManager::callAsync (apply);
                });
            break;
        }
        default:
            // Ids 11 to 14 map to deck indices 0 to 3.
            if (id >= kLoadToDeck && id < kLoadToDeck + 4)
                if (const auto f = rowsongs::fileOf (browser, chosen.front()); f != juce::File())
                    engine.loadTrack (id - kLoadToDeck, f);
            break;
    }
    table.repaint();
}

//==============================================================================
bool PlaylistTable::startEditing (int row, int column)
{
    // Any open editor is closed without saving first. Non-editable columns and rows outside
    // 0..rowCount-1 are refused.
    finishEditing (false);
    if (! isEditable (column) || row < 0 || row >= browser.rowCount())
        return false;
    const auto song = browser.record (row);
    editRow = row;
    editColumn = column;
    // The song reference is kept so that the commit writes to the same song even if the rows
    // change while the editor is open.
    editSong = browser.songOf (row);
    editor = std::make_unique<juce::TextEditor>();
    // Dates and sizes are typed as stored (seconds, bytes), the other fields as shown.
    static const SongColumn byId[] = { SongColumn::artist, SongColumn::album, SongColumn::year, SongColumn::genre,
                                       SongColumn::title, SongColumn::tracknum, SongColumn::dateadded, SongColumn::lastplayed,
                                       SongColumn::filesize, SongColumn::format, SongColumn::duration, SongColumn::rating,
                                       SongColumn::playcount, SongColumn::bitrate, SongColumn::filename, SongColumn::comment,
                                       SongColumn::bpm, SongColumn::key, SongColumn::datecreated, SongColumn::datemodified,
                                       SongColumn::samplerate, SongColumn::channels, SongColumn::analyzed, SongColumn::grouping };
    // Column 1 reads byId[0], artist; the text is the stored field value.
    editor->setText (song[byId[column - 1]], false);
    editor->onReturnKey = [this] { finishEditing (true); };
    editor->onEscapeKey = [this] { finishEditing (false); };
    // The commit after focus loss is deferred, so finishEditing does not destroy the editor from
    // inside its own callback.
    editor->onFocusLost = [this] { juce::MessageManager::callAsync ([safe = juce::Component::SafePointer<PlaylistTable> (this)]
                                                                    { if (safe != nullptr) safe->finishEditing (true); }); };
    table.addAndMakeVisible (*editor);
    editor->setBounds (table.getCellPosition (column, row, true));
    editor->grabKeyboardFocus();
    editor->selectAll();
    return true;
}

void PlaylistTable::finishEditing (bool commit)
{
    if (editor == nullptr)
        return;
    // The editor is moved out first, so isEditing turns false and a call made during teardown
    // returns at once; done is destroyed when this call returns.
    auto done = std::move (editor);
    if (commit && editSong.id >= 0)
    {
        // The field index is editColumn - 1, the same offset used to read it through byId.
        rowsongs::editField (browser, editSong, editColumn - 1, done->getText(), beatmarksFolder());
        table.repaint();
    }
    editSong = {};
}

//==============================================================================
int PlaylistTable::rowAtY (int y) const
{
    // The position is tested at x = 4, inside the first column. A y below the last row gives
    // rowCount, which means appending at the end.
    const int r = table.getRowContainingPosition (4, y);
    return r < 0 ? browser.rowCount() : r;
}

bool PlaylistTable::isInterestedInDragSource (const SourceDetails& details)
{
    // Accepts text that parses to at least one song id, or an array, which is taken as a list of
    // file paths.
    return ! parseSongSelection (details.description.toString()).empty() || details.description.isArray();
}

void PlaylistTable::itemDropped (const SourceDetails& details)
{
    const int row = rowAtY (details.localPosition.y);
    if (details.description.isArray())
    {
        juce::StringArray files;
        for (const auto& f : *details.description.getArray())
            files.add (f.toString());
        dropFiles (files, row);
        return;
    }
    const bool fromHere = details.sourceComponent != nullptr
                       && (details.sourceComponent == &table || table.isParentOf (details.sourceComponent.get()));
    dropSongs (parseSongSelection (details.description.toString()), row, fromHere);
}

void PlaylistTable::filesDropped (const juce::StringArray& files, int, int y)
{
    dropFiles (files, rowAtY (y));
}

void PlaylistTable::dropSongs (const std::vector<int>& ids, int row, bool fromThisTable)
{
    const auto list = browser.currentList();
    // Only playlist and automix lists accept drops; other views ignore them.
    if (ids.empty() || (list.kind != ListKind::Playlist && list.kind != ListKind::Automix))
        return;
    row = std::clamp (row, 0, browser.rowCount());

    // The list's songs in their order, the moved entries taken out (a reorder) and the
    // dropped songs put in at the drop row; the whole list is then written in that order.
    std::vector<int> order;
    std::vector<int> moved = fromThisTable ? selectedRows() : std::vector<int> {};
    int insertAt = row;
    // Each moved row above the drop row moves the insert point up by one. With rows A B C D,
    // selected rows 0 and 1 moved, and a drop at row 3: order becomes C D, insertAt becomes 1, and
    // the result is C A B D.
    for (int i = 0; i < browser.rowCount(); ++i)
    {
        if (std::find (moved.begin(), moved.end(), i) != moved.end())
        {
            if (i < row)
                --insertAt;
            continue;
        }
        order.push_back (browser.row (i).songId);
    }
    order.insert (order.begin() + std::clamp (insertAt, 0, int (order.size())), ids.begin(), ids.end());

    auto& songs = browser.library();
    if (list.kind == ListKind::Playlist)
        songs.replacePlaylist (list, order);
    else
        songs.replaceAutomix (list, order);
    browser.refresh();
    table.deselectAllRows();
    // The first selectRow clears the old selection and the rest add to it, so the inserted songs
    // end up selected.
    for (int i = 0; i < int (ids.size()); ++i)
        table.selectRow (insertAt + i, false, i == 0);
    if (onListsChanged)
        onListsChanged();
}

void PlaylistTable::dropFiles (const juce::StringArray& files, int row)
{
    // The import runs on the browser's worker (a dropped folder's worth of tags takes a
    // while); the songs are placed at the drop position back on the message thread, once
    // they exist.
    auto& b = browser;
    // The view is checked on the message thread before the import starts. Library imports only
    // request a refresh; playlist and automix drops place the new ids at the row.
    const bool intoLibrary = b.currentList().kind == ListKind::Library;
    b.runInBackground ([&b, files, row, intoLibrary, beatmarks = juce::String (engine.dataFolder().beatmarks()),
                        safe = juce::Component::SafePointer<PlaylistTable> (this)]
    {
        const auto ids = b.importFiles (files, juce::File (beatmarks));
        if (intoLibrary)
        {
            b.requestRefresh();
            return;
        }
        juce::MessageManager::callAsync ([safe, ids, row]
        {
            if (safe == nullptr)
                return;
            safe->dropSongs (ids, row, false);
            if (safe->onListsChanged)
                safe->onListsChanged();
        });
    });
}

} // namespace pt
