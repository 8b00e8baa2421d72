/*
 * Keeps automix's place in a list that may change between steps, by entry id and by row.
 * startAfterSong and moveTo set both from the current list. next looks for the entry id again and
 * falls back to the stored row when that entry is gone.
 */
#include "automix/AutomixCursor.h"

namespace pt::automix
{

void AutomixCursor::startAfterSong (const std::vector<ListEntry>& list, int songId) noexcept
{
    clear();
    if (songId < 0)
        return;
    for (const auto& e : list)
        if (e.songId == songId)
        {
            moveTo (list, e);
            return;
        }
}

std::optional<ListEntry> AutomixCursor::next (const std::vector<ListEntry>& list) const
{
    // With no current entry, the list's front plays next, or nothing plays when the list is empty.
    if (entry < 0)
        return list.empty() ? std::nullopt : std::optional<ListEntry> (list.front());

    for (size_t i = 0; i < list.size(); ++i)
        if (list[i].entryId == entry)
            return i + 1 < list.size() ? std::optional<ListEntry> (list[i + 1]) : std::nullopt;

    // The playing entry was removed: the one that slid into its row comes next.
    if (row >= 0 && size_t (row) < list.size())
        return list[size_t (row)];
    return std::nullopt;
}

void AutomixCursor::moveTo (const std::vector<ListEntry>& list, const ListEntry& e) noexcept
{
    entry = e.entryId;
    row = -1;
    // The row is e's index in this list, or -1 when e is absent; with repeated ids the last match
    // wins.
    for (size_t i = 0; i < list.size(); ++i)
        if (list[i].entryId == e.entryId)
            row = int (i);
}

} // namespace pt::automix
