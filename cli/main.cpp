// platterama: the engine without a host.
//
//   platterama --version
//   platterama commands
//   platterama presets
//   platterama info FILE
//   platterama analyze FILE... [--beats-csv OUT.csv] [--bpm-csv OUT.csv]
//   platterama library import|list|analyze|playlist ...   (see cli/LibraryCommand.cpp)
//   platterama automix --list automix|"PLAYLIST NAME" --out MIX.wav [--crossfade S] ...
//   platterama render --seconds N --out FILE.wav [--track FILE] [--set NAME=VALUE ...]
//                     [--at SECONDS NAME=VALUE ...] [--midi FILE.mid [--mapping MAPPING.xml]]
//                     [--script FILE.c [--midi-out OUT.mid]] [--save-settings] [--input FILE.wav]
//   platterama timecode-cd OUT.wav [--seconds N]
//   platterama midi ports
//   platterama midi export MAPPING.xml OUT.c
//   platterama midi detect [--port NAME ...] [--yes] [--save-settings]
//   platterama midi controllers
//   platterama script check FILE.c

#include "cli/AnalyzeCommand.h"
#include "cli/AutomixCommand.h"
#include "cli/CommandLookup.h"
#include "cli/ControllerCommand.h"
#include "cli/ConsolePrompt.h"
#include "cli/InfoCommand.h"
#include "cli/MidiCommand.h"
#include "cli/LibraryCommand.h"
#include "cli/PresetsCommand.h"
#include "cli/ScriptCommand.h"
#include "cli/OfflineRenderer.h"
#include "cli/SlotOption.h"
#include "cli/TimecodeCdCommand.h"
#include "cli/PluginsCommand.h"
#include "deck/Deck.h"
#include "engine/CommandTable.h"
#include "engine/ControllerSupport.h"
#include "engine/DeckLoader.h"
#include "engine/Engine.h"
#include "engine/ScriptHeader.h"
#include "engine/LibraryBrowserCommands.h"
#include "midi/VirtualMidiPortSystem.h"

#include <juce_core/juce_core.h>

#include <cmath>
#include <cstdlib>
#include <iostream>
#include <mutex>
#include <optional>
#include <string>

namespace
{
    // Printed in full after every usage error through fail, and on its own by help, so it has to
    // list every option that render and the other commands accept.
    constexpr const char* kUsage =
        "usage: platterama --version\n"
        "       platterama commands\n"
        "       platterama presets\n"
        "       platterama info FILE\n"
        "       platterama analyze FILE... [--beats-csv OUT.csv] [--bpm-csv OUT.csv] [--keys-csv OUT.csv] [-j N]\n"
        "       platterama library import|list|analyze|playlist ...   (platterama library help)\n"
        "       platterama automix --list automix|\"PLAYLIST NAME\" --out MIX.wav [--crossfade S]\n"
        "                          [--dj-style 0|1] [--bass-swap 0|1] [--max-minutes M]\n"
        "       platterama render --seconds N --out FILE.wav [--track FILE]\n"
        "                         [--set NAME_OR_INDEX=VALUE ...] [--at SECONDS NAME_OR_INDEX=VALUE ...]\n"
        "                         [--midi FILE.mid [--mapping MAPPING.xml] [--controller N]]\n"
        "                         [--script FILE.c [--midi-out OUT.mid]] [--save-settings]\n"
        "                         [--slot NAME_OR_FILE.so [--slot-param1 N] [--slot-param2 M]]\n"
        "                         [--input FILE.wav]\n"
        "       platterama timecode-cd OUT.wav [--seconds N]\n"
        "       platterama plugins scan [--no-skip] [FOLDER...] | plugins list\n"
        "       platterama midi ports\n"
        "       platterama midi export MAPPING.xml OUT.c\n"
        "       platterama midi detect [--port NAME ...] [--yes] [--save-settings] | midi controllers\n"
        "       platterama script check FILE.c\n"
        "  Commands are given by index, script constant or display name; --set applies\n"
        "  them in order before the render (after the track has loaded), --at at that time.\n"
        "  N is a number of seconds above 0 and at most 14400 (4 hours).\n"
        "  --midi feeds the file's channel messages to the MIDI mapping at their times\n"
        "  (the data folder's default mapping, or MAPPING.xml), then to built-in\n"
        "  controller profile N (0..49, platterama midi controllers lists them).\n"
        "  --script runs a MIDI script during the render: OnStart first, OnTimerCallback\n"
        "  every 50 ms of render time, OnMidiMessageReceived for the --midi messages (which\n"
        "  then reach the mapping only when --mapping is given), OnStop at the end; what it\n"
        "  sends is written to --midi-out.\n"
        "  script check builds a script and prints the compiler's messages.\n"
        "  The plug-in's settings file is left as it is unless --save-settings is given.\n"
        "  --input plays an audio file into the plug-in's input pair (the deck's timecode input).\n"
        "  timecode-cd writes the timecode control CD (26.6 min, or --seconds N).\n"
        "  --slot runs a VST plug-in (a known plug-in's name or uid, a .so file, or\n"
        "  FILE.so:NAME_OR_UID for one plug-in of a shell library) in deck A's slot,\n"
        "  on and fully wet; VST Param 1 and 2 then drive its parameters N and M.\n";

