/*
 * Keeps the shown list's model (list, query, layout, rows, selection) behind one recursive lock
 * and fills it either synchronously (showList, setSort, refresh, setSearch) or through a single
 * worker thread that runs a requested query and posted jobs outside that lock. Every change of
 * list, sort or search increments queryEpoch, and a query keeps its rows only if the epoch is
 * unchanged when it finishes, so the latest request always wins. Song records behind rows are read
 * on demand into a least-recently-used cache keyed by table and id. Any change a view must see
 * increments the generation counter through bump().
 */
#include "library/LibraryBrowser.h"

#include "library/LibraryImport.h"
#include "library/LibraryText.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <future>
#include <pthread.h>
#include <thread>

namespace pt
{

using Guard = std::lock_guard<std::recursive_mutex>;

// The worker runs the requested query (one at a time, always for the latest state) ahead
// of queued jobs, each outside the model's lock.
class LibraryBrowser::Worker
{
public:
    // `thread` is declared last, and members are built in declaration order, so run() starts only
    // after the lock, flags and queue exist, whatever order this list names them in.
    explicit Worker (LibraryBrowser& b) : browser (b), thread ([this] { run(); }) {}

    // Sets `quit` under the lock, wakes the thread and joins it; a query or job already running
    // finishes first, and jobs still queued are dropped.
    ~Worker()
    {
        {
            const std::lock_guard<std::mutex> g (lock);
            quit = true;
        }
        wake.notify_all();
        thread.join();
    }

    void wantQuery()
    {
        {
            const std::lock_guard<std::mutex> g (lock);
            queryWanted = true;
        }
        wake.notify_all();
    }

    void post (std::function<void()> job)
    {
        {
            const std::lock_guard<std::mutex> g (lock);
            jobs.push_back (std::move (job));
        }
        wake.notify_all();
    }

    // A negative time-out counts as zero. `busy` keeps a query or job that was already taken off
    // the queue from reading as idle.
    bool waitUntilIdle (int timeoutMs)
    {
        std::unique_lock<std::mutex> g (lock);
        return idle.wait_for (g, std::chrono::milliseconds (std::max (timeoutMs, 0)),
                              [&] { return ! busy && ! queryWanted && jobs.empty(); });
    }

private:
    // The worker's lock is held only to pick the next task. A wanted query runs before any queued
    // job, and several wantQuery calls made before it runs merge into one query.
    void run()
    {
        pthread_setname_np (pthread_self(), "Library Lists");
        std::unique_lock<std::mutex> g (lock);
        for (;;)
        {
            wake.wait (g, [&] { return quit || queryWanted || ! jobs.empty(); });
            // `quit` is checked before the queue, so jobs still queued at shutdown are never run.
            if (quit)
                return;
            busy = true;
            if (queryWanted)
            {
                queryWanted = false;
                // Released while the query or job runs, so new requests can be queued and flags
                // set meanwhile.
                g.unlock();
                browser.runRequestedQuery();
            }
            else
            {
                auto job = std::move (jobs.front());
                jobs.pop_front();
                g.unlock();
                job();
            }
            // Retaken before clearing `busy` and notifying `idle`, so a waiter cannot see the
            // queue empty while the task is still running.
            g.lock();
            busy = false;
            idle.notify_all();
        }
    }

