#pragma once
// The "VST" utility panel: which known plug-in the deck's slot holds (a menu), the slot's
// dry/wet, on and insert/send switches, the two parameter knobs with the names of the
// plug-in parameters they drive (each chosen from a menu), and a button that opens the
// plug-in's own editor in a window.
//
// Message thread only. Loading a plug-in happens here, on the message thread, off the
// audio thread; the slot hands it to the audio thread itself.

#include "plugins/KnownPluginsFile.h"
#include "ui/UtilityPanel.h"

#include <array>
#include <memory>

namespace pt
{

class DeckVstPanel final : public UtilityPanel
{
public:
    DeckVstPanel (Engine& engine, int deckIndex);
    ~DeckVstPanel() override;

    void refreshFromEngine() override;
    void resized() override;

    /** Re-reads the known-plugins list (after a scan). */
    void reloadKnownPlugins();
    /** Puts menu entry `index` (0: empty slot) into the slot; false when loading fails. */
    bool choosePlugin (int index);
    void chooseParameter (int knob, int parameterIndex);
    void openEditor();
    bool isEditorOpen() const noexcept { return editorWindow != nullptr; }

    juce::ComboBox& pluginBox() noexcept { return plugins; }
    juce::ComboBox& parameterBox (int knob) noexcept { return paramBoxes[size_t (knob)]; }
    juce::Slider& dryWetSlider() noexcept { return dryWet; }
    juce::Slider& parameterKnob (int knob) noexcept { return paramKnobs[size_t (knob)]; }
    juce::ToggleButton& onButton() noexcept { return on; }
    juce::ToggleButton& sendButton() noexcept { return sendSwitch; }
    juce::TextButton& editorButton() noexcept { return editor; }
    const KnownPlugins& menuPlugins() const noexcept { return known; }

private:
    void fillParameterBoxes();
    void closeEditor();

    KnownPlugins known;   // the loadable ones, in menu order
    juce::ComboBox plugins { "vstPlugin" };
    juce::Slider dryWet { "vstDryWet" };
    juce::ToggleButton on { "ON" };
    juce::ToggleButton sendSwitch { "SEND" };
    std::array<juce::Slider, 2> paramKnobs;
    std::array<juce::ComboBox, 2> paramBoxes;
    juce::TextButton editor { "EDIT" };
    std::unique_ptr<juce::DocumentWindow> editorWindow;
};

} // namespace pt
