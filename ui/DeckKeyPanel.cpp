/*
 * Builds the key panel: a key lock toggle and a rotary key slider that send commands to the
 * engine, plus two text lines painted under the slider. refreshFromEngine copies engine state into
 * the controls and enables the slider only while the lock button shows on. It also rebuilds the
 * semitone and key strings from the deck, repainting only when either text changed. paint and
 * resized both reserve the same 32-pixel strip at the bottom of the content area for those lines.
 */
#include "ui/DeckKeyPanel.h"

#include "ui/KeyDisplay.h"
#include "ui/PTLookAndFeel.h"

namespace pt
{

DeckKeyPanel::DeckKeyPanel (Engine& e, int index) : UtilityPanel (e, index, "DeckKeyPanel", "Key")
{
    _keyLockButton.setTooltip ("Enable key lock button to change the playback speed of the song without changing the pitch. In DVS "
                               "mode key lock is internally disabled.");
    _keyLockButton.setLitColour (juce::Colour (PTLookAndFeel::kAccent));
    _keyLockButton.onClick = [this] { send (CommandIndex::KeyLock, 1.0f); refreshFromEngine(); };
    _keySlider.setTooltip ("Only active when Key lock button is enabled. Playback speed will remain fixed while pitch will change "
                           "(+/- 12 semitones). Double click to reset.");
    _keySlider.setRange (0.0, 1.0);
    _keySlider.onValueChange = [this] { send (CommandIndex::KeyTuning, float (_keySlider.getValue())); };
    _keySlider.onReset = [this] { send (CommandIndex::KeyReset, 1.0f); refreshFromEngine(); };
    addAndMakeVisible (_keyLockButton);
    addAndMakeVisible (_keySlider);
    refreshFromEngine();
}

void DeckKeyPanel::refreshFromEngine()
{
    show (_keyLockButton, read (CommandIndex::KeyLock) > 0.5f);
    show (_keySlider, read (CommandIndex::KeyTuning));
    // Follows the toggle state that the line above has just set from the engine, so the slider is
    // locked out whenever key lock is off.
    _keySlider.setEnabled (_keyLockButton.getToggleState());
    const auto* deck = engine.deck (deckIndex);
    // With no deck the text shows +0.0 st. The %+ format always prints a sign, so 2.5 becomes
    // "+2.5 st" and -1 becomes "-1.0 st".
    const auto text = juce::String::formatted ("%+.1f st", deck != nullptr ? deck->keyTuning.load() : 0.0);
    // The track's key, and with key lock the key the shift makes of it.
    juce::String keyLine;
    if (deck != nullptr && deck->holdsFrames())
    {
        const auto notation = engine.keyNotation();
        const int own = deck->trackKey.load(), sounding = keydisplay::soundingKey (*deck);
        // A negative track key means none and shows "Key --". When the sounding key differs, both
        // keys are joined by " > ". With no deck or no frames the line stays empty.
        keyLine = own < 0 ? juce::String ("Key --")
                          : sounding != own ? keydisplay::text (own, notation) + " > " + keydisplay::text (sounding, notation)
                                            : keydisplay::text (own, notation);
    }
    // Comparing first keeps repeated refreshes from repainting an unchanged panel.
    if (text != semitones || keyLine != keyText)
    {
        semitones = text;
        keyText = keyLine;
        repaint();
    }
}

void DeckKeyPanel::paint (juce::Graphics& g)
{
    UtilityPanel::paint (g);
    g.setColour (juce::Colour (PTLookAndFeel::kText));
    g.setFont (juce::Font (12.0f));
    // The top 16 px of the strip hold the key line; the rest holds the semitone text.
    auto bottom = contentArea().removeFromBottom (32);
    g.drawText (keyText, bottom.removeFromTop (16), juce::Justification::centred, true);
    g.drawText (semitones, bottom, juce::Justification::centred, false);
}

void DeckKeyPanel::resized()
{
    auto r = contentArea();
    // The lock button takes a quarter of the area's height, at most 30 px.
    _keyLockButton.setBounds (r.removeFromTop (std::min (30, r.getHeight() / 4)).reduced (0, 2));
    // Leaves free the same 32-pixel strip that paint draws the two text lines into.
    r.removeFromBottom (32);
    _keySlider.setBounds (r.reduced (2));
}

} // namespace pt
