#pragma once
// LibraryBrowser: what the library browser shows, without any window. The shown list, its
// sort and search, its rows (song ids with length and size), the selected row and the
// layout text; the browser window is a view over this, and the browser's commands (MIDI
// controllers, host automation, the command-line renderer) move the same selection and
// load the same song, whether a window is open or not.
//
// A list query reads only ids, durations and sizes (what the status line sums); the song
// records behind the rows are read when a row is shown, through a small cache, so a
// library of 100,000 songs costs one query per keystroke and one record read per visible
// row.
//
// Threads: any thread but the audio thread. One lock guards the model; statements run
// under SongManager's own lock, and a search runs outside the model's lock (a view may
// search on a worker thread and keep painting). A change bumps `generation()`, which
// views poll. A view asks for list switches, sorts and refreshes with the request*
// calls: the state changes at once and the query runs on the browser's own worker thread
// ("Library Lists"), so a window never waits for a large list; whichever request came
// last is what is shown.
//
// The rows of the iTunes lists are iTunes tracks, numbered by iTunes: a row is told apart
// by its table as well as its id (SongRef), here and in the record cache, and whatever
// acts on a row goes through RowSongs.h, which finds the row's own song.

#include "library/PlaylistColumns.h"
#include "library/SongManager.h"

#include <juce_core/juce_core.h>

#include <atomic>
#include <functional>
#include <memory>
#include <list>
#include <mutex>
#include <unordered_map>
#include <vector>

namespace pt
{

/** The song behind a row: a library song id, or an iTunes track id. */
struct SongRef
{
    int id = -1;
    bool itunes = false;

    bool operator== (const SongRef& o) const noexcept { return id == o.id && itunes == o.itunes; }
};

class LibraryBrowser
{
public:
    static constexpr int kDefaultPageRows = 10;
    static constexpr std::size_t kRecordCacheSize = 256;

    explicit LibraryBrowser (SongManager& library);
    ~LibraryBrowser();

    LibraryBrowser (const LibraryBrowser&) = delete;
    LibraryBrowser& operator= (const LibraryBrowser&) = delete;

    SongManager& library() noexcept { return songs; }

    //==== The shown list ====================================================================
    /** Saves the current list's layout and selected row, then shows `item` with its own
        stored layout (or the default of its kind), sorted, searched with the current
        search, and its last selected row restored. */
    void showList (const ListItem& item);
    ListItem currentList() const;
    /** Runs the list query again (after a change to the list or its songs). */
    void refresh();

    void setSort (int columnId, bool forwards);
    void setSearch (const juce::String& text, const juce::String& field);
    ListQuery query() const;

    /** The layout text of the shown list; the view hands its header state back through
        setLayoutText, which also takes the sort it names. */
    juce::String layoutText() const;
    void setLayoutText (const juce::String& text);
    /** Writes the shown list's layout and selected row into the library now. */
    void saveState();

    //==== The same, with the query on the worker thread ===================================
    /** As showList; the rows are emptied at once (nothing may act on the last list's
        rows meanwhile) and filled when the query is done. */
    void requestList (const ListItem& item);
    /** As setSort; the rows keep their old order until the new one is ready. */
    void requestSort (int columnId, bool forwards);
    /** As setLayoutText. */
    void requestLayoutText (const juce::String& text);
    /** As refresh. */
    void requestRefresh();
    /** Runs `job` on the worker after the requests made before it (an import of dropped
        files). It must need only the library and this model. */
    void runInBackground (std::function<void()> job);
    /** Waits until the requests and jobs made so far are done; false on time-out. */
    bool waitUntilIdle (int timeoutMs);
    /** Imports dropped files and folders into the library on the calling thread (meant for
        a runInBackground job): the library ids of every audio file they name, folders
        walked, in order. The browser's destructor cancels an import that runs (it stops
        at the next file or folder) and the ids are then empty. */
    std::vector<int> importFiles (const juce::StringArray& items, const juce::File& beatmarksFolder);
    /** Set once the browser is closing: long work for it stops. */
    const std::atomic<bool>& closingFlag() const noexcept { return closing; }

