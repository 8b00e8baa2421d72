#pragma once
// The "Gain&Filter" utility panel: the track gain knob and the filter knob (left low
// pass, right high pass), each reset by a double click. Message thread only.

#include "ui/PTImageRotarySlider.h"
#include "ui/UtilityPanel.h"

namespace pt
{

class DeckGainFilterPanel final : public UtilityPanel
{
public:
    static constexpr float kFilterCentre = 0.5f;

    DeckGainFilterPanel (Engine& engine, int deckIndex);

    void refreshFromEngine() override;
    void resized() override;

    PTImageRotarySlider& gainSlider() noexcept { return _gainSlider; }
    PTImageRotarySlider& filterSlider() noexcept { return _filterSlider; }

private:
    PTImageRotarySlider _gainSlider { "_gainSlider" }, _filterSlider { "_filterSlider" };
};

} // namespace pt
