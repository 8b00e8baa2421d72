/*
 * Builds the tempo panel: an editable label showing the deck tempo, and buttons that tap, halve or
 * double it through the engine's transport. Typed text passes through tempoTyped, which keeps only
 * digits and dots before setting the tempo. Every action ends with refreshFromEngine, which
 * rewrites the label from the deck unless the user is editing it.
 */
#include "ui/DeckTempoPanel.h"

#include "ui/PTLookAndFeel.h"

#include <cmath>

namespace pt
{

DeckTempoPanel::DeckTempoPanel (Engine& e, int index) : UtilityPanel (e, index, "DeckTempoPanel", "Tempo")
{
    _bpmLabel.setTooltip ("Change tempo of song manually.");
    // Editing starts on a double click only, and losing focus keeps what was typed.
    _bpmLabel.setEditable (false, true, false);
    _bpmLabel.setJustificationType (juce::Justification::centred);
    _bpmLabel.setFont (juce::Font (18.0f, juce::Font::bold));
    _bpmLabel.setColour (juce::Label::textColourId, juce::Colour (PTLookAndFeel::kAccent));
    _bpmLabel.onEditorShow = [this] {
        if (auto* editor = _bpmLabel.getCurrentTextEditor())
        {
            editor->setName ("BpmFieldEditor");
            // Allows at most 7 characters, all digits or dots, for example "128.50".
            editor->setInputRestrictions (7, "0123456789.");
        }
    };
    _bpmLabel.onTextChange = [this] { tempoTyped (_bpmLabel.getText()); };
    _tapButton.setTooltip ("Tap the button in time with the song to set the tempo.");
    // Passes the millisecond counter so the transport gets a time for each tap.
    _tapButton.onClick = [this] { engine.transport().tapTempo (deckIndex, juce::Time::getMillisecondCounter()); refreshFromEngine(); };
    _halfBpmButton.setTooltip ("Press this button to cut the tempo in half (divides the current tempo by 2).");
    _halfBpmButton.onClick = [this] { engine.transport().halfTempo (deckIndex); refreshFromEngine(); };
    _doubleBpmButton.setTooltip ("Pressing this button the tempo of the current song doubles.");
    _doubleBpmButton.onClick = [this] { engine.transport().doubleTempo (deckIndex); refreshFromEngine(); };
    for (auto* c : std::initializer_list<juce::Component*> { &_bpmLabel, &_tapButton, &_halfBpmButton, &_doubleBpmButton })
        addAndMakeVisible (c);
    refreshFromEngine();
}

void DeckTempoPanel::tempoTyped (const juce::String& text)
{
    // Filters again because this method is public and can receive text that did not come through
    // the restricted editor; "12x8" becomes "128".
    const auto filtered = text.retainCharacters ("0123456789.");
    // Empty text leaves the tempo alone, but the refresh still restores the shown value.
    if (filtered.isNotEmpty())
        engine.transport().setTempo (deckIndex, filtered.getDoubleValue());   // clamped to 32..256 there
    refreshFromEngine();
}

void DeckTempoPanel::refreshFromEngine()
{
    const auto* deck = engine.deck (deckIndex);
    // Two decimals, so 128 shows "128.00". With no deck or no frames the label shows "--".
    const auto text = deck != nullptr && deck->holdsFrames() ? juce::String (deck->tempo.load(), 2) : juce::String ("--");
    // Skips the write while editing so typed text is not overwritten. dontSendNotification keeps
    // onTextChange from calling tempoTyped again.
    if (! _bpmLabel.isBeingEdited() && _bpmLabel.getText() != text)
        _bpmLabel.setText (text, juce::dontSendNotification);
}

void DeckTempoPanel::resized()
{
    auto r = contentArea();
    // Three equal rows: the tempo text, the tap button, and the half/double pair.
    const int h = r.getHeight() / 3;
    _bpmLabel.setBounds (r.removeFromTop (h));
    _tapButton.setBounds (r.removeFromTop (h).reduced (0, 2));
    row (r.reduced (0, 2), { &_halfBpmButton, &_doubleBpmButton });
}

} // namespace pt
