/*
 * Arranges one deck between columns of utility slots, left slots first and then right. Slot kinds
 * live in an array indexed by slot id, left ids from 0 and right ids from kMaxSlotsPerSide; it is
 * loaded from SlotKindsFile, falling back to firstKinds, while the slot counts come from the
 * settings record. A slot's header button opens selectionMenu, and the chosen id returns through
 * menuChosen, which either changes one slot's kind (saved and refilled in place) or a side count
 * (written under the engine lock, then every slot rebuilt). rebuildSlots recreates all slots and
 * then calls onSlotsRebuilt.
 */
#include "ui/DeckContainerPanel.h"

#include "ui/DeckCuePanel.h"
#include "ui/DeckDVSPanel.h"
#include "ui/DeckEqPanel.h"
#include "ui/DeckFxPanel.h"
#include "ui/DeckVstPanel.h"
#include "ui/DeckGainFilterPanel.h"
#include "ui/DeckGatewarpPanel.h"
#include "ui/DeckGridPanel.h"
#include "ui/DeckIsolatorPanel.h"
#include "ui/DeckKeyPanel.h"
#include "ui/DeckLoopPanel.h"
#include "ui/DeckTempoPanel.h"
#include "ui/DeckVolumePanel.h"
#include "ui/DeckZezezEvavPanel.h"
#include "ui/PTLookAndFeel.h"
#include "ui/SlotKindsFile.h"

#include <algorithm>

namespace pt
{

/** One slot: a header strip that opens the selection menu, and the panel below it. */
class DeckContainerPanel::Slot final : public juce::Component
{
public:
    Slot (DeckContainerPanel& o, int index) : owner (o), slotIndex (index)
    {
        setName ("UtilityPanelSlot");
        selector.setName ("_panelSelectButton");
        selector.setTooltip (kSlotTooltip);
        selector.onClick = [this] {
            // The async callback holds a SafePointer to the owner and a copy of the slot id rather
            // than the slot itself, so a rebuild that destroys the slot before the choice arrives
            // does no harm; id 0 means the menu was dismissed.
            owner.selectionMenu (slotIndex).showMenuAsync (juce::PopupMenu::Options().withTargetComponent (&selector),
                                                           [safe = juce::Component::SafePointer<DeckContainerPanel> (&owner), i = slotIndex] (int id) {
                                                               if (safe != nullptr && id != 0)
                                                                   safe->menuChosen (i, id);
                                                           });
        };
        addAndMakeVisible (selector);
        showKind();
    }

    /** Replaces the panel by one of the slot's current kind. */
    void showKind()
    {
        const int kind = owner.kindOfSlot (slotIndex);
        // "Off" shows "+", and any other kind shows its name followed by " v".
        selector.setButtonText (kind == kOff ? juce::String ("+") : kindNames()[kind] + " v");
        // The previous panel is destroyed when the pointer is replaced; "Off" and any unknown kind
        // leave the slot without a panel.
        panel = owner.makePanel (kind);
        if (panel != nullptr)
            addAndMakeVisible (*panel);
        resized();
        repaint();
    }

    UtilityPanel* shown() const noexcept { return panel.get(); }

    void paint (juce::Graphics& g) override
    {
        auto r = getLocalBounds().toFloat().reduced (1.0f);
        g.setColour (juce::Colour (PTLookAndFeel::kPanel));
        g.fillRoundedRectangle (r, 3.0f);
        g.setColour (juce::Colour (PTLookAndFeel::kPanelEdge));
        g.drawRoundedRectangle (r, 3.0f, 1.0f);
        const int kind = owner.kindOfSlot (slotIndex);
        if (kind != kOff && panel == nullptr)
        {
            // A kind whose panel comes with its own subsystem shows its name.
            g.setColour (juce::Colour (PTLookAndFeel::kTextDim));
            g.setFont (juce::Font (12.0f, juce::Font::bold));
            g.drawFittedText (kindNames()[kind], getLocalBounds().withTrimmedTop (22).reduced (2), juce::Justification::centred, 2);
        }
    }

