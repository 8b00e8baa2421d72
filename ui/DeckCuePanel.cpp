/*
 * Builds the Cue panel's eight hot cue buttons, the delete switch and the cue button, and turns
 * presses into deck commands. Each hot cue press calls refreshFromEngine right away, so its light
 * follows the stored cue without waiting for the next refresh.
 */
#include "ui/DeckCuePanel.h"

#include "ui/PTLookAndFeel.h"

namespace pt
{

DeckCuePanel::DeckCuePanel (Engine& e, int index) : UtilityPanel (e, index, "DeckCuePanel", "Cue")
{
    // Cue numbers run 1..8 as the user sees them, and the array slot is n - 1, so cue 3 lives in
    // hotCues[2].
    for (int n = 1; n <= 8; ++n)
    {
        auto& b = hotCues[std::size_t (n - 1)];
        b = std::make_unique<PTImageButton> ("_hotCue" + juce::String (n) + "Button", juce::String (n));
        b->setTooltip ("If the hot cue point is empty then it selects and stores the cue point (1 to 8) on the fly (realtime), "
                       "there is no jumping. Otherwise selects the cue point (1 to 8) and immediately jumps to it.");
        b->setLitColour (juce::Colour (PTLookAndFeel::kAccent));
        b->onClick = [this, n] { hotCuePressed (n); };
        addAndMakeVisible (*b);
    }
    _deleteButton.setTooltip ("Enable this button and press a hot cue button to delete it.");
    _deleteButton.setLitColour (juce::Colour (PTLookAndFeel::kWarning));
    // The delete switch latches. It stays lit across hot cue presses until it is clicked again,
    // and hotCuePressed never clears it.
    _deleteButton.setClickingTogglesState (true);
    _cueButton.setTooltip ("Deck stopped: Sets a cue point for this deck. Note: If you hold down the left mouse button, it works "
                           "like a stutter effect. Deck playing: Jumps to the cue point and pauses the track.");
    // Sends 1 on press and 0 on release, so the engine sees how long the button is held.
    _cueButton.onPressChange = [this] (bool down) { send (CommandIndex::CueStutter, down ? 1.0f : 0.0f); };
    addAndMakeVisible (_deleteButton);
    addAndMakeVisible (_cueButton);
    refreshFromEngine();
}

void DeckCuePanel::hotCuePressed (int number)
{
    // The command is chosen from the delete switch's state at the moment of the press. Both
    // commands are addressed by cue number and deck.
    if (_deleteButton.getToggleState())
        sendAt (CommandIndex::deleteHotCueIndex (number, deckIndex), 1.0f);
    else
        sendAt (CommandIndex::hotCueIndex (number, deckIndex), 1.0f);
    refreshFromEngine();
}

void DeckCuePanel::refreshFromEngine()
{
    const auto* deck = engine.deck (deckIndex);
    for (int n = 1; n <= 8; ++n)
        show (hotCue (n), deck != nullptr && deck->cues[std::size_t (n - 1)].load() >= 0.0);
}

void DeckCuePanel::resized()
{
    auto r = contentArea();
    // The panel is split into five equal bands: four rows of two hot cues (1-2, 3-4, 5-6, 7-8).
    // DEL and CUE get whatever height is left, including any remainder of the division.
    const int h = r.getHeight() / 5;
    for (int line = 0; line < 4; ++line)
        row (r.removeFromTop (h).reduced (0, 2), { hotCues[std::size_t (2 * line)].get(), hotCues[std::size_t (2 * line + 1)].get() });
    row (r.reduced (0, 2), { &_deleteButton, &_cueButton });
}

} // namespace pt
