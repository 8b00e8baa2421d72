/*
 * Runs the DVS panel. A combo box picks which input pair (A to D) carries this deck's timecode,
 * three buttons pick absolute, relative or internal tracking, and a painted lamp with a speed
 * readout shows the timecode reading. The pair is written straight into the deck's live settings
 * under the engine lock, while the modes go out as commands and are read back. refreshFromEngine
 * keeps the lamp state and the text in fields and repaints only when one of them changes.
 */
#include "ui/DeckDVSPanel.h"

#include "ui/PTLookAndFeel.h"

namespace pt
{

DeckDVSPanel::DeckDVSPanel (Engine& e, int index) : UtilityPanel (e, index, "DeckDVSPanel", "DVS")
{
    // Item ids start at 1, so item index 0..3 is the stored pair number and the item id is pair +
    // 1.
    _ghostComboBox.addItemList ({ "In.A", "In.B", "In.C", "In.D" }, 1);
    _ghostComboBox.setTooltip ("Assign timecode control signal from the soundcard input stereo pair to this deck.");
    _ghostComboBox.onChange = [this]
    {
        const int pair = _ghostComboBox.getSelectedItemIndex();
        // When nothing is selected (index -1), or the deck is outside the live settings, nothing
        // is written.
        if (pair < 0 || deckIndex < 0 || deckIndex >= LiveSettings::kNumDecks)
            return;
        // The engine lock is held while the live deck setting is written.
        const juce::ScopedLock sl (engine.lock());
        engine.live().decks[size_t (deckIndex)].timecodeInputPair = std::int8_t (pair);
    };

    _absoluteButton.setTooltip ("Absolute mode: the track position follows the needle's place on the record (or the CD's "
                                "time), as well as its speed and direction.");
    _relativeButton.setTooltip ("Relative mode: the deck follows only the speed and direction of the record or CD; the "
                                "needle's place on it does not move the track.");
    _internalButton.setTooltip ("In internal tracking mode the Vinyl/CDJ external timecode control is disabled.");
    _absoluteButton.onClick = [this] { send (CommandIndex::DvsAbsoluteMode, 1.0f); refreshFromEngine(); };
    _relativeButton.onClick = [this] { send (CommandIndex::DvsRelativeMode, 1.0f); refreshFromEngine(); };
    _internalButton.onClick = [this] { send (CommandIndex::DvsInternalMode, 1.0f); refreshFromEngine(); };
    for (auto* b : { &_absoluteButton, &_relativeButton, &_internalButton })
    {
        b->setLitColour (juce::Colour (PTLookAndFeel::kAccent));
        addAndMakeVisible (*b);
    }
    addAndMakeVisible (_ghostComboBox);
    refreshFromEngine();
}

void DeckDVSPanel::refreshFromEngine()
{
    show (_absoluteButton, read (CommandIndex::DvsAbsoluteMode) > 0.5f);
    show (_relativeButton, read (CommandIndex::DvsRelativeMode) > 0.5f);
    show (_internalButton, read (CommandIndex::DvsInternalMode) > 0.5f);
    // The stored pair is passed as pair + 1 to match the item ids above. For example, pair 2
    // (In.C) becomes id 3.
    if (deckIndex >= 0 && deckIndex < LiveSettings::kNumDecks)
        show (_ghostComboBox, engine.live().decks[size_t (deckIndex)].timecodeInputPair.load() + 1);

    const auto* tc = engine.timecode (deckIndex);
    // Timecode counts as active in every mode except internal. In internal mode the lamp goes dark
    // and the text reads "--", even when a timecode reader exists.
    const bool active = read (CommandIndex::DvsInternalMode) < 0.5f;
    const bool present = tc != nullptr && active && tc->signalPresent();
    // A history speed of 1.0 is normal speed, and the text is the percent away from it. For
    // example, 1.023 gives "+2.3 %".
    const auto text = tc != nullptr && active ? juce::String::formatted ("%+.1f %%", (tc->historySpeed (0) - 1.0f) * 100.0f)
                                              : juce::String ("--");
    // The comparison keeps a refresh that changes nothing from repainting.
    if (present != signal || text != speedText)
    {
        signal = present;
        speedText = text;
        repaint();
    }
}

void DeckDVSPanel::paint (juce::Graphics& g)
{
    UtilityPanel::paint (g);
    // The bottom 16-pixel strip holds the lamp, a 16x16 square shrunk by 4 to an 8-pixel dot, with
    // the speed text centred in the rest of the strip.
    auto r = contentArea().removeFromBottom (16);
    g.setColour (signal ? juce::Colour (PTLookAndFeel::kAccent) : juce::Colours::darkgrey);
    g.fillEllipse (r.removeFromLeft (16).reduced (4).toFloat());
    g.setColour (juce::Colour (PTLookAndFeel::kText));
    g.setFont (juce::Font (12.0f));
    g.drawText (speedText, r, juce::Justification::centred, false);
}

void DeckDVSPanel::resized()
{
    auto r = contentArea();
    // Reserves the same 16-pixel strip that paint draws into, so the controls never cover the
    // lamp.
    r.removeFromBottom (16);
    column (r, { &_ghostComboBox, &_absoluteButton, &_relativeButton, &_internalButton });
}

} // namespace pt