    void resized() override
    {
        auto r = getLocalBounds().reduced (2);
        // The selector takes an 18 px strip at the top, and the panel fills the rest.
        selector.setBounds (r.removeFromTop (18));
        if (panel != nullptr)
            panel->setBounds (r);
    }

private:
    DeckContainerPanel& owner;
    const int slotIndex;
    juce::TextButton selector;
    std::unique_ptr<UtilityPanel> panel;
};

const juce::StringArray& DeckContainerPanel::kindNames()
{
    // A name's position is its kind number: makePanel switches on it and selectionMenu uses it
    // plus one as the menu id, with "Off" at 17.
    static const juce::StringArray names { "Loop", "Cue", "Grid", "DVS", "Key", "ZezezEvav", "Tempo", "EQ", "Gain&Filter",
                                           "Volume", "Mix&Isolator", "FX 1", "FX 2", "FX 3", "Gatewarp 1", "Gatewarp 2", "VST", "Off" };
    return names;
}

// Read through kindNames, 1, 0, 2 and 4 are Cue, Loop, Grid and Key, and 11, 14, 7 and 6 are FX 1,
// Gatewarp 1, EQ and Tempo.
std::array<int, 2 * DeckContainerPanel::kMaxSlotsPerSide> DeckContainerPanel::firstKinds()
{
    // Left: cues and loops, then grid and key; right: effects and pads, then EQ and tempo.
    return { 1, 0, 2, 4, 11, 14, 7, 6 };
}

DeckContainerPanel::DeckContainerPanel (Engine& e, int index)
    : engine (e), deckIndex (index), deckComponent (e, index), tools (e, index), kinds (firstKinds())
{
    setName ("DeckContainerPanel");
    // A remembered set of kinds replaces the defaults; when load gives nothing, firstKinds stays
    // in place.
    if (auto remembered = SlotKindsFile::load (engine.dataFolder(), kindNames(), kinds))
        kinds = *remembered;
    addAndMakeVisible (deckComponent);
    // onSlotsRebuilt is not set yet during construction, so the editor calls updateSizeLimits
    // itself after installing it.
    rebuildSlots();
    startTimerHz (kRefreshHz);
}

DeckContainerPanel::~DeckContainerPanel() = default;

int DeckContainerPanel::leftCount() const
{
    // Settings values outside 0..kMaxSlotsPerSide are clamped instead of being trusted as counts.
    return std::clamp<int> (engine.settingsRecord().leftUtilityPanels(), 0, kMaxSlotsPerSide);
}

int DeckContainerPanel::rightCount() const
{
    return std::clamp<int> (engine.settingsRecord().rightUtilityPanels(), 0, kMaxSlotsPerSide);
}

std::optional<std::size_t> DeckContainerPanel::rowPosition (int slot) const
{
    // The rows hold the left slots first, then the right ones.
    if (slot >= 0 && slot < builtLeft)
        return std::size_t (slot);
    // Right ids follow the built left slots: with two left slots built, slot kMaxSlotsPerSide + 1
    // sits at row 3. Ids for slots that are not built give nullopt.
    if (slot >= kMaxSlotsPerSide && slot - kMaxSlotsPerSide < builtRight)
        return std::size_t (builtLeft + slot - kMaxSlotsPerSide);
    return std::nullopt;
}

UtilityPanel* DeckContainerPanel::panelInSlot (int slot) const
{
    const auto at = rowPosition (slot);
    // The row is also checked against the vector's size before it is used.
    return at && *at < slots.size() ? slots[*at]->shown() : nullptr;
}

std::unique_ptr<UtilityPanel> DeckContainerPanel::makePanel (int kind)
{
    switch (kind)
    {
        case 0:  return std::make_unique<DeckLoopPanel> (engine, deckIndex);
        case 1:  return std::make_unique<DeckCuePanel> (engine, deckIndex);
        case 2:  return std::make_unique<DeckGridPanel> (engine, deckIndex);
        case 3:  return std::make_unique<DeckDVSPanel> (engine, deckIndex);
        case 4:  return std::make_unique<DeckKeyPanel> (engine, deckIndex);
        case 5:
        {
            auto panel = std::make_unique<DeckZezezEvavPanel> (engine, deckIndex);
            // The panel belongs to a slot owned by this container, so the captured this outlives
            // it.
            panel->onPopup = [this] (int knob, juce::Component& target) { tools.showKnobMenu (knob, target); };
            return panel;
        }
        case 6:  return std::make_unique<DeckTempoPanel> (engine, deckIndex);
        case 7:  return std::make_unique<DeckEqPanel> (engine, deckIndex);
        case 8:  return std::make_unique<DeckGainFilterPanel> (engine, deckIndex);
        case 9:  return std::make_unique<DeckVolumePanel> (engine, deckIndex);
        case 10: return std::make_unique<DeckIsolatorPanel> (engine, deckIndex);
        // FX kinds 11 to 13 become FX numbers 1 to 3, and Gatewarp kinds 14 and 15 become 1 and 2.
        case 11: case 12: case 13: return std::make_unique<DeckFxPanel> (engine, deckIndex, kind - 10);
        case 14: case 15:
        {
            auto panel = std::make_unique<DeckGatewarpPanel> (engine, deckIndex, kind - 13);
            panel->onPadMenu = [this] (int pad, juce::Component& target) { tools.showPadMenu (pad, target); };
            return panel;
        }
        case 16: return std::make_unique<DeckVstPanel> (engine, deckIndex);
        default: return nullptr;   // "Off"
    }
}

juce::PopupMenu DeckContainerPanel::selectionMenu (int slot) const
{
    juce::PopupMenu menu;
    for (int k = 0; k < kindNames().size(); ++k)
        menu.addItem (k + 1, kindNames()[k], true, kindOfSlot (slot) == k);

    juce::PopupMenu left, right, counts;
    // Each side offers every count from 0 to kMaxSlotsPerSide inclusive, with ids offset by that
    // side's base so the two sides cannot clash.
    for (int n = 0; n <= kMaxSlotsPerSide; ++n)
    {
        left.addItem (kLeftCountMenuBase + n, juce::String (n), true, leftCount() == n);
        right.addItem (kRightCountMenuBase + n, juce::String (n), true, rightCount() == n);
    }
    counts.addSubMenu ("Left Side", left);
    counts.addSubMenu ("Right Side", right);
    menu.addSeparator();
    menu.addSubMenu ("Number Of Panels:", counts);
    return menu;
}

void DeckContainerPanel::menuChosen (int slot, int menuId)
{
    if (menuId >= 1 && menuId <= kindNames().size())
    {
        // Choosing the current kind again neither saves nor rebuilds.
        if (kinds[std::size_t (slot)] == menuId - 1)
            return;
        kinds[std::size_t (slot)] = menuId - 1;
        SlotKindsFile::save (engine.dataFolder(), kindNames(), kinds);
        // The kind is stored and saved even for a slot that is not built now; only a built slot is
        // refilled.
        if (const auto at = rowPosition (slot); at && *at < slots.size())
            slots[*at]->showKind();
        return;
    }

    // The counts are read by the audio thread's neighbours: written under the engine lock,
    // as the preferences' layout page writes them.
    auto& record = engine.settingsRecord();
    if (menuId >= kLeftCountMenuBase && menuId <= kLeftCountMenuBase + kMaxSlotsPerSide)
    {
        // An unchanged count returns before taking the lock.
        if (leftCount() == menuId - kLeftCountMenuBase)
            return;
        const juce::ScopedLock sl (engine.lock());
        record.setLeftUtilityPanels (std::uint8_t (menuId - kLeftCountMenuBase));
    }
    else if (menuId >= kRightCountMenuBase && menuId <= kRightCountMenuBase + kMaxSlotsPerSide)
    {
        if (rightCount() == menuId - kRightCountMenuBase)
            return;
        const juce::ScopedLock sl (engine.lock());
        record.setRightUtilityPanels (std::uint8_t (menuId - kRightCountMenuBase));
    }
    else
        return;
    // The rebuild runs after the lock's scope has closed, so the slots are built without holding
    // the engine lock.
    rebuildSlots();
}

void DeckContainerPanel::syncSlotCounts()
{
    // Rebuilds only when the settings disagree with what is built, so an unrelated preferences
    // change keeps the existing panels.
    if (builtLeft != leftCount() || builtRight != rightCount())
        rebuildSlots();
}

void DeckContainerPanel::rebuildSlots()
{
    ++rebuilds;
    builtLeft = leftCount();
    builtRight = rightCount();
    // Every slot and its panel are destroyed and recreated, so any state held only by the panel
    // components is lost.
    slots.clear();
    for (int i = 0; i < builtLeft; ++i)
        slots.push_back (std::make_unique<Slot> (*this, i));
    for (int i = 0; i < builtRight; ++i)
        slots.push_back (std::make_unique<Slot> (*this, kMaxSlotsPerSide + i));
    for (auto& s : slots)
        addAndMakeVisible (*s);
    resized();
    if (onSlotsRebuilt)
        onSlotsRebuilt();
}

void DeckContainerPanel::refreshPanels()
{
    for (auto& s : slots)
        if (auto* p = s->shown())
            p->refreshFromEngine();
}

int DeckContainerPanel::minimumWidth() const
{
    // The 4 px are the 2 px margin resized removes on each side: with three slots that is
    // kMinDeckWidth + 4 + 3 x kMinSlotWidth.
    return kMinDeckWidth + 4 + (builtLeft + builtRight) * kMinSlotWidth;
}

void DeckContainerPanel::paint (juce::Graphics& g)
{
    g.fillAll (juce::Colour (PTLookAndFeel::kBackground));
}

void DeckContainerPanel::resized()
{
    auto r = getLocalBounds().reduced (2);
    // Slots take a column each, narrowing towards kMinSlotWidth; the deck keeps the rest.
    const int columns = builtLeft + builtRight;
    // Slots share the width beyond kMinDeckWidth equally, up to kSlotWidth each: two columns with
    // 300 px to spare get 150 px each unless kSlotWidth is smaller.
    const int slotWidth = columns > 0 ? std::clamp ((r.getWidth() - kMinDeckWidth) / columns, 0, kSlotWidth) : 0;
    std::size_t next = 0;
    for (int i = 0; i < builtLeft && next < slots.size(); ++i)
        slots[next++]->setBounds (r.removeFromLeft (slotWidth).reduced (1));
    // Right rectangles are cut from the outer edge inward and then assigned in reverse, so right
    // slot 0 sits beside the deck and, as on the left, ids rise from left to right.
    std::vector<juce::Rectangle<int>> rightSlots;
    for (int i = 0; i < builtRight; ++i)
        rightSlots.push_back (r.removeFromRight (slotWidth).reduced (1));
    for (auto it = rightSlots.rbegin(); it != rightSlots.rend() && next < slots.size(); ++it)
        slots[next++]->setBounds (*it);
    // The deck takes all the width the slots leave.
    deckComponent.setBounds (r);
}

} // namespace pt
