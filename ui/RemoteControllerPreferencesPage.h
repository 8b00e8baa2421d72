#pragma once
// The remote MIDI control page of the preferences: an "Input" and an "Output" group with
// one ON/OFF switch per MIDI port of the system, and a "MIDI Learn" group whose button
// opens the learn editor. Switching a port opens or closes it and saves the device list.
// A machine without a MIDI system lists no ports and says so.
//
// A plain component, so that the preferences window can show it as one of its pages.
// Message thread only.

#include "engine/Engine.h"
#include "ui/MidiMappingComponent.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>
#include <vector>

namespace pt
{

class RemoteControllerPreferencesPage final : public juce::Component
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

private:
    void closeLearnEditor();

    Engine& engine;
    juce::GroupComponent inputGroup { {}, "Input" }, outputGroup { {}, "Output" }, learnGroup { {}, "MIDI Learn" };
    juce::Label inputEmpty, outputEmpty;
    std::vector<std::unique_ptr<juce::ToggleButton>> inputs, outputs;
    juce::TextButton openEditor { "MIDI Learn Editor" };
    std::unique_ptr<MidiMappingComponent> editor;
    std::unique_ptr<juce::DocumentWindow> editorWindow;
};

} // namespace pt
