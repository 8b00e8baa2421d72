#pragma once
// Where automix stands in its list, and which entry plays next.
//
// The list is read afresh before every step (the DJ edits it while automix plays), so
// the cursor remembers the entry that plays by its entry id and by the row it had: songs
// added meanwhile play in their place, and when the playing entry is removed the song
// that took its row comes next. Plain code; the automix controller's thread only.

#include <optional>
#include <string>
#include <vector>

namespace pt::automix
{

struct ListEntry
{
    int entryId = -1;   // tells two entries of one song apart; orders the list
    int songId = -1;
    std::string path;
};

class AutomixCursor
{
public:
    /** Nothing from the list plays: the next entry is the first. */
    void clear() noexcept { entry = -1; row = -1; }

    /** The deck holds song `songId`: when it stands in the list, automix goes on after
        it (its first entry); otherwise from the top. */
    void startAfterSong (const std::vector<ListEntry>& list, int songId) noexcept;

    /** The entry after the current one in `list`, if there is one. */
    std::optional<ListEntry> next (const std::vector<ListEntry>& list) const;

    /** Moves onto `e` (it plays now, or it was skipped). */
    void moveTo (const std::vector<ListEntry>& list, const ListEntry& e) noexcept;

    int currentEntry() const noexcept { return entry; }

private:
    int entry = -1;
    int row = -1;
};

} // namespace pt::automix
