#pragma once
// The "Key" utility panel: the key lock switch and the key knob (+/- 12 semitones,
// active with key lock, reset by a double click), the track's key in the DJ's notation and
// the key the shift turns it into. Message thread only.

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
    /** The key line as shown: the track's key, " > " the shifted key while it differs. */
    const juce::String& keyLine() const noexcept { return keyText; }

private:
    PTImageButton _keyLockButton { "_keyLockButton", "KEY LOCK" };
    PTImageRotarySlider _keySlider { "_keySlider" };
    juce::String semitones;
    juce::String keyText;   // "A minor", or "A minor > B minor" under a key shift
};

} // namespace pt