    // Four hours of 24-bit stereo at 44.1 kHz is 3.8 GB, just inside what a WAV file
    // can address.
    constexpr double kMaxRenderSeconds = 4 * 60 * 60;

    // Ten minutes (600000 ms) for deck 0's loader to go idle, used after --track and after each
    // --set.
    constexpr int kLoadTimeoutMs = 10 * 60 * 1000;

    // Every usage error goes through here: the message, then the whole usage text, then exit code
    // 2, which keeps usage errors apart from the 1 used for run-time failures.
    int fail (const juce::String& message)
    {
        std::cerr << "platterama: " << message << "\n" << kUsage;
        return 2;
    }

    /** A plain decimal number, all of the text, finite; nothing otherwise. */
    std::optional<double> parseSeconds (const juce::String& text)
    {
        const std::string s = text.trim().toStdString();
        // The character filter turns away text such as "inf", "nan" or "0x10" that strtod would
        // otherwise accept.
        if (s.empty() || s.find_first_not_of ("0123456789.+-eE") != std::string::npos)
            return std::nullopt;
        char* end = nullptr;
        const double value = std::strtod (s.c_str(), &end);
        // end must reach the end of the string, so "1.5.2" or "3-" fail instead of parsing a
        // prefix; "1e400" overflows to infinity and is refused by isfinite.
        if (end != s.c_str() + s.size() || ! std::isfinite (value))
            return std::nullopt;
        return value;
    }

    // Relative paths are taken from the working directory; getChildFile keeps an absolute path as
    // it is.
    juce::File fileArgument (const juce::String& text)
    {
        return juce::File::getCurrentWorkingDirectory().getChildFile (text);
    }

    // One tab-separated line per command: index, display name, script constant and kind, the names
    // that --set and --at accept.
    int listCommands()
    {
        for (const auto& c : pt::CommandTable::all())
            std::cout << c.index << "\t" << c.name << "\t" << c.constant << "\t" << pt::kindName (c.kind) << "\n";
        return 0;
    }

    /** Keeps the deck messages, so that a load error can be told on the console. */
    struct NoticeCollector : pt::EngineListener
    {
        // Only the newest text is kept, whatever the deck number; the lock pairs with the read in
        // lastNotice.
        void engineNotice (int, const juce::String& text) override
        {
            std::lock_guard<std::mutex> g (lock);
            last = text;
        }

        juce::String lastNotice()
        {
            std::lock_guard<std::mutex> g (lock);
            return last;
        }

        std::mutex lock;
        juce::String last;
    };

    // Returns 0 or 1, never the usage code 2. Three stages must pass: the engine accepts the
    // request, deck 0's loader goes idle within kLoadTimeoutMs, and the deck then reports
    // something loaded. The last stage prints the collected notice when there is one.
    int loadTrack (pt::Engine& engine, const juce::File& track, NoticeCollector& notices)
    {
        if (engine.loadTrack (0, track) != pt::Engine::LoadOutcome::Started)
        {
            std::cerr << "platterama: cannot load " << track.getFullPathName()
                      << ": missing, or not one of " << pt::DeckLoader::kSupportedPattern << "\n";
            return 1;
        }

        auto* loader = engine.loader (0);
        // The load is only started by the call above; this blocks until the loader is idle or the
        // timeout passes, and a missing loader counts as not finished.
        if (loader == nullptr || ! loader->waitUntilIdle (kLoadTimeoutMs))
        {
            std::cerr << "platterama: loading " << track.getFullPathName() << " did not finish\n";
            return 1;
        }

        const auto* deck = engine.deck (0);
        if (deck == nullptr || deck->loaded.load() == 0)
        {
            const auto message = notices.lastNotice();
            // Falls back to a fixed text when no notice arrived; any '|' in the notice is printed
            // as a space.
            std::cerr << "platterama: " << (message.isNotEmpty() ? message.replace ("|", " ") : juce::String ("load failed")) << "\n";
            return 1;
        }

        std::cout << "loaded " << track.getFileName() << ": " << deck->frames() << " frames at "
                  << deck->fileSampleRate.load() << " Hz, " << juce::String (deck->tempo.load(), 2) << " BPM\n";
        return 0;
    }

