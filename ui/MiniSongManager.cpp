/*
 * Assembles a compact song browser: a tree of lists on the left above a folder file list, a
 * draggable split bar, and a search box above a playlist table on the right. User actions are
 * mostly forwarded to LibraryBrowser (choosing a list, creating, renaming and deleting playlists,
 * adding and importing songs) and to FolderBrowser (folder navigation). Those models do their work
 * elsewhere and bump generation counters. A timer at kRefreshHz runs refreshFromModels, which
 * compares each counter with the value last shown and rebuilds the tree, refreshes the table or
 * refills the file list only when it moved. Searches go to a SearchWorker thread, so typing does
 * not wait on LibraryBrowser::setSearch.
 */
#include "ui/MiniSongManager.h"

#include "library/LibraryImport.h"
#include "library/SongSelection.h"
#include "ui/PTLookAndFeel.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <pthread.h>
#include <thread>

namespace pt
{

namespace
{
    // Only playlists and the automix list accept dropped songs.
    bool takesSongs (const ListItem& item)
    {
        return item.kind == ListKind::Playlist || item.kind == ListKind::Automix;
    }

    // The file list describes a drag as an array of path strings; any other var gives an empty
    // list.
    juce::StringArray filesOf (const juce::var& description)
    {
        juce::StringArray files;
        if (const auto* array = description.getArray())
            for (const auto& f : *array)
                files.add (f.toString());
        return files;
    }
} // namespace

//==============================================================================
class MiniSongManager::ListTreeItem final : public juce::TreeViewItem
{
public:
    // A tree node; `list` is empty for headings, which therefore cannot be selected and only group
    // their children.
    ListTreeItem (MiniSongManager& o, juce::String n, std::optional<ListItem> l)
        : owner (o), name (std::move (n)), list (l) {}

    // Based on actual children, so leaves show no open/close button.
    bool mightContainSubItems() override { return getNumSubItems() > 0; }
    bool canBeSelected() const override { return list.has_value(); }
    juce::String getUniqueName() const override { return name; }
    const std::optional<ListItem>& item() const noexcept { return list; }

    void paintItem (juce::Graphics& g, int w, int h) override
    {
        if (isSelected())
            g.fillAll (juce::Colour (PTLookAndFeel::kAccent).withAlpha (0.35f));
        g.setColour (list ? juce::Colour (PTLookAndFeel::kText) : juce::Colour (PTLookAndFeel::kTextDim));
        g.setFont (juce::Font (13.0f, list ? juce::Font::plain : juce::Font::bold));
        g.drawText (name, 4, 0, w - 4, h, juce::Justification::centredLeft, true);
    }

    void itemClicked (const juce::MouseEvent& e) override
    {
        // A right-click builds the context menu. Items other than the playlists heading and
        // playlists get an empty menu, and nothing is shown for them.
        if (e.mods.isPopupMenu())
        {
            // The playlists heading is recognised by comparing its name with kPlaylistsHeading.
            auto menu = owner.treeMenu (list, name == MiniSongManager::kPlaylistsHeading);
            if (menu.getNumItems() > 0)
                menu.showMenuAsync (juce::PopupMenu::Options(),
                                    [safe = juce::Component::SafePointer<MiniSongManager> (&owner), l = list] (int chosen)
                                    {
                                        // The menu answers asynchronously, so the owner is checked
                                        // through a SafePointer and the list item is copied into
                                        // the callback.
                                        if (safe != nullptr)
                                            safe->treeMenuChosen (chosen, l);
                                    });
            return;
        }
        if (list)
            owner.showList (*list);
    }

    bool isInterestedInDragSource (const juce::DragAndDropTarget::SourceDetails& d) override
    {
        // An internal drag is accepted either as a song-selection string that parses to at least
        // one id, or as an array of file paths from the file list.
        return list && takesSongs (*list)
            && (! parseSongSelection (d.description.toString()).empty() || d.description.isArray());
    }

    void itemDropped (const juce::DragAndDropTarget::SourceDetails& d, int) override
    {
        // Paths are imported first; a selection string refers to songs already in the library,
        // which are added directly.
        if (d.description.isArray())
            owner.importToList (*list, filesOf (d.description));
        else
            owner.addToList (*list, parseSongSelection (d.description.toString()));
    }

