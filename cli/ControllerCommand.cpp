/*
 * Backs the two midi subcommands. Detect builds either the system's MIDI ports or in-process ports
 * named on the command line, gives them to an engine started without MIDI threads or script setup,
 * and prints the auto-detection log and the selected profile. The controllers listing prints one
 * tab-separated line per built-in profile with its input and LED counts.
 */
#include "cli/ControllerCommand.h"

#include "cli/ConsolePrompt.h"
#include "engine/ControllerSupport.h"
#include "engine/Engine.h"
#include "midi/ControllerProfiles.h"
#include "midi/ControllerTables.h"
#include "midi/VirtualMidiPortSystem.h"

#include <memory>
#include <ostream>

namespace pt::cli
{

int runControllerDetect (const juce::StringArray& args, std::ostream& out, std::ostream& err)
{
    juce::StringArray portNames;
    bool yes = false, saveSettings = false;
    for (int i = 0; i < args.size(); ++i)
    {
        if (args[i] == "--port" && i + 1 < args.size())
            portNames.add (args[++i]);
        else if (args[i] == "--yes")
            yes = true;
        else if (args[i] == "--save-settings")
            saveSettings = true;
        else
        {
            // Any other word, including a trailing --port, ends the command with exit code 2.
            err << "platterama: midi detect takes --port NAME, --yes and --save-settings, not " << args[i] << "\n";
            return 2;
        }
    }

    // Declared before the engine so the ports outlive it; the engine holds only the raw pointer
    // given in options.
    std::unique_ptr<MidiPortSystem> ports;
    if (portNames.isEmpty())
        ports = std::make_unique<JuceMidiPortSystem>();
    else
    {
        auto virtualPorts = std::make_unique<VirtualMidiPortSystem>();
        // Each name becomes both an input and an output port.
        for (const auto& name : portNames)
        {
            virtualPorts->addInput (name);
            virtualPorts->addOutput (name);
        }
        ports = std::move (virtualPorts);
    }

    Engine::Options options;
    options.midiPorts = ports.get();
    options.startMidiThreads = false;
    options.useScriptSetup = false;
    // Settings, including the chosen profile, are saved at shutdown only with --save-settings; the
    // MIDI mapping never is.
    options.saveSettingsAtShutdown = saveSettings;
    options.saveMidiMappingAtShutdown = false;
    ConsolePrompt prompt;   // outlives the engine that points to it
    Engine engine (options);
    engine.setUserPrompt (&prompt);
    engine.setNoQuestions (yes);

    // The flag is true only for the system's ports.
    out << engine.controllers().autoDetect (portNames.isEmpty()) << std::flush;
    const int selected = engine.controllers().selectedProfile();
    out << "selected controller: " << selected << " " << ControllerProfiles::name (selected) << "\n";
    return 0;
}

int listControllers (std::ostream& out)
{
    for (int p = 0; p < ControllerProfiles::kNumProfiles; ++p)
    {
        const auto& info = ControllerProfiles::info (p);
        const auto tables = controllerTables (p);
        // A profile without a maker prints "-", which keeps the tab-separated columns in place.
        out << p << "\t" << info.name << "\t" << (info.maker[0] != 0 ? info.maker : "-") << "\t"
            << tables.numInputs << " inputs, " << tables.numLeds << " LEDs";
        if (info.unreachableNote != nullptr)
            out << "\t(" << info.unreachableNote << ")";
        out << "\n";
    }
    return 0;
}

} // namespace pt::cli
