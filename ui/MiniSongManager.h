#pragma once
// The library browser inside the editor: the tree of lists (the library, "Automix List",
// smart playlists, playlists, recommendations, iTunes) above the file browser, beside the
// search box, the song table and the status line. A thin view over the processor's
// LibraryBrowser and FolderBrowser: the browser's commands move the same selection, and
// a timer shows what they did.
//
// Drops: song rows onto a playlist or the automix list in the tree add them there; files
// from the desktop onto a list import them first. File browser rows drag out as files
// ("ColumnFileBrowserDragSource") onto the deck, the table or a list.
//
// Searching runs on a worker thread of the browser's own ("Library Search"), so typing
// stays responsive in a large library; the latest keystroke wins, and the timer shows the
// rows once they are ready. Switching lists, sorting and importing dropped files run on
// the model's worker ("Library Lists") the same way.
//
// Message thread only (but the search worker).

#include "engine/Engine.h"
#include "engine/LibraryLink.h"
#include "library/FolderBrowser.h"
#include "library/LibraryBrowser.h"
#include "ui/PlaylistTable.h"
#include "ui/SearchEditor.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <memory>
#include <optional>

namespace pt
{

class MiniSongManager final : public juce::Component,
                              private juce::Timer
{
public:
    static constexpr const char* kFileDragSource = "ColumnFileBrowserDragSource";
    static constexpr int kMinListsWidth = 120, kMinTableWidth = 240;
    static constexpr int kSearchHeight = 24, kStatusHeight = 20, kRefreshHz = 10;
    static constexpr const char* kPlaylistsHeading = "Playlists";
    enum TreeMenuItem { kNewPlaylist = 1, kRenamePlaylist, kDeletePlaylist };

    MiniSongManager (Engine& engine, LibraryBrowser& browser, FolderBrowser& folders, LibraryLink* link);
    ~MiniSongManager() override;

    PlaylistTable& table() noexcept { return playlistTable; }
    SearchEditor& search() noexcept { return searchEditor; }
    juce::TreeView& tree() noexcept { return listTree; }
    juce::ListBox& files() noexcept { return fileList; }
    juce::String statusText() const { return _status_bar_label.getText(); }

    /** Width of the lists and folders column (the split the editor remembers). */
    int listsWidth() const noexcept { return listsW; }
    void setListsWidth (int width);
    std::function<void()> onSplitChanged;

    /** Rebuilds the tree from the library (after lists were added or renamed). */
    void rebuildTree();
    /** Shows the list (as a click on its tree item). */
    void showList (const ListItem& item);
    /** Reads the models back (the timer does this). */
    void refreshFromModels();

    /** Waits until the searches typed, lists asked for and drops imported so far are
        done; false on time-out (tests). */
    bool waitForSearch (int timeoutMs);

    /** The tree's context menu on a list (`item`) or a heading (no item): "New Playlist"
        on the playlists heading and on a playlist, which also offers "Rename Playlist" and
        "Delete Playlist". */
    juce::PopupMenu treeMenu (const std::optional<ListItem>& item, bool playlistsHeading) const;
    void treeMenuChosen (int chosen, const std::optional<ListItem>& item);
    /** Creates "New Playlist" (numbered when taken) and shows it; its id, or < 0. */
    int newPlaylist();
    /** Renames a playlist; false when the name is empty or another playlist has it. */
    bool renamePlaylist (int playlistId, const juce::String& name);
    /** Opens the box that asks for a playlist's new name. */
    void startRenaming (int playlistId);
    /** Asks through the user prompt, then deletes the playlist (the library is shown when
        it was the shown list). */
    void askToDeletePlaylist (int playlistId);

    /** Songs or files dropped on a list of the tree: added (files imported first). */
    void addToList (const ListItem& item, const std::vector<int>& songIds);
    void importToList (const ListItem& item, const juce::StringArray& files);

    void resized() override;
    void paint (juce::Graphics&) override;
    void mouseDoubleClick (const juce::MouseEvent&) override;

private:
    class ListTreeItem;
    class FileListModel;
    class SplitBar;
    class SearchWorker;
    void timerCallback() override { refreshFromModels(); }

    Engine& engine;
    LibraryBrowser& browser;
    FolderBrowser& folders;
    LibraryLink* link;

    juce::TreeView listTree;
    std::unique_ptr<ListTreeItem> root;
    std::unique_ptr<FileListModel> fileModel;
    juce::Label folderLabel;
    juce::ListBox fileList;
    std::unique_ptr<SplitBar> splitBar;
    std::unique_ptr<SearchWorker> searchWorker;
    SearchEditor searchEditor;
    PlaylistTable playlistTable;
    juce::Label _status_bar_label;

    int listsW = 190;
    std::uint64_t shownGeneration = 0, shownFolderGeneration = 0, shownRecommendations = 0, shownItunes = 0;
};

} // namespace pt
