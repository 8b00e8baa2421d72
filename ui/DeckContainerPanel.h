#pragma once
// The deck panel with its rows of utility panel slots: up to four slots on the left and up
// to four on the right of the deck component. Each slot shows one utility panel kind chosen
// from its selection menu, or nothing ("Off"); the menu's "Number Of Panels:" submenu sets
// the slot counts, which live in the global settings.
//
// Message thread only. Panels whose controls have not been built yet show their name.

#include "engine/Engine.h"
#include "ui/DeckComponent.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <array>
#include <memory>
#include <vector>

namespace pt
{

class DeckContainerPanel final : public juce::Component
{
public:
    static constexpr int kMaxSlotsPerSide = 4;
    static constexpr int kOff = 16;   // the kind index of an empty slot
    static constexpr int kLeftCountMenuBase = 101, kRightCountMenuBase = 111;
    static constexpr const char* kSlotTooltip = "Select one of the advanced utility panels. You can change the number of "
                                                "visible panels in the popup menu or preferences window.";

    /** The kinds in menu order; index 16 is "Off". */
    static const juce::StringArray& kindNames();

    DeckContainerPanel (Engine& engine, int deckIndex);
    ~DeckContainerPanel() override;

    int leftCount() const;
    int rightCount() const;
    /** Slot 0..3 are the left slots, 4..7 the right ones. */
    int kindOfSlot (int slot) const { return kinds[std::size_t (slot)]; }
    int visibleSlotCount() const { return int (slots.size()); }

    /** The selection menu of a slot, and what choosing item `menuId` of it does (menu ids:
        kind + 1 for the kinds, 101..105 and 111..115 for the counts). */
    juce::PopupMenu selectionMenu (int slot) const;
    void menuChosen (int slot, int menuId);

    DeckComponent& deck() noexcept { return deckComponent; }

    /** Rebuilds the slot rows when the counts in the settings differ from the rows shown
        (the preferences' layout page changed them); otherwise does nothing. */
    void syncSlotCounts();
    /** How many times the slot rows were built (the first build counts). */
    int slotRebuildCount() const noexcept { return rebuilds; }

    void resized() override;
    void paint (juce::Graphics&) override;

private:
    class Slot;
    void rebuildSlots();

    Engine& engine;
    const int deckIndex;
    DeckComponent deckComponent;
    std::array<int, 2 * kMaxSlotsPerSide> kinds;
    std::vector<std::unique_ptr<Slot>> slots;
    int builtLeft = -1, builtRight = -1, rebuilds = 0;
};

} // namespace pt
