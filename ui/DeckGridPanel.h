/*
 * Declares the grid panel's controls: five image buttons, each built with its own component name
 * and face text, plus accessors that return each button by reference. Moving the grid goes through
 * a single private method that takes a direction.
 */
#pragma once
// The "Grid" utility panel: auto/manual beat grid, moving a manual grid left and right,
// the tempo rescan and the downbeat marker. Message thread only.

#include "ui/PTImageButton.h"
#include "ui/UtilityPanel.h"

namespace pt
{

class DeckGridPanel final : public UtilityPanel
{
public:
    // Public and constexpr, so the text can be read without a panel instance.
    static constexpr const char* kRescanTooltip =
        "Press this button to re-analyze automatically the tempo of the track based in the current BPM. TIP: Use the tap tempo "
        "button to get a rough estimation of the currect tempo and then click the rescan button. Finally adjust manually the "
        "tempo cents to round the value.";

    DeckGridPanel (Engine& engine, int deckIndex);

    void refreshFromEngine() override;
    void resized() override;

    // The accessors hand out the live buttons, not copies, so callers can read or change their
    // state directly.
    PTImageButton& autoGridButton() noexcept { return _autoGridButton; }
    PTImageButton& moveLeftButton() noexcept { return _gridMoveLeftButton; }
    PTImageButton& moveRightButton() noexcept { return _gridMoveRightButton; }
    PTImageButton& rescanButton() noexcept { return _rescanButton; }
    PTImageButton& downbeatButton() noexcept { return _downbeatButton; }

private:
    void moveGrid (int direction);

    PTImageButton _autoGridButton { "_autoGridButton", "AUTO" };
    PTImageButton _gridMoveLeftButton { "_gridMoveLeftButton", "<" }, _gridMoveRightButton { "_gridMoveRightButton", ">" };
    PTImageButton _rescanButton { "_rescanButton", "RESCAN" };
    PTImageButton _downbeatButton { "_downbeatButton", "DOWNBEAT" };
};

} // namespace pt
