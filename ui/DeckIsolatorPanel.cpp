/*
 * Builds the isolator panel: a rotary dry/wet slider and three band toggles. Each control forwards
 * its change to the engine through the base panel's send with a command index. refreshFromEngine
 * pulls the engine's current values back into the controls through show, so the widgets mirror
 * engine state rather than their own clicks. It runs at construction and after each toggle or
 * reset. resized stacks the slider above a row holding the three buttons.
 */
#include "ui/DeckIsolatorPanel.h"

#include "ui/PTLookAndFeel.h"

namespace pt
{

DeckIsolatorPanel::DeckIsolatorPanel (Engine& e, int index) : UtilityPanel (e, index, "DeckIsolatorPanel", "Mix&Isolator")
{
    _dryWetSlider.setTooltip ("Sets balance between the original sound and effects.");
    _dryWetSlider.setRange (0.0, 1.0);
    _dryWetSlider.onValueChange = [this] { send (CommandIndex::FxDryWet, float (_dryWetSlider.getValue())); };
    _dryWetSlider.onReset = [this] { send (CommandIndex::FxDryWetReset, 1.0f); refreshFromEngine(); };
    addAndMakeVisible (_dryWetSlider);

    // A local table lets one loop give all three buttons the same tooltip pattern, colour and
    // handler; only the band word and the command differ.
    struct Band { PTImageButton& button; const char* band; int command; };
    for (const auto& b : { Band { _lowButton, "low", CommandIndex::FxLowBand }, Band { _midButton, "mid", CommandIndex::FxMidBand },
                           Band { _highButton, "high", CommandIndex::FxHighBand } })
    {
        b.button.setTooltip (juce::String ("If enabled then effects will be applied to the ") + b.band + " frequency.");
        b.button.setLitColour (juce::Colour (PTLookAndFeel::kAmber));
        // The command is captured by value because b only lives for the loop. A click sends 1
        // whatever the button's state, then reads back, so the lit state comes from the engine.
        b.button.onClick = [this, c = b.command] { send (c, 1.0f); refreshFromEngine(); };
        addAndMakeVisible (b.button);
    }
    refreshFromEngine();
}

void DeckIsolatorPanel::refreshFromEngine()
{
    show (_dryWetSlider, read (CommandIndex::FxDryWet));
    // A read value above 0.5 counts as on.
    show (_lowButton, read (CommandIndex::FxLowBand) > 0.5f);
    show (_midButton, read (CommandIndex::FxMidBand) > 0.5f);
    show (_highButton, read (CommandIndex::FxHighBand) > 0.5f);
}

void DeckIsolatorPanel::resized()
{
    auto r = contentArea();
    // The button row gets a third of the content height, capped at 26 px: a 120 px area gives 26
    // px, a 60 px area gives 20 px.
    auto buttons = r.removeFromBottom (std::min (r.getHeight() / 3, 26));
    _dryWetSlider.setBounds (r.reduced (2));
    row (buttons, { &_lowButton, &_midButton, &_highButton }, 2);
}

} // namespace pt
