#pragma once
// The MIDI Scripting page of the preferences: the script file (chosen with a file chooser
// that starts in script_files), the script's own input and output port switches, start
// and stop, and a log of the latest messages the script raised (log calls, compiler and
// run-time messages) with the last MIDI message it was handed.
//
// Every change (file, ports, start) writes script_setup.xml. A plain component, so that the
// preferences window can show it as one of its pages. Message thread only; a timer reads
// the script engine's state back.

#include "engine/Engine.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>
#include <vector>

namespace pt
{

class MidiScriptingPreferencesPage final : public juce::Component, private juce::Timer
{
public:
    explicit MidiScriptingPreferencesPage (Engine& engine);
    ~MidiScriptingPreferencesPage() override;

    /** Re-reads the system's port lists and which of them the script has open. */
    void refreshPorts();
    /** Re-reads the script's state and its log. */
    void refreshState();

    /** Makes `file` the script: starts it and saves the setup (what the chooser does). */
    void useScriptFile (const juce::File& file);
    /** Opens the file chooser ("Select a MIDI script file", *.c, in script_files). */
    void chooseScriptFile();

    const std::vector<std::unique_ptr<juce::ToggleButton>>& inputSwitches() const noexcept { return inputs; }
    const std::vector<std::unique_ptr<juce::ToggleButton>>& outputSwitches() const noexcept { return outputs; }
    juce::TextButton& startButton() noexcept { return start; }
    juce::TextButton& stopButton() noexcept { return stop; }
    juce::String fileText() const { return fileName.getText(); }
    juce::String statusText() const { return status.getText(); }
    juce::String logText() const { return log.getText(); }

    void resized() override;
    void paint (juce::Graphics&) override;

    static constexpr const char* kNoInputs = "(No MIDI Inputs available)";
    static constexpr const char* kNoOutputs = "(No MIDI Output available)";
    static constexpr const char* kNoFile = "(no script chosen)";

private:
    void timerCallback() override { refreshState(); }

    Engine& engine;
    juce::GroupComponent scriptGroup { {}, "Script" }, inputGroup { {}, "Input" }, outputGroup { {}, "Output" },
        logGroup { {}, "Messages" };
    juce::Label fileName, status, lastMessage, inputEmpty, outputEmpty;
    juce::TextButton choose { "Choose..." }, start { "Start" }, stop { "Stop" };
    std::vector<std::unique_ptr<juce::ToggleButton>> inputs, outputs;
    juce::TextEditor log;
    std::uint64_t shownPosted = ~std::uint64_t (0);
    std::unique_ptr<juce::FileChooser> chooser;
};

} // namespace pt
