#include "ui/DeckContainerPanel.h"

#include "ui/PTLookAndFeel.h"

#include <algorithm>

namespace pt
{

/** One slot: a header strip that opens the selection menu, and the panel area below it. */
class DeckContainerPanel::Slot final : public juce::Component
{
public:
    Slot (DeckContainerPanel& o, int index) : owner (o), slotIndex (index)
    {
        setName ("UtilityPanelSlot");
        selector.setName ("_panelSelectButton");
        selector.setTooltip (kSlotTooltip);
        selector.onClick = [this] {
            owner.selectionMenu (slotIndex).showMenuAsync (juce::PopupMenu::Options().withTargetComponent (&selector),
                                                           [safe = juce::Component::SafePointer<DeckContainerPanel> (&owner), i = slotIndex] (int id) {
                                                               if (safe != nullptr && id != 0)
                                                                   safe->menuChosen (i, id);
                                                           });
        };
        addAndMakeVisible (selector);
        refresh();
    }

    void refresh()
    {
        const int kind = owner.kindOfSlot (slotIndex);
        selector.setButtonText (kind == kOff ? juce::String ("+") : kindNames()[kind] + " v");
        repaint();
    }

    void paint (juce::Graphics& g) override
    {
        auto r = getLocalBounds().toFloat().reduced (1.0f);
        g.setColour (juce::Colour (PTLookAndFeel::kPanel));
        g.fillRoundedRectangle (r, 3.0f);
        g.setColour (juce::Colour (PTLookAndFeel::kPanelEdge));
        g.drawRoundedRectangle (r, 3.0f, 1.0f);
        const int kind = owner.kindOfSlot (slotIndex);
        if (kind != kOff)
        {
            // Panels without their controls yet show their name only.
            g.setColour (juce::Colour (PTLookAndFeel::kTextDim));
            g.setFont (juce::Font (12.0f, juce::Font::bold));
            g.drawFittedText (kindNames()[kind], getLocalBounds().withTrimmedTop (22).reduced (2), juce::Justification::centred, 2);
        }
    }

    void resized() override { selector.setBounds (getLocalBounds().reduced (2).removeFromTop (18)); }

private:
    DeckContainerPanel& owner;
    const int slotIndex;
    juce::TextButton selector;
};

const juce::StringArray& DeckContainerPanel::kindNames()
{
    static const juce::StringArray names { "Loop", "Cue", "Grid", "DVS", "Key", "ZezezEvav", "Tempo", "EQ", "Gain&Filter",
                                           "Volume", "Mix&Isolator", "FX 1", "FX 2", "FX 3", "Gatewarp 1", "Gatewarp 2", "Off" };
    return names;
}

DeckContainerPanel::DeckContainerPanel (Engine& e, int index)
    : engine (e), deckIndex (index), deckComponent (e, index)
{
    setName ("DeckContainerPanel");
    // First kinds: the performance panels on the left, tempo and mixing on the right.
    kinds = { 0, 1, 2, 4, 6, 7, 11, 14 };
    addAndMakeVisible (deckComponent);
    rebuildSlots();
}

DeckContainerPanel::~DeckContainerPanel() = default;

int DeckContainerPanel::leftCount() const
{
    return std::clamp<int> (engine.settingsRecord().leftUtilityPanels(), 0, kMaxSlotsPerSide);
}

int DeckContainerPanel::rightCount() const
{
    return std::clamp<int> (engine.settingsRecord().rightUtilityPanels(), 0, kMaxSlotsPerSide);
}

juce::PopupMenu DeckContainerPanel::selectionMenu (int slot) const
{
    juce::PopupMenu menu;
    for (int k = 0; k < kindNames().size(); ++k)
        menu.addItem (k + 1, kindNames()[k], true, kindOfSlot (slot) == k);

    juce::PopupMenu left, right, counts;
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
        if (kinds[std::size_t (slot)] == menuId - 1)
            return;
        kinds[std::size_t (slot)] = menuId - 1;
        for (auto& s : slots)
            s->refresh();
        return;
    }

    auto& record = engine.settingsRecord();
    if (menuId >= kLeftCountMenuBase && menuId <= kLeftCountMenuBase + kMaxSlotsPerSide)
    {
        if (leftCount() == menuId - kLeftCountMenuBase)
            return;
        record.setLeftUtilityPanels (std::uint8_t (menuId - kLeftCountMenuBase));
    }
    else if (menuId >= kRightCountMenuBase && menuId <= kRightCountMenuBase + kMaxSlotsPerSide)
    {
        if (rightCount() == menuId - kRightCountMenuBase)
            return;
        record.setRightUtilityPanels (std::uint8_t (menuId - kRightCountMenuBase));
    }
    else
        return;
    rebuildSlots();
}

void DeckContainerPanel::syncSlotCounts()
{
    if (builtLeft != leftCount() || builtRight != rightCount())
        rebuildSlots();
}

void DeckContainerPanel::rebuildSlots()
{
    ++rebuilds;
    builtLeft = leftCount();
    builtRight = rightCount();
    slots.clear();
    for (int i = 0; i < leftCount(); ++i)
        slots.push_back (std::make_unique<Slot> (*this, i));
    for (int i = 0; i < rightCount(); ++i)
        slots.push_back (std::make_unique<Slot> (*this, kMaxSlotsPerSide + i));
    for (auto& s : slots)
        addAndMakeVisible (*s);
    resized();
}

void DeckContainerPanel::paint (juce::Graphics& g)
{
    g.fillAll (juce::Colour (PTLookAndFeel::kBackground));
}

void DeckContainerPanel::resized()
{
    auto r = getLocalBounds().reduced (2);
    // Slots take a fixed column each; the deck keeps at least 330 pixels.
    const int columns = leftCount() + rightCount();
    const int slotWidth = columns > 0 ? std::clamp ((r.getWidth() - 330) / columns, 0, 96) : 0;
    std::size_t next = 0;
    for (int i = 0; i < leftCount(); ++i)
        slots[next++]->setBounds (r.removeFromLeft (slotWidth).reduced (1));
    std::vector<juce::Rectangle<int>> rightSlots;
    for (int i = 0; i < rightCount(); ++i)
        rightSlots.push_back (r.removeFromRight (slotWidth).reduced (1));
    for (auto it = rightSlots.rbegin(); it != rightSlots.rend(); ++it)
        slots[next++]->setBounds (*it);
    deckComponent.setBounds (r);
}

} // namespace pt
