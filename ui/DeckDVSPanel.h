#pragma once
// The "DVS" utility panel: which input pair carries this deck's timecode, the three
// tracking modes, and a small signal lamp with the speed the record gives. Message
// thread only; the mode buttons send the DVS commands, the pair is a deck setting.

#include "ui/PTImageButton.h"
#include "ui/UtilityPanel.h"

namespace pt
{

class DeckDVSPanel final : public UtilityPanel
{
public:
    DeckDVSPanel (Engine& engine, int deckIndex);

    void refreshFromEngine() override;
    void resized() override;
    void paint (juce::Graphics&) override;

    juce::ComboBox& inputBox() noexcept { return _ghostComboBox; }
    PTImageButton& absoluteButton() noexcept { return _absoluteButton; }
    PTImageButton& relativeButton() noexcept { return _relativeButton; }
    PTImageButton& internalButton() noexcept { return _internalButton; }

private:
    juce::ComboBox _ghostComboBox { "_ghostComboBox" };
    PTImageButton _absoluteButton { "_absoluteButton", "ABS" };
    PTImageButton _relativeButton { "_relativeButton", "REL" };
    PTImageButton _internalButton { "_internalButton", "INT" };
    juce::String speedText;
    bool signal = false;
};

} // namespace pt