    // Parses every option, then checks the combinations, then builds the engine, loads the track
    // and slot, applies --set, starts the script, renders, and writes the script's MIDI. Usage
    // errors return 2 and failures while running return 1.
    int render (const juce::StringArray& args)
    {
        pt::OfflineRenderer::Settings settings;
        settings.seconds = 0.0; // required on the command line
        bool secondsGiven = false, saveSettings = false;
        int controller = -1;   // the settings' own profile unless given
        juce::File out, track, midiFile, mappingFile, scriptFile, midiOutFile;
        std::vector<pt::cli::CommandAssignment> sets;
        pt::cli::SlotChoice slot;

        for (int i = 0; i < args.size(); ++i)
        {
            const auto& a = args[i];
            // Checked by each option that takes a value; an option given without its value falls
            // to the final else as an unexpected argument.
            const bool hasValue = i + 1 < args.size();

            if (a == "--seconds" && hasValue)
            {
                const auto text = args[++i];
                const auto seconds = parseSeconds (text);
                // The negated comparison also catches NaN; "0" and "14401" fail, while "14400"
                // passes.
                if (! seconds || ! (*seconds > 0.0) || *seconds > kMaxRenderSeconds)
                    return fail ("--seconds needs a number above 0 and at most "
                                 + juce::String (int (kMaxRenderSeconds)) + ", not " + text);
                settings.seconds = *seconds;
                secondsGiven = true;
            }
            else if (a == "--save-settings")
            {
                saveSettings = true;
            }
            else if (a == "--out" && hasValue)
            {
                out = fileArgument (args[++i]);
            }
            else if (a == "--input" && hasValue)
            {
                settings.input = fileArgument (args[++i]);
            }
            else if (a == "--track" && hasValue)
            {
                track = fileArgument (args[++i]);
            }
            else if (a == "--midi" && hasValue)
            {
                midiFile = fileArgument (args[++i]);
            }
            else if (a == "--mapping" && hasValue)
            {
                mappingFile = fileArgument (args[++i]);
            }
            else if (a == "--controller" && hasValue)
            {
                const auto text = args[++i];
                // Digits only, so signs and empty text fail; "50" fails on the range, and anything
                // from "0" to "49" is accepted.
                if (! text.containsOnly ("0123456789") || text.isEmpty() || text.getIntValue() > 49)
                    return fail ("--controller needs a profile number 0..49, not " + text);
                controller = text.getIntValue();
            }
            else if (a == "--script" && hasValue)
            {
                scriptFile = fileArgument (args[++i]);
            }
            else if (a == "--midi-out" && hasValue)
            {
                midiOutFile = fileArgument (args[++i]);
            }
            else if (a == "--slot" && hasValue)
            {
                // Kept as typed rather than made a File, because loadSlot resolves paths itself
                // and may treat the text as a known plug-in's name.
                slot.nameOrFile = args[++i];
            }
            else if ((a == "--slot-param1" || a == "--slot-param2") && hasValue)
            {
                const auto text = args[++i];
                // No upper bound here; loadSlot checks N and M against the loaded plug-in's
                // parameter count.
                if (! text.containsOnly ("0123456789") || text.isEmpty())
                    return fail (a + " needs a parameter number, not " + text);
                (a == "--slot-param1" ? slot.param1 : slot.param2) = text.getIntValue();
            }
            else if (a == "--set" && hasValue)
            {
                // The assignment is resolved now, so a misspelt command stops the run before any
                // engine is built.
                const auto assignment = pt::cli::parseAssignment (args[++i]);
                if (! assignment)
                    return fail ("unknown command in --set " + args[i]);
                sets.push_back (*assignment);
            }
            else if (a == "--at" && i + 2 < args.size())
            {
                const auto time = args[++i];
                const auto assignment = pt::cli::parseAssignment (args[++i]);
                const auto seconds = parseSeconds (time);
                // The extra digit-and-dot filter keeps --at to plain decimals, so "+3" and "1e2",
                // which parseSeconds would accept, are refused.
                if (! seconds || *seconds < 0.0 || ! time.containsOnly ("0123456789."))
                    return fail ("--at needs a time in seconds, not " + time);
                if (! assignment)
                    return fail ("unknown command in --at " + args[i]);
                // Stored as time, command index and value for the renderer to apply when the
                // render reaches that time.
                settings.schedule.push_back ({ *seconds, assignment->index, assignment->value });
            }
            else
            {
                return fail ("unexpected argument " + a);
            }
        }

        if (out == juce::File())
            return fail ("render needs --out FILE.wav");
        if (! secondsGiven)
            return fail ("render needs --seconds");

        // Options that only make sense with another are refused here, before the MIDI file is read
        // or the engine is built.
        if (mappingFile != juce::File() && midiFile == juce::File())
            return fail ("--mapping goes with --midi");
        if (controller >= 0 && midiFile == juce::File())
            return fail ("--controller goes with --midi");
        if (midiOutFile != juce::File() && scriptFile == juce::File())
            return fail ("--midi-out goes with --script");
        // The MIDI file is read into settings.midi before the engine exists, so an unreadable file
        // fails early with the usage code.
        if (midiFile != juce::File())
        {
            juce::String error;
            if (! pt::cli::readMidiFile (midiFile, settings.midi, error))
                return fail (error);
        }

        pt::Engine::Options options;
        options.saveSettingsAtShutdown = saveSettings;
        options.saveMidiMappingAtShutdown = false;   // a render never changes the user's mapping
        options.useScriptSetup = false;              // nor runs or changes the user's script setup
        // An offline render never listens to the controllers plugged in now.
        pt::VirtualMidiPortSystem noPorts (false);
        // noPorts and prompt are declared before engine, so they are destroyed after it and
        // outlive every pointer the engine holds to them.
        options.midiPorts = &noPorts;
        pt::cli::ConsolePrompt prompt;   // outlives the engine that points to it
        pt::Engine engine (options);
        if (mappingFile != juce::File())
        {
            // Cleared first, so nothing from the data folder's default mapping is left beside the
            // entries of MAPPING.xml.
            engine.midiMapping().clearAll();
            if (! engine.midiMapping().load (mappingFile))
                return fail (mappingFile.getFullPathName() + " is not a readable MIDI mapping");
        }
        engine.setUserPrompt (&prompt);
        if (controller >= 0)
            engine.controllers().selectProfile (controller);
        NoticeCollector notices;
        // Registered before the track load so that loadTrack can report the load's notice. notices
        // is destroyed before engine, which is why the load, slot and script failure paths remove
        // it first.
        engine.addListener (&notices);

        if (track != juce::File())
            if (const int code = loadTrack (engine, track, notices); code != 0)
            {
                engine.removeListener (&notices);
                return code;
            }

        // With no --slot this returns true at once; a slot failure is reported as a usage error
        // with the message from loadSlot.
        if (juce::String error; ! pt::cli::loadSlot (engine, slot, error))
        {
            engine.removeListener (&notices);
            return fail (error);
        }

        // The browser's commands act on the user's library when there is one, so that
        // "Playlist Select" and "Playlist Load A" load a song as a controller would.
        std::unique_ptr<pt::SongManager> library;
        std::unique_ptr<pt::LibraryBrowser> browser;
        // The folder browser is always built from the user's music folder; the library, its
        // browser and the browser commands exist only when the default library file is present and
        // opens.
        pt::FolderBrowser folders { juce::File (engine.userMusicFolder()) };
        std::unique_ptr<pt::LibraryBrowserCommands> browserCommands;
        if (pt::SongManager::defaultFile().existsAsFile())
        {
            library = std::make_unique<pt::SongManager>();
            if (library->isOpen())
            {
                browser = std::make_unique<pt::LibraryBrowser> (*library);
                browserCommands = std::make_unique<pt::LibraryBrowserCommands> (engine, *browser, folders);
            }
        }

        // Applied in command-line order after --track and --slot, so a --set can still change the
        // slot's on or dry/wet values.
        for (const auto& s : sets)
        {
            engine.commands().set (s.index, s.value);
            // A command that started a load is waited for, as --track is.
            if (auto* loader = engine.loader (0); loader != nullptr && ! loader->waitUntilIdle (kLoadTimeoutMs))
                return fail ("a load started by --set did not finish");
        }

        // The script runs on the render's clock, on this thread, with one output that
        // records what it sends.
        pt::cli::RecordingScriptPorts scriptPorts;
        pt::cli::ConsoleScriptSink scriptSink;
        pt::MidiScriptEngine script (scriptPorts, pt::scriptHeaderText());
        if (scriptFile != juce::File())
        {
            // The sink, the engine's mapped commands and the recording output are set up before
            // start, so they are already in place when OnStart runs.
            script.messageBoxes().setSink (&scriptSink);
            script.attach (&engine.mappedCommands());
            script.enableOutput (pt::cli::RecordingScriptPorts::kOutputName, true);
            if (! script.start (scriptFile, pt::MidiScriptEngine::Threads::None))
            {
                engine.removeListener (&notices);
                std::cerr << "platterama: the script " << scriptFile.getFullPathName() << " did not start\n";
                return 1;
            }
            settings.script = &script;
            // With --mapping given, the --midi messages reach the mapping as well as the script;
            // without it they go to the script only.
            settings.midiToMapping = mappingFile != juce::File();
            // Lets the renderer move the recording ports' clock, so each sent message is stamped
            // with render time rather than wall time.
            settings.scriptClock = [&scriptPorts] (double seconds) { scriptPorts.setTime (seconds); };
        }

        // The result is held and reported only after the script is stopped and its MIDI is
        // written.
        const auto result = pt::OfflineRenderer::render (engine, settings, out);
        // browserCommands was built with a reference to the engine, so it is destroyed here while
        // the engine still exists.
        browserCommands.reset();
        engine.removeListener (&notices);
        if (scriptFile != juce::File())
        {
            // The clock is moved to the end of the render, so anything OnStop sends is stamped at
            // the final second.
            scriptPorts.setTime (settings.seconds);
            script.stop();
            script.attach (nullptr);
            // The MIDI file is written even when the render failed; a write error returns 1 before
            // the render's own error is printed.
            if (midiOutFile != juce::File() && ! scriptPorts.writeMidiFile (midiOutFile))
            {
                std::cerr << "platterama: cannot write " << midiOutFile.getFullPathName() << "\n";
                return 1;
            }
        }

        if (! result.ok)
        {
            std::cerr << "platterama: " << result.error << "\n";
            return 1;
        }

        std::cout << "rendered " << result.frames << " frames (" << settings.seconds << " s at "
                  << settings.sampleRate << " Hz), peak " << result.peak << ", to "
                  << out.getFullPathName() << "\n";
        return 0;
    }
} // namespace

