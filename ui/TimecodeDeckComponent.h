#pragma once
// One deck's timecode settings on the Timecode page: brand, input pair, GAIN, RUMBLE,
// LEAD IN, "Learn", "Invert Phase" and the calibration scope. Every control writes the
// deck's setting the moment it changes (under the engine lock: the audio thread reads
// them each block). Message thread only.

#include "ui/PTImageRotarySlider.h"
#include "ui/TimecodeCalibrationScope.h"

#include <juce_gui_basics/juce_gui_basics.h>

namespace pt
{

class TimecodeDeckComponent final : public juce::Component
{
public:
    static constexpr double kGainDefaultDb = 0.0;
    static constexpr double kRumbleDefaultDb = -32.0;
    static constexpr double kLeadInDefault = 2.0;

    TimecodeDeckComponent (Engine* engine, int deckIndex);

    /** Every control back to its default, through the ordinary change handlers. */
    void restoreDefaults();

    juce::ComboBox& brand() noexcept { return _brandComboBox; }
    juce::ComboBox& inputPair() noexcept { return _inputComboBox; }
    juce::Slider& gain() noexcept { return _gainSlider; }
    juce::Slider& rumble() noexcept { return _rumbleSlider; }
    juce::Slider& leadIn() noexcept { return _leadInSlider; }
    juce::TextButton& learn() noexcept { return _learnButton; }
    juce::ToggleButton& invertPhase() noexcept { return _invertPhaseToggle; }
    TimecodeCalibrationScope& scope() noexcept { return _scope; }
    const juce::Label& note() const noexcept { return noteLabel; }

    void resized() override;
    void paint (juce::Graphics&) override;

private:
    void showWhetherLeadInApplies();

    template <typename Write>
    void write (Write&& w)
    {
        if (engine == nullptr || deckIndex < 0 || deckIndex >= LiveSettings::kNumDecks)
            return;
        const juce::ScopedLock sl (engine->lock());
        w (engine->live().decks[size_t (deckIndex)]);
    }

    Engine* const engine;
    const int deckIndex;
    juce::Label brandLabel { {}, "Timecode:" };
    juce::ComboBox _brandComboBox { "_brandComboBox" };
    juce::Label inputLabel { {}, "Input:" };
    juce::ComboBox _inputComboBox { "_inputComboBox" };
    juce::Label gainLabel { {}, "GAIN" }, rumbleLabel { {}, "RUMBLE" }, leadInLabel { {}, "LEAD IN" };
    PTImageRotarySlider _gainSlider { "_gainSlider" };
    PTImageRotarySlider _rumbleSlider { "_rumbleSlider" };
    PTImageRotarySlider _leadInSlider { "_leadInSlider" };
    juce::TextButton _learnButton { "Learn" };
    juce::ToggleButton _invertPhaseToggle { "Invert Phase" };
    juce::Label noteLabel;
    TimecodeCalibrationScope _scope;
};

} // namespace pt
