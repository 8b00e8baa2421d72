#pragma once
// The library table: a view over LibraryBrowser with every column of the layout, the
// rating stars, the status marks, the context menu and its actions, the in-place editor,
// drags out (the song-selection text) and drops in (songs from another list reordered or
// added at the drop row, files from the desktop imported first).
//
// The table paints only the rows on screen, and each painted row asks LibraryBrowser for
// its record (a cache), so scrolling a large library reads only what is shown.
//
// Message thread only.

#include "engine/Engine.h"
#include "engine/LibraryLink.h"
#include "library/LibraryBrowser.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <memory>

namespace pt
{

class PlaylistTable final : public juce::Component,
                            public juce::TableListBoxModel,
                            public juce::DragAndDropTarget,
                            public juce::FileDragAndDropTarget,
                            private juce::TableHeaderComponent::Listener
{
public:
    static constexpr const char* kDragSource = "PlaylistTableDragSource";
    static constexpr int kRowHeight = 20;

    /** Context-menu item ids, in the menu's order; Load to Deck N is kLoadToDeck + N - 1. */
    enum MenuId { kShowInExplorer = 1, kEdit, kResetPlayedStatus, kResetPlayedStatistics, kReloadTags,
                  kAnalyze, kRemove, kLoadToDeck = 11 };

    PlaylistTable (Engine& engine, LibraryBrowser& browser, LibraryLink* link);
    ~PlaylistTable() override;

    /** Reads the browser again: rows, selection, header layout (after a list change). */
    void refresh();
    juce::TableListBox& listBox() noexcept { return table; }

    /** The context menu for the selected rows. */
    juce::PopupMenu contextMenu() const;
    /** Runs a context-menu item on the selected rows (`column`: the clicked cell's). */
    void menuChosen (int menuId, int column);
    /** Starts the in-place editor on a cell; false for a cell that is not edited by hand. */
    bool startEditing (int row, int column);
    bool isEditing() const noexcept { return editor != nullptr; }
    /** Ends the in-place editor, writing its text when `commit`. */
    void finishEditing (bool commit);

    /** The rows selected in the table. */
    std::vector<int> selectedRows() const;
    /** The stars a click at `x` inside the rating cell gives (1..5). */
    static int starsAt (int x);

    /** The file of a row's song, from the row's own table ("Load to Deck", "Show in Explorer"). */
    juce::File fileOfRow (int row);

    /** Song ids dropped at table row `row` (the end when beyond it): reordered when they
        came from this table's own ordered list, added otherwise. */
    void dropSongs (const std::vector<int>& songIds, int row, bool fromThisTable);
    /** Files dropped at a row: imported, then added there when the list is a user list. */
    void dropFiles (const juce::StringArray& files, int row);

    /** Told after a change the tree shows (lists, counts). */
    std::function<void()> onListsChanged;

    // juce::TableListBoxModel
    int getNumRows() override;
    void paintRowBackground (juce::Graphics&, int row, int w, int h, bool selected) override;
    void paintCell (juce::Graphics&, int row, int column, int w, int h, bool selected) override;
    void cellClicked (int row, int column, const juce::MouseEvent&) override;
    void backgroundClicked (const juce::MouseEvent&) override {}
    void selectedRowsChanged (int lastRowSelected) override;
    void sortOrderChanged (int column, bool forwards) override;
    juce::var getDragSourceDescription (const juce::SparseSet<int>& rows) override;
    juce::String getCellTooltip (int row, int column) override;

    // Drops
    bool isInterestedInDragSource (const SourceDetails&) override;
    void itemDropped (const SourceDetails&) override;
    bool isInterestedInFileDrag (const juce::StringArray&) override { return true; }
    void filesDropped (const juce::StringArray& files, int x, int y) override;

    void resized() override;

private:
    void tableColumnsChanged (juce::TableHeaderComponent*) override { layoutChanged(); }
    void tableColumnsResized (juce::TableHeaderComponent*) override { layoutChanged(); }
    void tableSortOrderChanged (juce::TableHeaderComponent*) override {}
    void layoutChanged();
    void applyLayout();
    juce::File beatmarksFolder() const;
    int rowAtY (int y) const;

    Engine& engine;
    LibraryBrowser& browser;
    LibraryLink* link;
    juce::TableListBox table;
    std::unique_ptr<juce::TextEditor> editor;
    int editRow = -1, editColumn = 0;
    SongRef editSong;
    bool restoring = false;
    juce::String appliedLayout;
};

} // namespace pt
