/*
 * Builds the volume panel: a vertical fader that sends the deck volume command, and a thin meter
 * bar painted to its right. refreshFromEngine mirrors the fader from the engine and reads a level
 * status value. It repaints only the meter area, and only when the level has moved by more than
 * 0.01.
 */
#include "ui/DeckVolumePanel.h"

#include <algorithm>
#include <cmath>

namespace pt
{

DeckVolumePanel::DeckVolumePanel (Engine& e, int index) : UtilityPanel (e, index, "DeckVolumePanel", "Volume")
{
    _volumeSlider.setTooltip ("Deck level fader. Double click to reset to +0.0 dB.");
    _volumeSlider.setRange (0.0, 1.0);
    _volumeSlider.onValueChange = [this] { send (CommandIndex::Volume, float (_volumeSlider.getValue())); };
    _volumeSlider.onReset = [this] { send (CommandIndex::Volume, kUnityLevel); refreshFromEngine(); };
    addAndMakeVisible (_volumeSlider);
    refreshFromEngine();
}

void DeckVolumePanel::refreshFromEngine()
{
    show (_volumeSlider, read (CommandIndex::Volume));
    // Clamped to 0..1 because paint uses it as the lit fraction of the bar.
    const float level = std::clamp (engine.commands().get (1001 + deckIndex), 0.0f, 1.0f);   // the deck's level status
    if (std::abs (level - meter) > 0.01f)
    {
        meter = level;
        repaint (meterArea);
    }
}

void DeckVolumePanel::paint (juce::Graphics& g)
{
    UtilityPanel::paint (g);
    auto bar = meterArea.toFloat();
    g.setColour (juce::Colour (0xff0b0c0e));
    g.fillRect (bar);
    // The lit part grows from the bottom: a meter of 0.5 on a 100 px bar lights the lower 50 px,
    // green at the foot turning red towards the top.
    auto lit = bar.removeFromBottom (bar.getHeight() * meter);
    g.setGradientFill (juce::ColourGradient (juce::Colour (0xff35d07f), 0.0f, meterArea.getBottom(), juce::Colour (0xffff3b30),
                                             0.0f, float (meterArea.getY()), false));
    g.fillRect (lit);
}

void DeckVolumePanel::resized()
{
    auto r = contentArea();
    // The meter takes 8 px on the right, inset 4 px at top and bottom.
    meterArea = r.removeFromRight (8).reduced (0, 4);
    _volumeSlider.setBounds (r.reduced (4, 0));
}

} // namespace pt