// Dispatches on the first argument and passes on the rest without it. Each branch returns that
// command's exit code, and usage errors are 2.
int main (int argc, char* argv[])
{
    juce::StringArray args;
    for (int i = 1; i < argc; ++i)
        args.add (juce::String::fromUTF8 (argv[i]));

    if (args.isEmpty())
        return fail ("no command");

    const auto verb = args[0];
    args.remove (0);

    if (verb == "--version" || verb == "version")
    {
        std::cout << "platterama " << JucePlugin_VersionString << "\n";
        return 0;
    }
    if (verb == "commands")
        return listCommands();
    if (verb == "presets")
        return pt::cli::listPresets (std::cout);
    if (verb == "info")
        return args.size() == 1 ? pt::cli::printTrackInfo (fileArgument (args[0]), juce::SystemStats::getEnvironmentVariable ("PLATTERAMA_DATA_DIR", {}))
                                : fail ("info needs one FILE");
    if (verb == "render")
        return render (args);
    // `midi detect` and `midi controllers` are matched before the general midi branch, which opens
    // a JUCE port system for the other midi subcommands.
    if (verb == "midi" && ! args.isEmpty() && args[0] == "detect")
    {
        auto options = args;
        options.remove (0);
        return pt::cli::runControllerDetect (options, std::cout, std::cerr);
    }
    if (verb == "midi" && args.size() == 1 && args[0] == "controllers")
        return pt::cli::listControllers (std::cout);
    if (verb == "midi")
    {
        pt::JuceMidiPortSystem ports;
        return pt::cli::runMidi (args, ports, std::cout, std::cerr);
    }
    if (verb == "script")
        return pt::cli::runScript (args, std::cout, std::cerr);
    if (verb == "analyze")
        return pt::cli::runAnalyze (args);
    if (verb == "timecode-cd")
        return pt::cli::runTimecodeCd (args, std::cout, std::cerr);
    if (verb == "library")
        return pt::cli::runLibrary (args);
    if (verb == "automix")
        return pt::cli::runAutomix (args);
    if (verb == "plugins")
        return pt::cli::runPlugins (args, std::cout, std::cerr);
    // Help prints the usage to standard output with code 0, unlike a usage error, which goes to
    // standard error with code 2.
    if (verb == "--help" || verb == "-h" || verb == "help")
    {
        std::cout << kUsage;
        return 0;
    }

    return fail ("unknown command " + verb);
}
