#pragma once
// The "Tempo" utility panel: the track tempo, typed in (32..256), tapped, halved or
// doubled. Message thread only.

#include "ui/PTImageButton.h"
#include "ui/UtilityPanel.h"

namespace pt
{

class DeckTempoPanel final : public UtilityPanel
{
public:
    DeckTempoPanel (Engine& engine, int deckIndex);

    void refreshFromEngine() override;
    void resized() override;

    juce::Label& bpmLabel() noexcept { return _bpmLabel; }
    /** What typing a tempo into the field does. */
    void tempoTyped (const juce::String& text);
    PTImageButton& tapButton() noexcept { return _tapButton; }
    PTImageButton& halfButton() noexcept { return _halfBpmButton; }
    PTImageButton& doubleButton() noexcept { return _doubleBpmButton; }

private:
    juce::Label _bpmLabel { "_bpmLabel", "--" };
    PTImageButton _tapButton { "_tapButton", "TAP" };
    PTImageButton _halfBpmButton { "_halfBpmButton", "/2" }, _doubleBpmButton { "_doubleBpmButton", "x2" };
};

} // namespace pt