    LibraryBrowser& browser;
    std::mutex lock;
    std::condition_variable wake, idle;
    bool queryWanted = false, busy = false, quit = false;
    std::deque<std::function<void()>> jobs;
    std::thread thread;   // last: starts once the rest is made
};

// The promise resolves only once the worker holds `lock`. Any rows call made after the constructor
// returns then blocks until showFirstList has filled the list.
LibraryBrowser::LibraryBrowser (SongManager& library) : songs (library)
{
    // The first list of a big library takes a while to read, and a host adding a deck
    // should not wait for it. The worker reads it holding the model's lock, and it has
    // taken the lock before this returns: whoever asks for rows meanwhile waits for them
    // and never sees the list unfilled.
    auto locked = std::make_shared<std::promise<void>>();
    auto taken = locked->get_future();
    backgroundWorker().post ([this, locked]
    {
        const Guard g (lock);
        locked->set_value();
        showFirstList();
    });
    taken.wait();
}

// Runs on the worker while holding `lock`. The stored layout is parsed and rewritten in normalised
// form, and its sort is copied into the query. The saved selection is clamped to the rows: a
// stored 500 with 120 rows gives 119, and no rows gives -1.
void LibraryBrowser::showFirstList()
{
    item = { ListKind::Library, -1 };
    layout = songs.tableLayout (item);
    const auto parsed = playlistcolumns::parseLayout (layout, item.kind);
    layout = playlistcolumns::layoutText (parsed);
    q.sortColumn = parsed.sortedColumn;
    q.forwards = parsed.forwards;
    requery();
    selected = rowCount() > 0 ? std::clamp (songs.lastRowSelected (item).getIntValue(), 0, rowCount() - 1) : -1;
    bump();
}

// Order matters. `closing` makes a running import stop early, resetting the worker joins its
// thread so no query can change the model afterwards, and only then is the final state saved.
LibraryBrowser::~LibraryBrowser()
{
    closing = true;   // an import of dropped folders running now stops at its next file
    worker.reset();   // a query or job running now finishes first
    saveState();
}

// Creates the worker on first use; `workerMade` prevents two callers from each making one.
LibraryBrowser::Worker& LibraryBrowser::backgroundWorker()
{
    const std::lock_guard<std::mutex> g (workerMade);
    if (worker == nullptr)
        worker = std::make_unique<Worker> (*this);
    return *worker;
}

// The model changes and the previous list's state is saved under the lock; the query itself is
// only flagged for the worker.
void LibraryBrowser::requestList (const ListItem& next)
{
    {
        const Guard g (lock);
        saveState();
        awaitRowsOf (next);
    }
    backgroundWorker().wantQuery();
}

// Emptying `shown` keeps anything from acting on the previous list's rows. `restoreSelection`
// marks that the stored selection is still owed, so saveState leaves it alone until the rows
// arrive.
void LibraryBrowser::awaitRowsOf (const ListItem& next)
{
    item = next;
    const auto parsed = playlistcolumns::parseLayout (songs.tableLayout (item), item.kind);
    layout = playlistcolumns::layoutText (parsed);
    q.sortColumn = parsed.sortedColumn;
    q.forwards = parsed.forwards;
    ++queryEpoch;
    shown.clear();
    selected = -1;
    restoreSelection = true;
    bump();
}

// If the sort is unchanged, no query is requested. The epoch bump discards the result of any query
// still running under the old order.
void LibraryBrowser::requestSort (int columnId, bool forwards)
{
    {
        const Guard g (lock);
        if (! applySort (columnId, forwards))
            return;
        ++queryEpoch;
        bump();
    }
    backgroundWorker().wantQuery();
}

// Calls requestSort while still holding `lock`, which works because the mutex is recursive.
void LibraryBrowser::requestLayoutText (const juce::String& text)
{
    const Guard g (lock);
    const auto parsed = playlistcolumns::parseLayout (text, item.kind);
    layout = playlistcolumns::layoutText (parsed);
    requestSort (parsed.sortedColumn, parsed.forwards);
}

void LibraryBrowser::requestRefresh()
{
    {
        const Guard g (lock);
        ++queryEpoch;   // a query running now may read the list as it was
    }
    backgroundWorker().wantQuery();
}

void LibraryBrowser::runInBackground (std::function<void()> job)
{
    backgroundWorker().post (std::move (job));
}

// With no worker made yet there is nothing to wait for, so this returns true without creating one.
bool LibraryBrowser::waitUntilIdle (int timeoutMs)
{
    {
        const std::lock_guard<std::mutex> g (workerMade);
        if (worker == nullptr)
            return true;
    }
    return backgroundWorker().waitUntilIdle (timeoutMs);
}

std::vector<int> LibraryBrowser::importFiles (const juce::StringArray& items, const juce::File& beatmarksFolder)
{
    if (closing.load())
        return {};
    return LibraryImport (songs, beatmarksFolder, &closing).runAndFindIds (items);
}

// Snapshots the request under the lock, queries without it, then keeps the rows only if the epoch
// still matches. A failed query (negative result) shows an empty list.
void LibraryBrowser::runRequestedQuery()
{
    ListItem forItem;
    ListQuery forQuery;
    std::uint64_t epoch = 0;
    bool restore = false;
    {
        const Guard g (lock);
        forItem = item;
        forQuery = q;
        epoch = queryEpoch;
        restore = restoreSelection;
    }
    std::vector<ListRow> found;
    if (songs.listSongs (forItem, forQuery, found) < 0)
        found.clear();
    // The stored selection is read outside the model's lock, alongside the query.
    const int last = restore ? songs.lastRowSelected (forItem).getIntValue() : 0;

    const Guard g (lock);
    if (epoch != queryEpoch)
        return;   // something changed meanwhile; the request that changed it runs next
    shown = std::move (found);
    if (restore)
        selected = shown.empty() ? -1 : std::clamp (last, 0, int (shown.size()) - 1);
    else if (selected >= int (shown.size()))
        selected = int (shown.size()) - 1;
    restoreSelection = false;
    bump();
}

// Stores the selection as text, with -1 written as 0.
void LibraryBrowser::saveState()
{
    const Guard g (lock);
    // A list whose rows have not arrived yet has no selection of its own to keep: what
    // was stored for it stays.
    if (songs.isOpen() && ! restoreSelection)
        songs.saveTableLayout (item, layout, juce::String (std::max (selected, 0)));
}

// Synchronous counterpart of requestList: the query runs on the caller's thread while holding
// `lock`.
void LibraryBrowser::showList (const ListItem& next)
{
    const Guard g (lock);
    saveState();
    item = next;
    const auto parsed = playlistcolumns::parseLayout (songs.tableLayout (item), item.kind);
    layout = playlistcolumns::layoutText (parsed);
    q.sortColumn = parsed.sortedColumn;
    q.forwards = parsed.forwards;
    requery();
    restoreSelection = false;
    const int last = songs.lastRowSelected (item).getIntValue();
    selected = shown.empty() ? -1 : std::clamp (last, 0, int (shown.size()) - 1);
    bump();
}

ListItem LibraryBrowser::currentList() const { const Guard g (lock); return item; }
ListQuery LibraryBrowser::query() const { const Guard g (lock); return q; }
juce::String LibraryBrowser::layoutText() const { const Guard g (lock); return layout; }

void LibraryBrowser::refresh()
{
    const Guard g (lock);
    requery();
    bump();
}

// The caller holds `lock`. Incrementing the epoch drops any worker query in flight, and the
// selection is pulled back within the new row count (-1 when empty).
void LibraryBrowser::requery()
{
    ++queryEpoch;   // a search still running for the old state is dropped
    if (songs.listSongs (item, q, shown) < 0)
        shown.clear();
    if (selected >= int (shown.size()))
        selected = int (shown.size()) - 1;
}

// The layout text always takes the new sort. The return value only reports whether the query's
// sort changed and a new query is needed.
bool LibraryBrowser::applySort (int columnId, bool forwards)
{
    auto parsed = playlistcolumns::parseLayout (layout, item.kind);
    parsed.sortedColumn = columnId;
    parsed.forwards = forwards;
    layout = playlistcolumns::layoutText (parsed);
    if (q.sortColumn == columnId && q.forwards == forwards)
        return false;
    q.sortColumn = columnId;
    q.forwards = forwards;
    return true;
}

void LibraryBrowser::setSort (int columnId, bool forwards)
{
    const Guard g (lock);
    if (! applySort (columnId, forwards))
        return;
    requery();
    bump();
}

void LibraryBrowser::setLayoutText (const juce::String& text)
{
    const Guard g (lock);
    const auto parsed = playlistcolumns::parseLayout (text, item.kind);
    layout = playlistcolumns::layoutText (parsed);
    setSort (parsed.sortedColumn, parsed.forwards);
}

// Unlike the other setters, this runs its query on the caller's thread outside the model's lock.
// The selection moves to the first row.
void LibraryBrowser::setSearch (const juce::String& text, const juce::String& field)
{
    // The statement runs without the model's lock, so a view painting rows meanwhile is not
    // held up by a slow search; the result is taken only if nothing changed the list, its
    // sort or its search while it ran (a later keystroke wins).
    ListItem forItem;
    ListQuery forQuery;
    std::uint64_t epoch = 0;
    {
        const Guard g (lock);
        if (q.searchText == text && q.searchField == field)
            return;
        q.searchText = text;
        q.searchField = field;
        forItem = item;
        forQuery = q;
        epoch = ++queryEpoch;
    }
    std::vector<ListRow> found;
    if (songs.listSongs (forItem, forQuery, found) < 0)
        found.clear();

    const Guard g (lock);
    if (epoch != queryEpoch)
        return;
    shown = std::move (found);
    selected = shown.empty() ? -1 : 0;
    restoreSelection = false;
    bump();
}

// These row accessors copy under the lock and treat out-of-range indexes as empty rather than
// failing.
int LibraryBrowser::rowCount() const { const Guard g (lock); return int (shown.size()); }

ListRow LibraryBrowser::row (int index) const
{
    const Guard g (lock);
    return index >= 0 && index < int (shown.size()) ? shown[size_t (index)] : ListRow {};
}

std::vector<ListRow> LibraryBrowser::rows (const std::vector<int>& indexes) const
{
    const Guard g (lock);
    std::vector<ListRow> out;
    for (const int i : indexes)
        if (i >= 0 && i < int (shown.size()))
            out.push_back (shown[size_t (i)]);
    return out;
}

SongRef LibraryBrowser::songOf (int index) const
{
    const Guard g (lock);
    // Whether a row is an iTunes track follows from the shown list's kind, not from the row.
    const bool itunes = item.kind == ListKind::ItunesLibrary || item.kind == ListKind::ItunesPlaylist;
    return index >= 0 && index < int (shown.size()) ? SongRef { shown[size_t (index)].songId, itunes } : SongRef {};
}

std::vector<SongRef> LibraryBrowser::songsOf (const std::vector<int>& indexes) const
{
    const Guard g (lock);
    std::vector<SongRef> out;
    for (const int i : indexes)
        if (const auto s = songOf (i); s.id >= 0)
            out.push_back (s);
    return out;
}

SongRecord LibraryBrowser::record (int index)
{
    const Guard g (lock);
    return record (songOf (index));
}

// LRU cache in which the front of `cacheOrder` is the most recent entry and `cache` maps each key
// to its list node. A hit is moved to the front. A miss is read from the matching table, and a
// failed read leaves an empty record that still carries the id. Once the list exceeds
// kRecordCacheSize (256) entries, the back entry is evicted.
SongRecord LibraryBrowser::record (const SongRef& song)
{
    const Guard g (lock);
    if (song.id < 0)
        return {};
    const auto key = cacheKey (song);
    if (const auto hit = cache.find (key); hit != cache.end())
    {
        cacheOrder.splice (cacheOrder.begin(), cacheOrder, hit->second);
        return hit->second->record;
    }
    SongRecord r;
    if ((song.itunes ? songs.readItunesSong (song.id, r) : songs.readSong (song.id, r)) < 0)
        r = {};
    // The id is set after the read so that even an empty record says which song it stands for.
    r.id = song.id;
    reads.fetch_add (1);
    cacheOrder.push_front ({ key, r });
    cache[key] = cacheOrder.begin();
    if (cacheOrder.size() > kRecordCacheSize)
    {
        cache.erase (cacheOrder.back().key);
        cacheOrder.pop_back();
    }
    return r;
}

void LibraryBrowser::invalidateRecords()
{
    const Guard g (lock);
    cache.clear();
    cacheOrder.clear();
    bump();
}

juce::String LibraryBrowser::statusText() const
{
    const Guard g (lock);
    return librarytext::status (shown);
}

int LibraryBrowser::selectedRow() const { const Guard g (lock); return selected; }

void LibraryBrowser::select (int index)
{
    const Guard g (lock);
    // Indexes past the end clamp to the last row, and negative ones, or any index on an empty
    // list, clear the selection. `bump` happens only on an actual change.
    const int next = shown.empty() || index < 0 ? -1 : std::min (index, int (shown.size()) - 1);
    if (next != selected)
    {
        selected = next;
        bump();
    }
}

void LibraryBrowser::moveSelection (int delta)
{
    const Guard g (lock);
    if (shown.empty())
        return;
    // From no selection, a step down lands on the first row and a step up on the last.
    const int from = selected < 0 ? (delta > 0 ? -1 : int (shown.size())) : selected;
    select (std::clamp (from + delta, 0, int (shown.size()) - 1));
}

int LibraryBrowser::selectedSongId() const
{
    const Guard g (lock);
    return selected >= 0 ? shown[size_t (selected)].songId : -1;
}

juce::File LibraryBrowser::selectedFile()
{
    const Guard g (lock);
    if (selected < 0)
        return {};
    // Relative or empty filenames give an empty file instead of a path resolved against the
    // working directory.
    const auto path = record (selected)[SongColumn::filename];
    return juce::File::isAbsolutePath (path) ? juce::File (path) : juce::File();
}

std::pair<juce::String, juce::String> LibraryBrowser::removeQuestion (int count, ListKind kind)
{
    const juce::String title = count == 1 ? "REMOVE ITEM" : "REMOVE ITEMS";
    juce::String text = "Are you sure you want to remove ";
    text << (count == 1 ? juce::String ("the selected song from ") : juce::String (count) + " songs from ");
    text << (kind == ListKind::Library ? "your library?" : "the list?");
    return { title, text };
}

// Library removal uses song ids, while playlist and automix removal use entry ids. Cached records
// are dropped and the list is requeried synchronously, so the rows reflect the removal before this
// returns.
int LibraryBrowser::removeRows (const std::vector<int>& indexes)
{
    const Guard g (lock);
    const auto chosen = rows (indexes);
    if (chosen.empty())
        return library::kEmptyList;
    std::vector<int> ids, entries;
    for (const auto& r : chosen)
    {
        ids.push_back (r.songId);
        entries.push_back (r.entryId);
    }
    int result = library::kWrongList;
    switch (item.kind)
    {
        case ListKind::Library:  result = songs.removeSongs (ids); break;
        case ListKind::Playlist: result = songs.removeFromPlaylist (item.id, entries); break;
        case ListKind::Automix:  result = songs.removeFromAutomix (entries); break;
        default: break;   // smart, recommendation and iTunes lists are not edited by hand
    }
    invalidateRecords();
    requery();
    bump();
    return result;
}

namespace
{
    // Compares names case-insensitively. `except` leaves out the playlist being renamed, so
    // keeping one's own name is allowed.
    bool playlistNamed (SongManager& songs, const juce::String& name, int except)
    {
        for (const auto& l : songs.playlists())
            if (l.id != except && l.name.equalsIgnoreCase (name))
                return true;
        return false;
    }
} // namespace

// A blank name becomes "New Playlist". If "Mix" and "Mix 2" exist, the loop settles on "Mix 3".
int LibraryBrowser::createPlaylist (const juce::String& wanted)
{
    const auto base = wanted.trim().isNotEmpty() ? wanted.trim() : juce::String ("New Playlist");
    auto name = base;
    for (int n = 2; playlistNamed (songs, name, -1); ++n)
        name = base + " " + juce::String (n);
    int id = -1;
    const int r = songs.createPlaylist (name, &id);
    // Positive SongManager results are negated, so any failure is returned as a negative value and
    // a non-negative return is always an id: r = 3 gives -3.
    return r == 0 ? id : (r > 0 ? -r : r);
}

int LibraryBrowser::renamePlaylist (int playlistId, const juce::String& name)
{
    const auto trimmed = name.trim();
    if (trimmed.isEmpty() || playlistNamed (songs, trimmed, playlistId))
        return library::kInvalidArgument;
    return songs.renamePlaylist (playlistId, trimmed);
}

std::pair<juce::String, juce::String> LibraryBrowser::deletePlaylistQuestion (const juce::String& name)
{
    return { "DELETE PLAYLIST", "Are you sure you want to delete the playlist \"" + name + "\"?" };
}

// currentList takes the lock on its own. awaitRowsOf is used without saveState, so nothing is
// stored for the deleted playlist.
int LibraryBrowser::deletePlaylist (int playlistId)
{
    const int r = songs.deletePlaylist (playlistId);
    const auto showing = currentList();
    if (r >= 0 && showing.kind == ListKind::Playlist && showing.id == playlistId)
    {
        // The library takes its place, its rows from the worker; nothing is saved for a
        // list that no longer exists.
        {
            const Guard g (lock);
            awaitRowsOf ({ ListKind::Library, -1 });
        }
        backgroundWorker().wantQuery();
    }
    return r;
}

} // namespace pt
