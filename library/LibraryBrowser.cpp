#include "library/LibraryBrowser.h"

#include "library/LibraryText.h"

#include <algorithm>

namespace pt
{

using Guard = std::lock_guard<std::recursive_mutex>;

LibraryBrowser::LibraryBrowser (SongManager& library) : songs (library)
{
    const Guard g (lock);
    item = { ListKind::Library, -1 };
    layout = songs.tableLayout (item);
    const auto parsed = playlistcolumns::parseLayout (layout, item.kind);
    layout = playlistcolumns::layoutText (parsed);
    q.sortColumn = parsed.sortedColumn;
    q.forwards = parsed.forwards;
    requery();
    selected = rowCount() > 0 ? std::clamp (songs.lastRowSelected (item).getIntValue(), 0, rowCount() - 1) : -1;
}

LibraryBrowser::~LibraryBrowser()
{
    saveState();
}

void LibraryBrowser::saveState()
{
    const Guard g (lock);
    if (songs.isOpen())
        songs.saveTableLayout (item, layout, juce::String (std::max (selected, 0)));
}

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

void LibraryBrowser::requery()
{
    ++queryEpoch;   // a search still running for the old state is dropped
    if (songs.listSongs (item, q, shown) < 0)
        shown.clear();
    if (selected >= int (shown.size()))
        selected = int (shown.size()) - 1;
}

void LibraryBrowser::setSort (int columnId, bool forwards)
{
    const Guard g (lock);
    auto parsed = playlistcolumns::parseLayout (layout, item.kind);
    parsed.sortedColumn = columnId;
    parsed.forwards = forwards;
    layout = playlistcolumns::layoutText (parsed);
    if (q.sortColumn == columnId && q.forwards == forwards)
        return;
    q.sortColumn = columnId;
    q.forwards = forwards;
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
    bump();
}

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

SongRecord LibraryBrowser::record (int index)
{
    const Guard g (lock);
    const int id = row (index).songId;
    if (id < 0)
        return {};
    if (const auto hit = cache.find (id); hit != cache.end())
    {
        cacheOrder.splice (cacheOrder.begin(), cacheOrder, hit->second);
        return *hit->second;
    }
    SongRecord r;
    const bool itunes = item.kind == ListKind::ItunesLibrary || item.kind == ListKind::ItunesPlaylist;
    if ((itunes ? songs.readItunesSong (id, r) : songs.readSong (id, r)) < 0)
        r = {};
    r.id = id;
    reads.fetch_add (1);
    cacheOrder.push_front (r);
    cache[id] = cacheOrder.begin();
    if (cacheOrder.size() > kRecordCacheSize)
    {
        cache.erase (cacheOrder.back().id);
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

} // namespace pt
