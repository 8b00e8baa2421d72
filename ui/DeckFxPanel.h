#pragma once
// The "FX 1" to "FX 3" utility panels: one effect unit's type, its beat knob and its on
// switch. One class serves the three units. Message thread only.

#include "ui/PTImageButton.h"
#include "ui/PTImageRotarySlider.h"
#include "ui/UtilityPanel.h"

namespace pt
{

class DeckFxPanel final : public UtilityPanel
{
public:
    /** `unit` is 1..3. */
    DeckFxPanel (Engine& engine, int deckIndex, int unit);

    void refreshFromEngine() override;
    void resized() override;
    void paint (juce::Graphics&) override;

    int unitNumber() const noexcept { return unit; }
    juce::ComboBox& typeBox() noexcept { return _ghostComboBox; }
    PTImageRotarySlider& fxSlider() noexcept { return _fxSlider; }
    PTImageButton& fxButton() noexcept { return _fxButton; }

private:
    const int unit;
    juce::ComboBox _ghostComboBox { "_ghostComboBox" };
    PTImageRotarySlider _fxSlider { "_fxSlider" };
    PTImageButton _fxButton { "_fxButton", "ON" };
    juce::String beatText;
};

} // namespace pt