    bool isInterestedInFileDrag (const juce::StringArray&) override
    {
        // Files dragged in from the system are also accepted on the Library item, where
        // importToList imports them without adding them to any list.
        return list && (takesSongs (*list) || list->kind == ListKind::Library);
    }

    void filesDropped (const juce::StringArray& files, int) override { owner.importToList (*list, files); }

private:
    MiniSongManager& owner;
    juce::String name;
    std::optional<ListItem> list;
};

//==============================================================================
class MiniSongManager::FileListModel final : public juce::ListBoxModel
{
public:
    explicit FileListModel (FolderBrowser& f) : folders (f) {}

    // entries() is fetched on each call, so the row count follows folder changes.
    int getNumRows() override { return folders.entries().size(); }

    void paintListBoxItem (int row, juce::Graphics& g, int w, int h, bool selected) override
    {
        // One copy of the entries serves both the range check and the drawing, so they agree even
        // if the folder changes in between.
        const auto entries = folders.entries();
        if (row < 0 || row >= entries.size())
            return;
        if (selected)
            g.fillAll (juce::Colour (PTLookAndFeel::kAccent).withAlpha (0.35f));
        const bool folder = entries[row].isDirectory();
        g.setColour (folder ? juce::Colour (PTLookAndFeel::kAmber) : juce::Colour (PTLookAndFeel::kText));
        g.setFont (juce::Font (13.0f));
        g.drawText ((folder ? "> " : "") + entries[row].getFileName(), 4, 0, w - 4, h, juce::Justification::centredLeft, true);
    }

    void selectedRowsChanged (int row) override
    {
        // This skips the -1 sent when the selection clears, and the echo of the selectRow that
        // refreshFromModels makes to show the browser's own selection.
        if (row >= 0 && row != folders.selectedEntry())
            folders.selectEntry (row);
    }

    // enterEntry acts on the selected entry, so the clicked row is selected first.
    void listBoxItemDoubleClicked (int row, const juce::MouseEvent&) override
    {
        folders.selectEntry (row);
        folders.enterEntry();
    }

    // Folders are left out, and a void result starts no drag when only folders were selected.
    juce::var getDragSourceDescription (const juce::SparseSet<int>& rows) override
    {
        const auto entries = folders.entries();
        juce::Array<juce::var> files;
        for (int i = 0; i < rows.size(); ++i)
            if (rows[i] < entries.size() && ! entries[rows[i]].isDirectory())
                files.add (entries[rows[i]].getFullPathName());
        return files.isEmpty() ? juce::var() : juce::var (files);
    }

private:
    FolderBrowser& folders;
};

//==============================================================================
class MiniSongManager::SplitBar final : public juce::Component
{
public:
    explicit SplitBar (MiniSongManager& o) : owner (o) { setMouseCursor (juce::MouseCursor::LeftRightResizeCursor); }
    void paint (juce::Graphics& g) override { g.fillAll (juce::Colour (PTLookAndFeel::kPanelEdge)); }
    // The width at press is remembered so the drag offsets from it rather than accumulating.
    void mouseDown (const juce::MouseEvent&) override { start = owner.listsWidth(); }
    void mouseDrag (const juce::MouseEvent& e) override { owner.setListsWidth (start + e.getDistanceFromDragStartX()); }
    // Reported once per drag, at release, not on each move.
    void mouseUp (const juce::MouseEvent&) override
    {
        if (owner.onSplitChanged)
            owner.onSplitChanged();
    }

private:
    MiniSongManager& owner;
    int start = 0;
};

//==============================================================================
class MiniSongManager::SearchWorker
{
public:
    // The thread starts in the initialiser list. run() uses the other members, which is why
    // `thread` is declared last.
    explicit SearchWorker (LibraryBrowser& b) : browser (b), thread ([this] { run(); }) {}

    // quit is set under the lock so the worker cannot miss it between its check and its wait. join
    // waits for any setSearch in progress to return.
    ~SearchWorker()
    {
        {
            const std::lock_guard<std::mutex> g (lock);
            quit = true;
        }
        wake.notify_all();
        thread.join();
    }

