#pragma once
// The deck panel with its rows of utility panel slots: up to four slots on the left and up
// to four on the right of the deck component. Each slot shows one utility panel kind chosen
// from its selection menu, or nothing ("Off"); the menu's "Number Of Panels:" submenu sets
// the slot counts, which live in the global settings. The kind of every slot is kept in
// the data folder (SlotKindsFile) and comes back with the next editor.
//
// One timer ticks the read-back of every panel shown (see UtilityPanel). The DVS panel
// arrives with timecode control; until then that kind shows its name only.
//
// Message thread only.

#include "engine/Engine.h"
#include "ui/DeckComponent.h"
#include "ui/EnvelopeToolsController.h"
#include "ui/UtilityPanel.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <array>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace pt
{

class DeckContainerPanel final : public juce::Component,
                                 private juce::Timer
{
public:
    static constexpr int kMaxSlotsPerSide = 4;
    static constexpr int kOff = 17;   // the kind index of an empty slot
    static constexpr int kDvs = 3;
    static constexpr int kLeftCountMenuBase = 101, kRightCountMenuBase = 111;
    static constexpr int kSlotWidth = 150, kMinSlotWidth = 96, kMinDeckWidth = 330;
    static constexpr int kRefreshHz = 15;
    static constexpr const char* kSlotTooltip = "Select one of the advanced utility panels. You can change the number of "
                                                "visible panels in the popup menu or preferences window.";

    /** The kinds in menu order; index 17 is "Off". */
    static const juce::StringArray& kindNames();
    /** The kinds of a first run: Cue first on the left, FX 1 first on the right. */
    static std::array<int, 2 * kMaxSlotsPerSide> firstKinds();

    DeckContainerPanel (Engine& engine, int deckIndex);
    ~DeckContainerPanel() override;

    int leftCount() const;
    int rightCount() const;
    /** Slot 0..3 are the left slots, 4..7 the right ones. */
    int kindOfSlot (int slot) const { return kinds[std::size_t (slot)]; }
    int visibleSlotCount() const { return int (slots.size()); }
    /** The panel a visible slot shows (nullptr for "Off", DVS or a hidden slot). */
    UtilityPanel* panelInSlot (int slot) const;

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
    /** The narrowest width that keeps the deck and every slot legible. */
    int minimumWidth() const;
    /** Told after the slot rows were rebuilt (the editor adjusts its size limits). */
    std::function<void()> onSlotsRebuilt;

    /** Every panel shown reads the engine back once (the timer does this). */
    void refreshPanels();

    /** Builds the panel of a kind (nullptr for "Off" and DVS); the menus of the envelope
        tools are wired here. */
    std::unique_ptr<UtilityPanel> makePanel (int kind);

    /** The pad and knob menus and the envelope editor window of this deck. */
    EnvelopeToolsController& envelopeTools() noexcept { return tools; }

    void resized() override;
    void paint (juce::Graphics&) override;

private:
    class Slot;
    void rebuildSlots();
    std::optional<std::size_t> rowPosition (int slot) const;
    void timerCallback() override { refreshPanels(); }

    Engine& engine;
    const int deckIndex;
    DeckComponent deckComponent;
    EnvelopeToolsController tools;
    std::array<int, 2 * kMaxSlotsPerSide> kinds;
    std::vector<std::unique_ptr<Slot>> slots;
    int builtLeft = -1, builtRight = -1, rebuilds = 0;
};

} // namespace pt
