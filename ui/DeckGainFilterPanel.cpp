/*
 * Connects the Gain&Filter panel's two knobs to the deck's gain and filter commands, and reads
 * both values back on every refresh.
 */
#include "ui/DeckGainFilterPanel.h"

namespace pt
{

DeckGainFilterPanel::DeckGainFilterPanel (Engine& e, int index) : UtilityPanel (e, index, "DeckGainFilterPanel", "Gain&Filter")
{
    _gainSlider.setTooltip ("Control track gain. Double click to reset gain to +0.0 dB.");
    // The knob range of 0..1 matches the float values sent, so the knob value goes out unscaled.
    _gainSlider.setRange (0.0, 1.0);
    _gainSlider.onValueChange = [this] { send (CommandIndex::Gain, float (_gainSlider.getValue())); };
    // Gain has its own reset command. Reading back afterwards moves the knob to the value the
    // engine chose.
    _gainSlider.onReset = [this] { send (CommandIndex::GainReset, 1.0f); refreshFromEngine(); };
    _filterSlider.setTooltip ("Left - Low Pass Filter. Right - High Pass Filter. Double click to reset.");
    _filterSlider.setRange (0.0, 1.0);
    _filterSlider.onValueChange = [this] { send (CommandIndex::Filter, float (_filterSlider.getValue())); };
    // The filter has no reset command: the centre value is the filter off.
    _filterSlider.onReset = [this] { send (CommandIndex::Filter, kFilterCentre); refreshFromEngine(); };
    addAndMakeVisible (_gainSlider);
    addAndMakeVisible (_filterSlider);
    refreshFromEngine();
}

void DeckGainFilterPanel::refreshFromEngine()
{
    show (_gainSlider, read (CommandIndex::Gain));
    show (_filterSlider, read (CommandIndex::Filter));
}

void DeckGainFilterPanel::resized()
{
    column (contentArea(), { &_gainSlider, &_filterSlider });
}

} // namespace pt
