#pragma once
// The "Layout" page: mixer channel order, the floating crossfader, the number of utility
// panel slots on each side of the deck, the library browser's options, tooltips and the
// language.
//
// The mixer order, the floating crossfader and the slot counts are read by the audio
// thread's neighbours while it runs, so they are written under the engine lock; each of
// them asks for a new layout only when its value really changed. Message thread only.

#include "ui/PreferencesPage.h"

namespace pt
{

class LayoutPreferencesPage final : public PreferencesPage
{
public:
    static constexpr int kFontSizeDefault = 14;

    explicit LayoutPreferencesPage (Engine* engine);

    bool hasDefaults() const override { return true; }
    void restoreDefaults() override;

    juce::ToggleButton& mixerOrder() noexcept { return orderToggle; }
    juce::ToggleButton& floatingCrossfader() noexcept { return floatingToggle; }
    juce::ComboBox& leftPanels() noexcept { return _deckNumLeftPanelsComboBox; }
    juce::ComboBox& rightPanels() noexcept { return _deckNumRightPanelsComboBox; }
    juce::ToggleButton& coverArt() noexcept { return coverToggle; }
    juce::ToggleButton& itunesLibrary() noexcept { return itunesToggle; }
    juce::ComboBox& fontSize() noexcept { return _fontSizeComboBox; }
    juce::ToggleButton& tooltips() noexcept { return tooltipsToggle; }
    juce::ComboBox& language() noexcept { return _languageComboBox; }

    void resized() override;

private:
    void writeCount (juce::ComboBox& box, bool left);

    juce::GroupComponent _layoutGroup { "_layoutGroup", "General Layout" };
    juce::GroupComponent _browserSettingsGroup { "_browserSettingsGroup", "Browser Layout" };
    juce::GroupComponent _tooltipsSettingsGroup { "_tooltipsSettingsGroup", "Tooltips" };

    juce::ToggleButton orderToggle { "Show mixer channels ordered [ABCD]. When disabled [CABD]." };
    juce::ToggleButton floatingToggle { "Show floating crossfader when mixer is hidden." };
    juce::Label leftLabel { {}, "Number of left deck utility panels:" };
    juce::ComboBox _deckNumLeftPanelsComboBox { "_deckNumLeftPanelsComboBox" };
    juce::Label rightLabel { {}, "Number of right deck utility panels:" };
    juce::ComboBox _deckNumRightPanelsComboBox { "_deckNumRightPanelsComboBox" };
    juce::ToggleButton coverToggle { "Show cover art" };
    juce::ToggleButton itunesToggle { "Show iTunes Library" };
    juce::Label fontLabel { {}, "Font size:" };
    juce::ComboBox _fontSizeComboBox { "_fontSizeComboBox" };
    juce::ToggleButton tooltipsToggle { "Show Tooltips" };
    juce::Label languageLabel { {}, "Select language:" };
    juce::ComboBox _languageComboBox { "_languageComboBox" };
};

} // namespace pt