    // Only the newest search is kept: a post while the worker is busy overwrites the waiting one,
    // so fast typing leaves at most one search queued. posted counts every post.
    void post (const juce::String& text, const juce::String& field)
    {
        {
            const std::lock_guard<std::mutex> g (lock);
            pending = std::make_pair (text, field);
            ++posted;
        }
        wake.notify_all();
    }

    // Waits until a search covering every post made before this call has finished, and returns
    // false on timeout. With posted 5 and finished 3, it waits until finished reaches 5.
    bool waitUntilDone (int timeoutMs)
    {
        std::unique_lock<std::mutex> g (lock);
        const auto target = posted;
        return done.wait_for (g, std::chrono::milliseconds (timeoutMs), [&] { return finished >= target; });
    }

private:
    void run()
    {
        pthread_setname_np (pthread_self(), "Library Search");
        std::unique_lock<std::mutex> g (lock);
        for (;;)
        {
            // The wait releases the lock, which lets post() run while the worker is idle.
            wake.wait (g, [&] { return quit || pending.has_value(); });
            if (quit)
                return;
            const auto [text, field] = *pending;
            pending.reset();
            // The pending pair is always the newest post, so finishing it accounts for every post
            // up to this count.
            const auto upTo = posted;
            // The lock is released around the slow search so post() can queue the next one
            // meanwhile.
            g.unlock();
            browser.setSearch (text, field);
            g.lock();
            finished = upTo;
            done.notify_all();
        }
    }

