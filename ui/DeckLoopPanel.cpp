/*
 * Builds the loop panel: two combo boxes choose move and loop length from eleven sizes, buttons
 * move, halve or double, and momentary loop and leap buttons sit at the bottom. Size choices go
 * straight to the engine's transport as a zero-based index, while the buttons go through send with
 * command indices. Loop and leap follow press and release through hold, which remembers in
 * pressStartedLoop whether the press began a loop. refreshFromEngine mirrors the deck's size
 * indices and loop state back into the controls.
 */
#include "ui/DeckLoopPanel.h"

#include "ui/PTLookAndFeel.h"

namespace pt
{

const juce::StringArray& DeckLoopPanel::sizeNames()
{
    // The function-local static is built on the first call and returned by reference after that;
    // entry i appears as item id i + 1 in both boxes.
    static const juce::StringArray names { "1/32", "1/16", "1/8", "1/4", "1/2", "1", "2", "4", "8", "16", "32" };
    return names;
}

DeckLoopPanel::DeckLoopPanel (Engine& e, int index) : UtilityPanel (e, index, "DeckLoopPanel", "Loop")
{
    // Item ids start at 1 because a combo box uses id 0 for no selection, so id 1 is "1/32" and
    // the handlers below subtract 1.
    moveBox.addItemList (sizeNames(), 1);
    loopBox.addItemList (sizeNames(), 1);
    moveBox.setTooltip ("Use to change the jump/move length.");
    loopBox.setTooltip ("Use to change the loop/leap length.");
    _moveLeftButton.setTooltip ("Jump or moves loop backwards the current selected move length.");
    _moveRightButton.setTooltip ("Jump or moves loop forwards the current selected move length.");
    _halfButton.setTooltip ("Decrement the loop/leap length (halves the current length).");
    _doubleButton.setTooltip ("Increment the loop/leap length (doubles the current length).");
    _loopButton.setTooltip ("Loops a section of the song when clicked. On release, the song will continue playing from the end of the loop.");
    _leapButton.setTooltip ("Loops a section of the song when clicked. On release, the song will resume from the point it would have "
                            "reached if looping had not occurred. Keep an eye on the playback marker in the track overview window "
                            "and you will notice the leap position is shown as a dashed line moving forward while the LEAP loop plays.");
    _loopButton.setLitColour (juce::Colour (PTLookAndFeel::kPlayGreen));
    _leapButton.setLitColour (juce::Colour (PTLookAndFeel::kAmber));

    // Turns the id back into an index: selecting "1" (id 6) passes index 5.
    moveBox.onChange = [this] { engine.transport().loopMoveSize (deckIndex, moveBox.getSelectedId() - 1); };
    loopBox.onChange = [this] { engine.transport().loopSize (deckIndex, loopBox.getSelectedId() - 1); };
    _moveLeftButton.onClick = [this] { send (CommandIndex::LoopMoveBackward, 1.0f); };
    _moveRightButton.onClick = [this] { send (CommandIndex::LoopMoveForward, 1.0f); };
    _halfButton.onClick = [this] { send (CommandIndex::LoopHalf, 1.0f); refreshFromEngine(); };
    _doubleButton.onClick = [this] { send (CommandIndex::LoopDouble, 1.0f); refreshFromEngine(); };
    // These buttons report both press and release, so one handler serves down and up.
    _loopButton.onPressChange = [this] (bool down) { hold (down, false); };
    _leapButton.onPressChange = [this] (bool down) { hold (down, true); };

    for (auto* c : std::initializer_list<juce::Component*> { &moveBox, &loopBox, &_moveLeftButton, &_moveRightButton,
                                                             &_halfButton, &_doubleButton, &_loopButton, &_leapButton })
        addAndMakeVisible (c);
    refreshFromEngine();
}

void DeckLoopPanel::hold (bool down, bool asLeap)
{
    // The command toggles: a press starts a loop (or ends one started elsewhere), and the
    // release ends the loop that this press started.
    const auto* deck = engine.deck (deckIndex);
    if (deck == nullptr)
        return;
    if (down)
    {
        send (asLeap ? CommandIndex::Leap : CommandIndex::Loop, 1.0f);
        // The mode is read right after sending. If the press toggled off a loop started elsewhere,
        // the mode is 0 and the release sends nothing.
        pressStartedLoop = deck->loopMode.load() != 0;
    }
    else if (pressStartedLoop)
    {
        pressStartedLoop = false;
        // Sends again only if a loop is still running; if it has already ended, another toggle
        // would start a new loop.
        if (deck->loopMode.load() != 0)
            send (asLeap ? CommandIndex::Leap : CommandIndex::Loop, 1.0f);
    }
    refreshFromEngine();
}

void DeckLoopPanel::refreshFromEngine()
{
    const auto* deck = engine.deck (deckIndex);
    if (deck == nullptr)
        return;
    // Stored indices are zero-based and menu ids one-based: index 3 selects id 4, "1/4".
    show (moveBox, deck->moveLengthIndex.load() + 1);
    show (loopBox, deck->loopLengthIndex.load() + 1);
    const bool looping = deck->loopMode.load() != 0;
    // The leap flag decides which of the two buttons lights; with no loop, both stay dark.
    show (_loopButton, looping && deck->leap.load() == 0);
    show (_leapButton, looping && deck->leap.load() != 0);
}

void DeckLoopPanel::resized()
{
    // Each size choice sits above the pair of buttons it belongs to, wide enough for "1/32".
    auto r = contentArea();
    // The row height is a sixth of the area, at most 34 px. Four rows and two 4 px gaps come off
    // the top, and the loop and leap row takes whatever is left.
    const int h = std::min (34, r.getHeight() / 6);
    moveBox.setBounds (r.removeFromTop (h).reduced (0, 2));
    row (r.removeFromTop (h).reduced (0, 2), { &_moveLeftButton, &_moveRightButton });
    r.removeFromTop (4);
    loopBox.setBounds (r.removeFromTop (h).reduced (0, 2));
    row (r.removeFromTop (h).reduced (0, 2), { &_halfButton, &_doubleButton });
    r.removeFromTop (4);
    row (r.reduced (0, 2), { &_loopButton, &_leapButton });
}

} // namespace pt