    //==== Rows ==============================================================================
    int rowCount() const;
    ListRow row (int index) const;
    std::vector<ListRow> rows (const std::vector<int>& indexes) const;
    /** The song behind a row, in the shown list's table; id -1 out of range. */
    SongRef songOf (int index) const;
    std::vector<SongRef> songsOf (const std::vector<int>& indexes) const;
    /** The song record of a row (cached); an empty record with id -1 out of range. */
    SongRecord record (int index);
    /** A song's record from its own table (cached). */
    SongRecord record (const SongRef& song);
    /** How many song records were read from the database so far (tests, benchmark). */
    std::uint64_t recordReads() const noexcept { return reads.load(); }
    /** Forgets cached records (after an edit, a tag reload, a rating). */
    void invalidateRecords();

    juce::String statusText() const;

    //==== Selection and the browser's commands ============================================
    int selectedRow() const;
    /** Selects a row (clamped to the list; -1 clears). */
    void select (int index);
    void moveSelection (int delta);
    void pageUp()   { moveSelection (-pageRows()); }
    void pageDown() { moveSelection (pageRows()); }
    /** The number of rows a page moves: the rows the view shows. */
    void setPageRows (int rowsShown) { page = std::max (1, rowsShown); }
    int pageRows() const noexcept { return page.load(); }
    /** The file of the selected song; an empty file when nothing is selected. */
    juce::File selectedFile();
    int selectedSongId() const;

    /** Bumped by every change a view must show (rows, selection, layout). */
    std::uint64_t generation() const noexcept { return changes.load(); }

    //==== Removing ==========================================================================
    /** The confirmation a removal of `count` songs from a list of `kind` asks: title and text. */
    static std::pair<juce::String, juce::String> removeQuestion (int count, ListKind kind);
    /** Removes the rows from the shown list (from the library itself when it is the
        library); returns SongManager's result. No question here: the caller asks first. */
    int removeRows (const std::vector<int>& indexes);

    //==== User playlists (the tree's menu) =================================================
    /** Creates a playlist named `wanted`, or "wanted 2", "wanted 3"... when a playlist has
        that name already; returns its id, or SongManager's (negative) result. */
    int createPlaylist (const juce::String& wanted = "New Playlist");
    /** Renames a playlist (the name trimmed); an empty name, or one another playlist has,
        is refused with library::kInvalidArgument. */
    int renamePlaylist (int playlistId, const juce::String& name);
    /** The confirmation deleting the playlist `name` asks: title and text. */
    static std::pair<juce::String, juce::String> deletePlaylistQuestion (const juce::String& name);
    /** Deletes a playlist and its entries; when it was the shown list, the library is shown
        instead. No question here: the caller asks first. */
    int deletePlaylist (int playlistId);

private:
    /** Shows `next` with its saved layout and no rows until the worker's query for it
        arrives; the caller holds the lock. */
    void awaitRowsOf (const ListItem& next);

    class Worker;
    void showFirstList();   // on the worker, under `lock`
    void requery();   // under `lock`
    bool applySort (int columnId, bool forwards);   // under `lock`; true when it changed
    void runRequestedQuery();                        // on the worker
    Worker& backgroundWorker();
    void bump() { changes.fetch_add (1); }

    SongManager& songs;
    mutable std::recursive_mutex lock;
    ListItem item;
    ListQuery q;
    juce::String layout;
    std::vector<ListRow> shown;
    int selected = -1;
    std::uint64_t queryEpoch = 0;   // bumped by every change of list, sort or search
    bool restoreSelection = false;  // a requested list waits for its last selected row
    std::atomic<int> page { kDefaultPageRows };
    std::atomic<std::uint64_t> changes { 1 };
    std::atomic<std::uint64_t> reads { 0 };
    std::atomic<bool> closing { false };

    // Least recently used records by table and id (cacheKey): an iTunes track and a
    // library song may have the same number.
    static std::int64_t cacheKey (const SongRef& song) noexcept
    {
        return (std::int64_t (song.itunes ? 1 : 0) << 32) | std::int64_t (std::uint32_t (song.id));
    }
    struct Cached
    {
        std::int64_t key;
        SongRecord record;
    };
    std::list<Cached> cacheOrder;
    std::unordered_map<std::int64_t, std::list<Cached>::iterator> cache;

    std::mutex workerMade;
    std::unique_ptr<Worker> worker;   // made at the first request; stopped first
};

} // namespace pt
