#pragma once
// Where automix reads the songs it plays: the Automix List of the music library, or any
// playlist (the command-line render). Read afresh before every step, on the automix
// controller's thread or a control thread; never on the audio thread.

#include "automix/AutomixCursor.h"
#include "library/SongManager.h"

#include <vector>

namespace pt
{

class AutomixListSource
{
public:
    virtual ~AutomixListSource() = default;
    /** The list in its own order. */
    virtual std::vector<automix::ListEntry> entries() = 0;
};

/** A list of the music library (the Automix List unless told otherwise). The library
    must outlive it. */
class LibraryAutomixList final : public AutomixListSource
{
public:
    explicit LibraryAutomixList (SongManager& library, ListItem list = { ListKind::Automix, -1 })
        : songs (library), item (list) {}

    std::vector<automix::ListEntry> entries() override;

private:
    SongManager& songs;
    ListItem item;
};

} // namespace pt
