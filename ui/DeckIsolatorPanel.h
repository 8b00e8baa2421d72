#pragma once
// The "Mix&Isolator" utility panel: the effects' dry/wet knob and the three band switches
// that choose which frequency bands the effects act on. Message thread only.

#include "ui/PTImageButton.h"
#include "ui/PTImageRotarySlider.h"
#include "ui/UtilityPanel.h"

namespace pt
{

class DeckIsolatorPanel final : public UtilityPanel
{
public:
    DeckIsolatorPanel (Engine& engine, int deckIndex);

    void refreshFromEngine() override;
    void resized() override;

    PTImageRotarySlider& dryWetSlider() noexcept { return _dryWetSlider; }
    PTImageButton& lowButton() noexcept { return _lowButton; }
    PTImageButton& midButton() noexcept { return _midButton; }
    PTImageButton& highButton() noexcept { return _highButton; }

private:
    PTImageRotarySlider _dryWetSlider { "_dryWetSlider" };
    PTImageButton _lowButton { "_lowButton", "LO" }, _midButton { "_midButton", "MID" }, _highButton { "_highButton", "HI" };
};

} // namespace pt
