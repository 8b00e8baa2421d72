/*
 * Builds the automix list from a library list. It reads the rows in the list's own order, then
 * each row's song record for its filename.
 */
#include "engine/AutomixListSource.h"

namespace pt
{

std::vector<automix::ListEntry> LibraryAutomixList::entries()
{
    std::vector<ListRow> rows;
    ListQuery ownOrder;   // no sort column: the list's own order
    // A negative result from listSongs gives an empty list.
    if (songs.listSongs (item, ownOrder, rows) < 0)
        return {};

    std::vector<automix::ListEntry> list;
    list.reserve (rows.size());
    for (const auto& row : rows)
    {
        SongRecord record;
        // Rows whose song record cannot be read are skipped, so the list can be shorter than the
        // rows.
        if (songs.readSong (row.songId, record) < 0)
            continue;
        list.push_back ({ row.entryId, row.songId, record[SongColumn::filename].toStdString() });
    }
    return list;
}

} // namespace pt
