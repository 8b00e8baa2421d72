/*
 * Wires the deck's two macro knobs, their on buttons and their popup buttons to the engine's
 * per-deck command values, and lays them out in two halves; refreshFromEngine reads those values
 * back into the controls.
 */
#include "ui/DeckZezezEvavPanel.h"

#include "ui/PTLookAndFeel.h"

namespace pt
{

DeckZezezEvavPanel::DeckZezezEvavPanel (Engine& e, int index) : UtilityPanel (e, index, "DeckZezezEvavPanel", "ZezezEvav")
{
    for (int k = 1; k <= 2; ++k)
    {
        auto& slider = knob (k);
        slider.setTooltip ("Only active when <on> button is enabled. Double click to reset.");
        slider.setRange (0.0, 1.0);
        // The knob's 0..1 value goes straight to this deck's command slot for that knob.
        slider.onValueChange = [this, k] { sendAt (CommandIndex::zezezevavIndex (k, deckIndex), float (knob (k).getValue())); };
        slider.onReset = [this, k] { sendAt (CommandIndex::zezezevavIndex (k, deckIndex), 0.0f); refreshFromEngine(); };
        auto& on = onButton (k);
        on.setTooltip ("Enables smart knob.");
        on.setLitColour (juce::Colour (PTLookAndFeel::kAccent));
        // Sends 1.0 whatever the button shows, then reads back so that the button shows the
        // engine's value.
        on.onClick = [this, k] { sendAt (CommandIndex::zezezevavOnIndex (k, deckIndex), 1.0f); refreshFromEngine(); };
        auto& popup = popupButton (k);
        popup.setTooltip ("Open popup menu with extended options for this smart knob.");
        popup.onClick = [this, k] {
            // Without an onPopup handler the button does nothing.
            if (onPopup)
                onPopup (k, popupButton (k));
        };
        addAndMakeVisible (slider);
        addAndMakeVisible (on);
        addAndMakeVisible (popup);
    }
    refreshFromEngine();
}

void DeckZezezEvavPanel::refreshFromEngine()
{
    for (int k = 1; k <= 2; ++k)
    {
        show (knob (k), readAt (CommandIndex::zezezevavIndex (k, deckIndex)));
        // A value above 0.5 lights the button.
        show (onButton (k), readAt (CommandIndex::zezezevavOnIndex (k, deckIndex)) > 0.5f);
    }
}

void DeckZezezEvavPanel::resized()
{
    auto r = contentArea();
    auto top = r.removeFromTop (r.getHeight() / 2);
    for (auto [area, k] : { std::pair { top, 1 }, std::pair { r, 2 } })
    {
        // The button row is at most 24 pixels high and at most a third of the half.
        auto buttons = area.removeFromBottom (std::min (24, area.getHeight() / 3));
        knob (k).setBounds (area.reduced (2));
        row (buttons.reduced (0, 1), { &onButton (k), &popupButton (k) });
    }
}

} // namespace pt
