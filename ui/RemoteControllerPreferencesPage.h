#pragma once
// The remote MIDI control page of the preferences: a "Remote Controller" group with the
// built-in controller profiles (grouped by maker), "Autoscan" (auto-detection), the link
// to the selected profile's page of the manual and the controller deck that drives this
// instance; an "Input" and an "Output" group with one ON/OFF switch per MIDI port of the
// system; and a "MIDI Learn" group whose button opens the learn editor. Switching a port
// opens or closes it and saves the device list. A machine without a MIDI system lists no
// ports and says so. The selection is read back on a timer, since an offer answered later
// may change it.
//
// A plain component, so that the preferences window can show it as one of its pages.
// Message thread only.

#include "engine/Engine.h"
#include "ui/MidiMappingComponent.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <memory>
#include <vector>

namespace pt
{

class RemoteControllerPreferencesPage final : public juce::Component, private juce::Timer
{
public:
    explicit RemoteControllerPreferencesPage (Engine& engine);
    ~RemoteControllerPreferencesPage() override;

    /** Re-reads the system's port lists and which ports are open. */
    void refreshPorts();

    /** The port switches, in list order. */
    const std::vector<std::unique_ptr<juce::ToggleButton>>& inputSwitches() const noexcept { return inputs; }
    const std::vector<std::unique_ptr<juce::ToggleButton>>& outputSwitches() const noexcept { return outputs; }
    /** What the groups say when they have no switch ("" when they list ports). */
    juce::String inputNotice() const { return inputEmpty.getText(); }
    juce::String outputNotice() const { return outputEmpty.getText(); }

    /** The profile list: item id = profile + 1. */
    juce::ComboBox& controllerList() noexcept { return _controllerComboBox; }
    juce::TextButton& autoscanButton() noexcept { return _autoscanButton; }
    /** A link that opens the manual's section for the profile selected when it is clicked.
        It never stores a URL: assigning a juce::URL copies an empty memory block through
        memcpy with a null pointer, which the undefined-behaviour checks stop on, and the
        page refreshes many times a second. */
    struct MoreInfoLink final : juce::HyperlinkButton
    {
        using juce::HyperlinkButton::HyperlinkButton;
        std::function<juce::URL()> target;
        void clicked() override
        {
            if (target)
                target().launchInDefaultBrowser();
        }
    };
    MoreInfoLink& moreInfoLink() noexcept { return _moreInfoLink; }
    /** Deck 1..4 of the controller: item id = deck + 1 (1..4). */
    juce::ComboBox& controllerDeckList() noexcept { return _controllerDeckComboBox; }
    /** What the page says about the selected profile's support. */
    juce::String supportNote() const { return _supportLabel.getText(); }
    /** Re-reads the selection and the controller deck. */
    void refreshController();
    /** The manual page (with the profile's anchor) the link opens. */
    juce::URL moreInfoUrl() const;

    juce::TextButton& learnEditorButton() noexcept { return openEditor; }
    /** Opens the learn editor (in its own window where there is a display). */
    void openLearnEditor();
    /** The open learn editor, or nullptr. */
    MidiMappingComponent* learnEditor() noexcept { return editor.get(); }

    void resized() override;
    void paint (juce::Graphics&) override;

    static constexpr const char* kNoInputs = "(No MIDI Inputs available)";
    static constexpr const char* kNoOutputs = "(No MIDI Output available)";
    static constexpr const char* kNoMidiSystem = "No MIDI system on this machine.";

    static constexpr const char* kMoreInfo = "Click here for more info.";

private:
    void closeLearnEditor();
    void timerCallback() override { refreshController(); }

    Engine& engine;
    juce::GroupComponent _controllerGroup { "_controllerGroup", "Remote Controller" };
    juce::Label _controllerLabel { {}, "Change selected controller" };
    juce::ComboBox _controllerComboBox { "_controllerComboBox" };
    juce::TextButton _autoscanButton { "Autoscan" };
    MoreInfoLink _moreInfoLink { kMoreInfo, juce::URL() };
    juce::Label _controllerDeckLabel { {}, "Controller deck" };
    juce::ComboBox _controllerDeckComboBox { "_controllerDeckComboBox" };
    juce::Label _supportLabel;
    juce::GroupComponent inputGroup { {}, "Input" }, outputGroup { {}, "Output" }, learnGroup { {}, "MIDI Learn" };
    juce::Label inputEmpty, outputEmpty;
    std::vector<std::unique_ptr<juce::ToggleButton>> inputs, outputs;
    juce::TextButton openEditor { "MIDI Learn Editor" };
    std::unique_ptr<MidiMappingComponent> editor;
    std::unique_ptr<juce::DocumentWindow> editorWindow;
};

} // namespace pt
