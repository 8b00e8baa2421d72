/*
 * Runs the Grid panel: an auto/manual beatgrid switch, two arrows that shift a manual grid, a
 * tempo rescan button and a downbeat button. The mode and the shifts go through
 * engine.transport(), the rescan goes to the engine, and only the downbeat is a deck command.
 * refreshFromEngine reads the deck's gridMode and analysing flags to light the buttons and enable
 * the arrows.
 */
#include "ui/DeckGridPanel.h"

#include "ui/PTLookAndFeel.h"

namespace pt
{

DeckGridPanel::DeckGridPanel (Engine& e, int index) : UtilityPanel (e, index, "DeckGridPanel", "Grid")
{
    _autoGridButton.setTooltip ("Sets the auto/manual mode for the beatgrid. If auto mode is on (default) then Platterama will set "
                                "the beat marks automatically.");
    _autoGridButton.setLitColour (juce::Colour (PTLookAndFeel::kPlayGreen));
    _gridMoveLeftButton.setTooltip ("Click repeatedly to move beatgrid to the left when beatgrid mode is manual.");
    _gridMoveRightButton.setTooltip ("Click repeatedly to move beatgrid to the right when beatgrid mode is manual.");
    _rescanButton.setTooltip (kRescanTooltip);
    _downbeatButton.setTooltip ("Sets the downbeat marker at the nearest beat to the playback marker.");

    // Auto is the analysed beat markers; manual is the constant grid that the arrows move.
    _autoGridButton.onClick = [this] {
        if (const auto* deck = engine.deck (deckIndex))
            engine.transport().setGridMode (deckIndex, deck->gridMode.load() == 0);
        refreshFromEngine();
    };
    _gridMoveLeftButton.onClick = [this] { moveGrid (-1); };
    _gridMoveRightButton.onClick = [this] { moveGrid (+1); };
    _rescanButton.onClick = [this] { engine.rescanTempo (deckIndex); };
    _downbeatButton.onClick = [this] { send (CommandIndex::Downbeat, 1.0f); };

    for (auto* c : std::initializer_list<juce::Component*> { &_autoGridButton, &_gridMoveLeftButton, &_gridMoveRightButton,
                                                             &_rescanButton, &_downbeatButton })
        addAndMakeVisible (c);
    refreshFromEngine();
}

void DeckGridPanel::moveGrid (int direction)
{
    const auto* deck = engine.deck (deckIndex);
    // Shifts happen only in manual mode. With no deck, or in auto mode, the click is dropped,
    // which backs up the disabled arrows that refresh sets.
    if (deck != nullptr && deck->gridMode.load() != 0)
        engine.transport().moveGrid (deckIndex, direction);
}

void DeckGridPanel::refreshFromEngine()
{
    const auto* deck = engine.deck (deckIndex);
    const bool manual = deck != nullptr && deck->gridMode.load() != 0;
    // The switch is lit while the grid is in auto mode.
    show (_autoGridButton, ! manual);
    _gridMoveLeftButton.setEnabled (manual);
    _gridMoveRightButton.setEnabled (manual);
    const bool analysing = deck != nullptr && deck->analysing.load() != 0;
    // The rescan button stays lit while the deck's analysis is running.
    show (_rescanButton, analysing);
}

void DeckGridPanel::resized()
{
    auto r = contentArea();
    // Four equal bands, with the downbeat button taking the last band plus the remainder. For
    // example, a height of 102 gives bands of 25, 25 and 25, and 27 for downbeat, before the
    // 2-pixel insets.
    const int h = r.getHeight() / 4;
    _autoGridButton.setBounds (r.removeFromTop (h).reduced (0, 2));
    row (r.removeFromTop (h).reduced (0, 2), { &_gridMoveLeftButton, &_gridMoveRightButton });
    _rescanButton.setBounds (r.removeFromTop (h).reduced (0, 2));
    _downbeatButton.setBounds (r.reduced (0, 2));
}

} // namespace pt
