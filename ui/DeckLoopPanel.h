#pragma once
// The "Loop" utility panel: move length and loop length choices, move backward and
// forward, halve and double the loop, and the momentary loop and leap buttons (held: the
// section loops; released: the deck continues from the loop's end, or for a leap from
// where it would have been). Message thread only.

#include "ui/PTImageButton.h"
#include "ui/UtilityPanel.h"

namespace pt
{

class DeckLoopPanel final : public UtilityPanel
{
public:
    DeckLoopPanel (Engine& engine, int deckIndex);

    void refreshFromEngine() override;
    void resized() override;

    juce::ComboBox& moveLength() noexcept { return moveBox; }
    juce::ComboBox& loopLength() noexcept { return loopBox; }
    PTImageButton& loopButton() noexcept { return _loopButton; }
    PTImageButton& leapButton() noexcept { return _leapButton; }

    /** The menu texts of the sizes, index 0..10: "1/32" .. "32" beats. */
    static const juce::StringArray& sizeNames();

private:
    void hold (bool down, bool asLeap);

    juce::ComboBox moveBox { "_ghostComboBox" }, loopBox { "_ghostComboBox" };
    PTImageButton _moveLeftButton { "_moveLeftButton", "<" }, _moveRightButton { "_moveRightButton", ">" };
    PTImageButton _halfButton { "_halfButton", "1/2" }, _doubleButton { "_doubleButton", "x2" };
    PTImageButton _loopButton { "_loopButton", "LOOP" }, _leapButton { "_leapButton", "LEAP" };
    bool pressStartedLoop = false;
};

} // namespace pt
