#pragma once
// The "Key" utility panel: the key lock switch and the key knob (+/- 12 semitones,
// active with key lock, reset by a double click). Message thread only.

#include "ui/PTImageButton.h"
#include "ui/PTImageRotarySlider.h"
#include "ui/UtilityPanel.h"

namespace pt
{

class DeckKeyPanel final : public UtilityPanel
{
public:
    DeckKeyPanel (Engine& engine, int deckIndex);

    void refreshFromEngine() override;
    void resized() override;
    void paint (juce::Graphics&) override;

    PTImageButton& keyLockButton() noexcept { return _keyLockButton; }
    PTImageRotarySlider& keySlider() noexcept { return _keySlider; }

private:
    PTImageButton _keyLockButton { "_keyLockButton", "KEY LOCK" };
    PTImageRotarySlider _keySlider { "_keySlider" };
    juce::String semitones;
};

} // namespace pt