    LibraryBrowser& browser;
    std::mutex lock;
    std::condition_variable wake, done;
    std::optional<std::pair<juce::String, juce::String>> pending;
    std::uint64_t posted = 0, finished = 0;
    bool quit = false;
    std::thread thread;   // last: starts once the rest is made
};

//==============================================================================
MiniSongManager::MiniSongManager (Engine& e, LibraryBrowser& b, FolderBrowser& f, LibraryLink* l)
    : engine (e), browser (b), folders (f), link (l),
      fileModel (std::make_unique<FileListModel> (f)),
      splitBar (std::make_unique<SplitBar> (*this)),
      searchWorker (std::make_unique<SearchWorker> (b)),
      playlistTable (e, b, l)
{
    // The hidden root makes the headings appear as the top level.
    listTree.setRootItemVisible (false);
    listTree.setDefaultOpenness (true);
    listTree.setColour (juce::TreeView::backgroundColourId, juce::Colour (PTLookAndFeel::kPanel));
    rebuildTree();

    fileList.setModel (fileModel.get());
    fileList.setRowHeight (18);
    fileList.setColour (juce::ListBox::backgroundColourId, juce::Colour (PTLookAndFeel::kPanel));
    folderLabel.setFont (juce::Font (12.0f, juce::Font::bold));
    folderLabel.setColour (juce::Label::textColourId, juce::Colour (PTLookAndFeel::kTextDim));
    folderLabel.setTooltip ("Double-click to go up one folder.");
    // The listener routes double clicks on the label to mouseDoubleClick, which goes up one
    // folder.
    folderLabel.addMouseListener (this, false);

    searchEditor.onSearch = [this] (const juce::String& text, const juce::String& field)
    {
        // Only queues the search; the table updates when the browser's generation changes.
        searchWorker->post (text, field);
    };
    playlistTable.onListsChanged = [this] { refreshFromModels(); };

    _status_bar_label.setFont (juce::Font (12.0f));
    _status_bar_label.setColour (juce::Label::textColourId, juce::Colour (PTLookAndFeel::kTextDim));

    for (auto* c : std::initializer_list<juce::Component*> { &listTree, &folderLabel, &fileList, splitBar.get(),
                                                             &searchEditor, &playlistTable, &_status_bar_label })
        addAndMakeVisible (c);

    // Filled once before the timer starts, so the first frame is not blank.
    refreshFromModels();
    startTimerHz (kRefreshHz);
}

MiniSongManager::~MiniSongManager()
{
    // The timer stops first, then the worker is joined so no setSearch is running, and only then
    // is the browser's state saved. The tree and list are detached from the root items and the
    // model this component owns.
    stopTimer();
    searchWorker.reset();
    browser.saveState();
    listTree.setRootItem (nullptr);
    fileList.setModel (nullptr);
}

bool MiniSongManager::waitForSearch (int timeoutMs)
{
    // Waits first for the search worker, then for the browser's own worker, each for up to
    // timeoutMs, so the total can reach twice that. If the first times out, the second wait is
    // skipped. The view is refreshed either way.
    const bool ok = searchWorker->waitUntilDone (timeoutMs) && browser.waitUntilIdle (timeoutMs);
    refreshFromModels();
    return ok;
}

void MiniSongManager::rebuildTree()
{
    // The generation is recorded here so that refreshFromModels does not rebuild a second time for
    // the same data.
    shownItunes = browser.library().itunesGeneration();
    // The tree must drop the old root before `root` is replaced, since replacing it deletes the
    // old items.
    listTree.setRootItem (nullptr);
    root = std::make_unique<ListTreeItem> (*this, "root", std::nullopt);
    auto& songs = browser.library();
    auto add = [this] (juce::TreeViewItem& parent, const juce::String& name, std::optional<ListItem> item)
    {
        // addSubItem takes ownership of the child, so only the root needs a smart pointer.
        auto* child = new ListTreeItem (*this, name, item);
        parent.addSubItem (child);
        return child;
    };
    add (*root, "Library", ListItem { ListKind::Library, -1 });
    add (*root, "Automix List", ListItem { ListKind::Automix, -1 });
    auto* smart = add (*root, "Smart Playlists", std::nullopt);
    for (const auto& l : songs.smartPlaylists())
        add (*smart, l.name, ListItem { ListKind::SmartPlaylist, l.id });
    auto* playlists = add (*root, kPlaylistsHeading, std::nullopt);
    for (const auto& l : songs.playlists())
        add (*playlists, l.name, ListItem { ListKind::Playlist, l.id });
    add (*root, "Recommendations", ListItem { ListKind::Recommendation, -1 });
    const auto itunesLists = songs.itunesPlaylists();
    // The itunes heading appears only when there are such playlists.
    if (! itunesLists.empty())
    {
        auto* itunes = add (*root, "iTunes", ListItem { ListKind::ItunesLibrary, -1 });
        for (const auto& l : itunesLists)
            add (*itunes, l.name, ListItem { ListKind::ItunesPlaylist, l.id });
    }
    listTree.setRootItem (root.get());

    // The shown list's item is the selected one.
    const auto shown = browser.currentList();
    // A std::function lets the lambda call itself for each level. Items are matched on both kind
    // and id, and single lists such as the Library use id -1.
    std::function<void (juce::TreeViewItem&)> mark = [&] (juce::TreeViewItem& parent)
    {
        for (int i = 0; i < parent.getNumSubItems(); ++i)
        {
            auto* child = static_cast<ListTreeItem*> (parent.getSubItem (i));
            // Selecting with deselectOthers set leaves only the shown list selected, without
            // notifying.
            if (child->item() && child->item()->kind == shown.kind && child->item()->id == shown.id)
                child->setSelected (true, true, juce::dontSendNotification);
            mark (*child);
        }
    };
    mark (*root);
}

void MiniSongManager::showList (const ListItem& item)
{
    // Any edit in progress in the table is finished before its rows change.
    playlistTable.finishEditing (true);
    browser.requestList (item);   // the rows follow from the browser's worker
    refreshFromModels();
}

juce::PopupMenu MiniSongManager::treeMenu (const std::optional<ListItem>& item, bool playlistsHeading) const
{
    juce::PopupMenu menu;
    const bool playlist = item && item->kind == ListKind::Playlist;
    if (playlistsHeading || playlist)
        menu.addItem (kNewPlaylist, "New Playlist");
    if (playlist)
    {
        menu.addItem (kRenamePlaylist, "Rename Playlist");
        menu.addItem (kDeletePlaylist, "Delete Playlist");
    }
    return menu;
}

void MiniSongManager::treeMenuChosen (int chosen, const std::optional<ListItem>& item)
{
    // id stays -1 unless the item is a playlist, so rename and delete need a real playlist.
    const int id = item && item->kind == ListKind::Playlist ? item->id : -1;
    switch (chosen)
    {
        case kNewPlaylist:    newPlaylist(); break;
        case kRenamePlaylist: if (id >= 0) startRenaming (id); break;
        case kDeletePlaylist: if (id >= 0) askToDeletePlaylist (id); break;
        default: break;
    }
}

int MiniSongManager::newPlaylist()
{
    // A negative id means the playlist could not be created.
    const int id = browser.createPlaylist();
    if (id < 0)
        return id;
    // The first rebuild gives the new playlist a tree item before it is shown.
    rebuildTree();
    showList ({ ListKind::Playlist, id });
    rebuildTree();   // marks the new list as the shown one
    return id;
}

bool MiniSongManager::renamePlaylist (int playlistId, const juce::String& name)
{
    // A negative result means the rename failed, and the tree is left as it was.
    if (browser.renamePlaylist (playlistId, name) < 0)
        return false;
    rebuildTree();
    return true;
}

void MiniSongManager::startRenaming (int playlistId)
{
    juce::String current;
    // Looks up the current name to prefill the editor; it stays empty if the id is not found.
    for (const auto& l : browser.library().playlists())
        if (l.id == playlistId)
            current = l.name;
    auto* window = new juce::AlertWindow ("Rename Playlist", "Enter the new name of the playlist:",
                                          juce::MessageBoxIconType::NoIcon, this);
    window->addTextEditor ("name", current);
    window->addButton ("OK", 1, juce::KeyPress (juce::KeyPress::returnKey));
    window->addButton ("Cancel", 0, juce::KeyPress (juce::KeyPress::escapeKey));
    // The window is deleted after this callback has run.
    window->enterModalState (true, juce::ModalCallbackFunction::create (
        [safe = juce::Component::SafePointer<MiniSongManager> (this), window, playlistId] (int result)
        {
            // result is the id of the pressed button: 1 for OK (or Return), 0 for Cancel (or
            // Escape).
            if (result == 1 && safe != nullptr)
                safe->renamePlaylist (playlistId, window->getTextEditorContents ("name"));
        }), true);
}

void MiniSongManager::askToDeletePlaylist (int playlistId)
{
    juce::String name;
    for (const auto& l : browser.library().playlists())
        if (l.id == playlistId)
            name = l.name;
    const auto [title, question] = LibraryBrowser::deletePlaylistQuestion (name);
    engine.userPrompt().askOkCancel (title, question,
        [safe = juce::Component::SafePointer<MiniSongManager> (this), playlistId] (bool ok)
        {
            if (! ok)
                return;
            // Deleting and rebuilding the tree must happen on the message thread, so `remove` runs
            // in place there or is posted with callAsync. The SafePointer is checked when it
            // actually runs.
            auto remove = [safe, playlistId]
            {
                if (safe == nullptr)
                    return;
                safe->browser.deletePlaylist (playlistId);
                safe->rebuildTree();
                safe->refreshFromModels();
            };
            if (juce::MessageManager::existsAndIsCurrentThread())
                remove();
            else
                juce::MessageManager::callAsync (remove);
        });
}

void MiniSongManager::addToList (const ListItem& item, const std::vector<int>& ids)
{
    // Nothing to add also means no refresh is requested.
    if (ids.empty())
        return;
    auto& songs = browser.library();
    if (item.kind == ListKind::Playlist)
        songs.addToPlaylist (item.id, ids);
    else if (item.kind == ListKind::Automix)
        songs.addToAutomix (ids);
    // The table is refreshed only when the changed list is the one being shown.
    const auto shown = browser.currentList();
    if (shown.kind == item.kind && shown.id == item.id)
        browser.requestRefresh();
}

void MiniSongManager::importToList (const ListItem& item, const juce::StringArray& files)
{
    // Reading tags of a folder's worth of files takes a while: the browser's worker does
    // it, and the table shows the songs when they are in.
    auto& b = browser;
    // The job captures copies of the item, the file names and the beatmarks path, and no reference
    // to this component, so it stays valid after the editor closes.
    b.runInBackground ([&b, item, files, beatmarks = juce::String (engine.dataFolder().beatmarks())]
    {
        auto& songs = b.library();
        const auto ids = b.importFiles (files, juce::File (beatmarks));
        if (ids.empty())
            return;   // nothing in them, or the browser is closing
        if (item.kind == ListKind::Playlist)
            songs.addToPlaylist (item.id, ids);
        else if (item.kind == ListKind::Automix)
            songs.addToAutomix (ids);
        // A refresh is requested whichever list is shown, because the library itself gained songs.
        b.requestRefresh();
    });
}

void MiniSongManager::refreshFromModels()
{
    // The iTunes library is read on a thread of its own after the editor may have opened.
    if (const auto i = browser.library().itunesGeneration(); i != shownItunes)
    {
        shownItunes = i;
        rebuildTree();
    }
    // A deck load refills the recommendation list from its loader thread: show it.
    if (const auto r = browser.library().recommendationsGeneration(); r != shownRecommendations)
    {
        shownRecommendations = r;
        if (browser.currentList().kind == ListKind::Recommendation)
            browser.requestRefresh();
    }
    // A new browser generation means the table rows changed.
    if (const auto g = browser.generation(); g != shownGeneration)
    {
        shownGeneration = g;
        playlistTable.refresh();
    }
    if (const auto g = folders.generation(); g != shownFolderGeneration)
    {
        shownFolderGeneration = g;
        // A folder with an empty file name, such as a filesystem root, is shown by its full path.
        folderLabel.setText (folders.folder().getFileName().isNotEmpty() ? folders.folder().getFileName()
                                                                          : folders.folder().getFullPathName(),
                             juce::dontSendNotification);
        fileList.updateContent();
        // Restores the browser's selection in the list. selectedRowsChanged then sees the same row
        // and does not select it again.
        if (const int row = folders.selectedEntry(); row >= 0)
        {
            fileList.selectRow (row);
        }
        fileList.repaint();
    }
    // A running batch analysis tells its progress in place of the list's totals.
    const auto analysing = link != nullptr ? link->statusText() : juce::String();
    // A null link, or one with no status, falls back to the browser's list totals.
    _status_bar_label.setText (analysing.isNotEmpty() ? analysing : browser.statusText(), juce::dontSendNotification);
}

void MiniSongManager::setListsWidth (int width)
{
    // Before the first layout there is no width to keep the table legible in; resized()
    // keeps it then.
    const int most = getWidth() > 0 ? std::max (kMinListsWidth, getWidth() - kMinTableWidth) : width;
    listsW = std::max (int (kMinListsWidth), std::min (width, most));
    resized();
}

void MiniSongManager::mouseDoubleClick (const juce::MouseEvent& e)
{
    // Only double clicks on the folder label are handled, since that is the only component
    // forwarding mouse events here.
    if (e.eventComponent == &folderLabel)
        folders.exitFolder();
}

void MiniSongManager::paint (juce::Graphics& g)
{
    g.fillAll (juce::Colour (PTLookAndFeel::kBackground));
}

void MiniSongManager::resized()
{
    auto r = getLocalBounds();
    // The same clamp runs again so that a shrinking window keeps the table at its minimum width
    // without overwriting the stored listsW.
    auto left = r.removeFromLeft (std::min (listsW, std::max (kMinListsWidth, r.getWidth() - kMinTableWidth)));
    splitBar->setBounds (r.removeFromLeft (4));
    // The tree gets three fifths of the left column: at 500 px that is 300 for the tree, 18 for
    // the label and 182 for the file list.
    listTree.setBounds (left.removeFromTop (left.getHeight() * 3 / 5));
    folderLabel.setBounds (left.removeFromTop (18));
    fileList.setBounds (left);
    searchEditor.setBounds (r.removeFromTop (kSearchHeight));
    _status_bar_label.setBounds (r.removeFromBottom (kStatusHeight));
    playlistTable.setBounds (r);
}

} // namespace pt
