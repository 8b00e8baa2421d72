#pragma once
// The "ZezezEvav" utility panel: the deck's two macro knobs, each with its on switch and
// a popup button whose menu loads presets, imports and exports them and opens the knob's
// envelope editor. Message thread only.

#include "ui/PTImageButton.h"
#include "ui/PTImageRotarySlider.h"
#include "ui/UtilityPanel.h"

#include <functional>

namespace pt
{

class DeckZezezEvavPanel final : public UtilityPanel
{
public:
    DeckZezezEvavPanel (Engine& engine, int deckIndex);

    void refreshFromEngine() override;
    void resized() override;

    /** knob 1 or 2 */
    PTImageRotarySlider& knob (int k) noexcept { return k == 1 ? knob1 : knob2; }
    PTImageButton& onButton (int k) noexcept { return k == 1 ? on1 : on2; }
    PTImageButton& popupButton (int k) noexcept { return k == 1 ? _popupButton1 : _popupButton2; }

    /** Opens the menu of knob k (1, 2) at its popup button; set by the container. */
    std::function<void (int knob, juce::Component& target)> onPopup;

private:
    PTImageRotarySlider knob1 { "_keySlider" }, knob2 { "_keySlider" };
    PTImageButton on1 { "_onButton1", "ON" }, on2 { "_onButton2", "ON" };
    PTImageButton _popupButton1 { "_popupButton1", "..." }, _popupButton2 { "_popupButton2", "..." };
};

} // namespace pt
