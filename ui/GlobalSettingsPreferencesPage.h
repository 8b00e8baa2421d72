#pragma once
// The "Global Settings" page: engine switches (time-stretcher, load lock, spectral
// waveform, slow decoding), the BPM detector threshold and tempo range, the automix
// settings and the mixer's monitor and crossfader settings.
//
// Writes go straight into the engine: the live settings the audio thread reads, and the
// settings record that is saved. The load lock and the two crossfader flags are written
// under the engine lock. Message thread only.

#include "ui/PreferencesPage.h"

#include <memory>
#include <vector>

namespace pt
{

class GlobalSettingsPreferencesPage final : public PreferencesPage
{
public:
    static constexpr int kCrossfadeDefault = 15, kCurvatureDefault = 50;
    static constexpr int kTempoRangeDefaultIndex = 3;   // "8%"

    explicit GlobalSettingsPreferencesPage (Engine* engine);

    bool hasDefaults() const override { return true; }
    void restoreDefaults() override;

    juce::ToggleButton& timeStretcherOff() noexcept { return timeStretchToggle; }
    juce::ToggleButton& lockPlayingDeck() noexcept { return lockToggle; }
    juce::ToggleButton& spectralWaveform() noexcept { return spectralToggle; }
    juce::ToggleButton& slowDecoder() noexcept { return slowToggle; }
    juce::ComboBox& bpmThreshold() noexcept { return _bpmThresholdComboBox; }
    juce::ComboBox& tempoRange() noexcept { return _tempoRangeComboBox; }
    /** Standard, the wheel or Open Key (ids 1..3): how keys are written everywhere. */
    juce::ComboBox& keyNotation() noexcept { return keyNotationBox; }
    juce::Slider& crossfadeTime() noexcept { return _automixCrossfadeTimeSlider; }
    juce::ToggleButton& djStyleAutomix() noexcept { return djToggle; }
    juce::ToggleButton& bassCrossfade() noexcept { return bassToggle; }
    juce::ToggleButton& phoneSplit() noexcept { return splitToggle; }
    juce::ToggleButton& overdrive() noexcept { return overdriveToggle; }
    juce::ToggleButton& crossfaderReverse() noexcept { return reverseToggle; }
    juce::ToggleButton& crossfaderCurvature() noexcept { return curvatureToggle; }
    juce::Slider& curvature() noexcept { return _xfaderCurvature; }

    void resized() override;

private:
    juce::GroupComponent _globalSettingsGroup { "_globalSettingsGroup", "Global Settings" };
    juce::GroupComponent _automixSettingsGroup { "_automixSettingsGroup", "Automix Settings" };
    juce::GroupComponent _mixerSettingsGroup { "_mixerSettingsGroup", "Mixer Settings" };

    juce::ToggleButton timeStretchToggle { "Disable master tempo and key lock engine" };
    juce::ToggleButton lockToggle { "Lock playing deck. No loading while deck is playing" };
    juce::ToggleButton spectralToggle { "Show spectral color waveform (CTRL+C)" };
    juce::ToggleButton slowToggle { "Slow Decoder/Analysis mode. Enable if you have sound glitches" };
    juce::Label bpmLabel { {}, "BPM detector minimum threshold:" };
    juce::ComboBox _bpmThresholdComboBox { "_bpmThresholdComboBox" };
    juce::Label tempoLabel { {}, "Tempo range:" };
    juce::ComboBox _tempoRangeComboBox { "_tempoRangeComboBox" };
    juce::Label keyNotationLabel { {}, "Key notation:" };
    juce::ComboBox keyNotationBox { "keyNotationBox" };

    juce::Label crossfadeLabel { {}, "Crossfade Time:" };
    juce::Slider _automixCrossfadeTimeSlider { juce::Slider::LinearHorizontal, juce::Slider::TextBoxLeft };
    juce::ToggleButton djToggle { "Enable DJ Style Automix. This mode auto-beat-mix through the Playlist" };
    juce::ToggleButton bassToggle { "Enable Bass X-Fade. Blends bass of decks via the auto crossfader" };

    juce::ToggleButton splitToggle { "Enable monitor phone split" };
    juce::ToggleButton overdriveToggle { "Enable monitor overdrive" };
    juce::ToggleButton reverseToggle { "Enable crossfader reverse" };
    juce::ToggleButton curvatureToggle { "Enable crossfader curvature" };
    juce::Slider _xfaderCurvature { juce::Slider::LinearHorizontal, juce::Slider::TextBoxRight };
};

} // namespace pt
