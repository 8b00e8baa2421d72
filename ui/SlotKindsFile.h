#pragma once
// Which utility panel kind each of the deck's eight slots shows, kept between runs in
// "editor_panels.xml" in the data folder's "setup" folder (the slot counts themselves
// live in the settings record).
//
// The file holds kinds by name, so a kind added later does not shift the others. Saving
// merges into what is there (unknown elements and attributes are kept), writes a
// temporary file and renames it; a file that exists but cannot be read as ours is left
// alone and nothing is saved over it. Message thread only.

#include "engine/DataFolder.h"

#include <juce_core/juce_core.h>

#include <array>
#include <optional>

namespace pt
{

class SlotKindsFile
{
public:
    static constexpr int kSlots = 8;
    using Kinds = std::array<int, kSlots>;

    static juce::File fileIn (const DataFolder& folder);

    /** The kinds read, each known name mapped through `names` (an unknown or missing slot
        keeps `fallback`'s entry); nothing when there is no readable file. */
    static std::optional<Kinds> load (const DataFolder& folder, const juce::StringArray& names, const Kinds& fallback);
    static bool save (const DataFolder& folder, const juce::StringArray& names, const Kinds& kinds);
};

} // namespace pt
