/*
 * Drives one effect unit (1..3) of a deck through per-unit, per-deck command indices: a type combo
 * box, a beat knob and an on button. Types are listed from BeatLength and converted to and from
 * the select command's value. refreshFromEngine also builds the beat label that paint draws over
 * the knob's lower edge.
 */
#include "ui/DeckFxPanel.h"

#include "effects/BeatLength.h"
#include "ui/PTLookAndFeel.h"

namespace pt
{

DeckFxPanel::DeckFxPanel (Engine& e, int index, int unitNumber)
    : UtilityPanel (e, index, "DeckFxPanel", "FX " + juce::String (unitNumber)), unit (unitNumber)
{
    // The item id is type + 1 because a combo box id cannot be 0. onChange and refreshFromEngine
    // undo and redo this offset.
    for (int t = 0; t < BeatLength::kNumTypes; ++t)
        _ghostComboBox.addItem (BeatLength::typeLabel (EffectType (t)), t + 1);
    _ghostComboBox.setTooltip ("Select effect type from the drop down menu.");
    _ghostComboBox.onChange = [this] {
        const int type = _ghostComboBox.getSelectedId() - 1;
        // getSelectedId returns 0 when nothing is selected, which gives -1 here, so nothing is
        // sent.
        if (type >= 0)
            sendAt (CommandIndex::effectSelectIndex (unit, deckIndex), BeatLength::selectValueForType (EffectType (type)));
    };
    _fxSlider.setTooltip ("Sets the beat with which the effect will be synchronized.");
    _fxSlider.setRange (0.0, 1.0);
    _fxSlider.onValueChange = [this] { sendAt (CommandIndex::effectParamIndex (unit, deckIndex), float (_fxSlider.getValue())); };
    _fxButton.setTooltip ("Turns on/off the effect.");
    _fxButton.setLitColour (juce::Colour (PTLookAndFeel::kPlayGreen));
    // Each click sends 1 and then reads back, so the light shows the engine's on state rather than
    // a local toggle.
    _fxButton.onClick = [this] { sendAt (CommandIndex::effectOnIndex (unit, deckIndex), 1.0f); refreshFromEngine(); };
    addAndMakeVisible (_ghostComboBox);
    addAndMakeVisible (_fxSlider);
    addAndMakeVisible (_fxButton);
    refreshFromEngine();
}

void DeckFxPanel::refreshFromEngine()
{
    const auto type = BeatLength::typeForSelectValue (readAt (CommandIndex::effectSelectIndex (unit, deckIndex)));
    show (_ghostComboBox, int (type) + 1);
    const float beat = readAt (CommandIndex::effectParamIndex (unit, deckIndex));
    show (_fxSlider, beat);
    show (_fxButton, readAt (CommandIndex::effectOnIndex (unit, deckIndex)) > 0.5f);
    // The wording depends on the type: Delay uses delayLabel, and every other type uses
    // otherLabel, both built from the same knob value.
    const juce::String text (type == EffectType::Delay ? BeatLength::delayLabel (beat) : BeatLength::otherLabel (beat));
    // Repaints only when the label text changes, not on every refresh.
    if (text != beatText)
    {
        beatText = text;
        repaint();
    }
}

void DeckFxPanel::paint (juce::Graphics& g)
{
    UtilityPanel::paint (g);
    g.setColour (juce::Colour (PTLookAndFeel::kText));
    g.setFont (juce::Font (12.0f, juce::Font::bold));
    // The label sits in the bottom 14 pixels of the knob's bounds.
    g.drawText (beatText, _fxSlider.getBounds().withTrimmedTop (_fxSlider.getHeight() - 14), juce::Justification::centred, false);
}

void DeckFxPanel::resized()
{
    auto r = contentArea();
    _ghostComboBox.setBounds (r.removeFromTop (24).reduced (0, 1));
    // The on button gets 26 pixels or a third of the height left below the combo box, whichever is
    // less. For example, 60 pixels left gives 20.
    _fxButton.setBounds (r.removeFromBottom (std::min (26, r.getHeight() / 3)).reduced (0, 1));
    _fxSlider.setBounds (r.reduced (2));
}

} // namespace pt
