/*
 * Runs the analyze subcommand. It reads the options and file paths, starts an engine without MIDI
 * threads, hands the paths to its batch analysis and waits until the workers are idle. Each
 * finished file reaches a result observer that stores it in a map keyed by path. After the wait
 * the observer is removed, and the map is read in command-line order to print one line per file
 * and to build three CSV texts, each written only where an option asked for it. Exit codes are 2
 * for a bad command line, 1 for a missing decoder, a timeout or any file without a result, and 0
 * otherwise.
 */
#include "cli/AnalyzeCommand.h"

#include "cli/ConsolePrompt.h"
#include "common/MusicalKey.h"

#include "engine/Engine.h"
#include "engine/EngineBatchAnalysis.h"

#include <iostream>
#include <map>
#include <mutex>

namespace pt::cli
{

namespace
{
// One hour, for the whole batch rather than per file; when it runs out no CSV is written and the
// exit code is 1.
constexpr int kTimeoutMs = 60 * 60 * 1000;

// Exit code 2 marks a command-line mistake, kept apart from 1 for a failed analysis.
int usage (const juce::String& message)
{
    std::cerr << "platterama: " << message << "\n"
              << "usage: platterama analyze FILE... [--beats-csv OUT.csv] [--bpm-csv OUT.csv] [--keys-csv OUT.csv] [-j N]\n";
    return 2;
}
}

int runAnalyze (const juce::StringArray& args)
{
    juce::File beatsCsv, bpmCsv, keysCsv;
    juce::StringArray paths;
    int workers = 0;   // one per core
    // Paths are resolved against the working directory; a CSV option with no word after it falls
    // through to the "--" branch and is reported as unexpected.
    for (int i = 0; i < args.size(); ++i)
    {
        const auto& a = args[i];
        if (a.startsWith ("-j"))
        {
            // Accepts both "-j4" and "-j 4"; a trailing "-j" gives an empty number, and "-j0" or
            // "-jx" fail the checks below.
            const auto number = a != "-j" ? a.substring (2) : i + 1 < args.size() ? args[++i] : juce::String();
            if (number.isEmpty() || ! number.containsOnly ("0123456789") || number.getIntValue() < 1)
                return usage ("-j takes a number of workers, 1 or more, not " + number);
            workers = number.getIntValue();
        }
        else if ((a == "--beats-csv" || a == "--bpm-csv" || a == "--keys-csv") && i + 1 < args.size())
            (a == "--beats-csv" ? beatsCsv : a == "--bpm-csv" ? bpmCsv : keysCsv)
                = juce::File::getCurrentWorkingDirectory().getChildFile (args[++i]);
        else if (a.startsWith ("--"))
            return usage ("unexpected argument " + a);
        else
            paths.add (juce::File::getCurrentWorkingDirectory().getChildFile (a).getFullPathName());
    }
    if (paths.isEmpty())
        return usage ("analyze needs at least one FILE");

    Engine::Options options;
    options.startMidiThreads = false;
    options.saveSettingsAtShutdown = false;   // analysis changes no setting
    ConsolePrompt prompt;   // outlives the engine that points to it
    Engine engine (options);
    engine.setUserPrompt (&prompt);
    auto* batch = engine.batchAnalysis();
    if (batch == nullptr)
        return usage ("no batch analysis");
    if (! batch->worker().decoderAvailable())
    {
        std::cerr << "platterama: the decoder library was not found\n";
        return 1;
    }

    std::mutex lock;
    std::map<juce::String, BatchAnalysisThread::FileResult> results;
    // Results are keyed by full path name, the same form given to start, so the lookup below finds
    // a file only under that name. The mutex guards the map against concurrent observer calls, and
    // a second result for a path replaces the first.
    batch->setResultObserver ([&] (const BatchAnalysisThread::FileResult& r)
    {
        std::lock_guard<std::mutex> g (lock);
        results[r.path] = r;
    });
    // Offline there is no audio thread to leave time to.
    batch->worker().setYieldMilliseconds (0);
    batch->worker().setWorkerCount (workers);
    batch->start (paths);
    juce::Thread::sleep (1);
    const bool finished = batch->worker().waitUntilIdle (kTimeoutMs);
    // Cleared before the map is read, so no later call can touch the map or the locals the lambda
    // captures by reference.
    batch->setResultObserver ({});
    if (! finished)
    {
        std::cerr << "platterama: analysis did not finish\n";
        return 1;
    }

    juce::String beatsText ("file,time,downbeat\n"), bpmText ("file,bpm\n"), keysText ("file,key\n");
    int failures = 0;
    for (const auto& path : paths)
    {
        const auto name = juce::File (path).getFileName();
        const auto found = results.find (path);
        if (found == results.end())
        {
            std::cout << name << ": no result (not decodable, or no stereo or mono audio)\n";
            ++failures;
            continue;
        }
        const auto& r = found->second;
        const auto key = musicalkey::toText (r.key.key);
        std::cout << name << ": " << juce::String (r.bpm, 2) << " BPM, key " << (key.empty() ? "unknown" : key) << ", "
                  << r.beats.count() << " beats, downbeat "
                  << r.downbeatIndex << " (" << r.beatsPerBar << " a bar), autogain "
                  << juce::String (r.autogain, 3) << " (ReplayGain " << juce::String (r.gainDb, 2) << " dB)\n";

        bpmText << name << "," << juce::String (r.bpm, 2) << "\n";
        keysText << name << "," << key << "\n";
        // At least 1, so the modulo below never divides by zero when no bar length was found.
        const int perBar = std::max (1, r.beatsPerBar);
        for (int i = 0; i < r.beats.count(); ++i)
        {
            // C++ % keeps the sign of a negative left side, hence adding perBar and taking %
            // again. With downbeatIndex 2 and 4 beats a bar, beat 0 gives (-2 % 4 + 4) % 4 = 2,
            // while beats 2 and 6 give 0 and are marked 1.
            const int inBar = ((i - r.downbeatIndex) % perBar + perBar) % perBar;
            // Marker positions are in samples, so dividing by the file's sample rate gives
            // seconds, printed with four decimals.
            beatsText << name << "," << juce::String (r.beats.markers[size_t (i)].position / r.sampleRate, 4) << ","
                      << (inBar == 0 ? "1" : "0") << "\n";
        }
    }

    // An empty File means the option was not given; a write failure is reported but does not
    // change the exit code.
    if (beatsCsv != juce::File() && ! beatsCsv.replaceWithText (beatsText, false, false, "\n"))
        std::cerr << "platterama: cannot write " << beatsCsv.getFullPathName() << "\n";
    if (bpmCsv != juce::File() && ! bpmCsv.replaceWithText (bpmText, false, false, "\n"))
        std::cerr << "platterama: cannot write " << bpmCsv.getFullPathName() << "\n";
    if (keysCsv != juce::File() && ! keysCsv.replaceWithText (keysText, false, false, "\n"))
        std::cerr << "platterama: cannot write " << keysCsv.getFullPathName() << "\n";
    return failures == 0 ? 0 : 1;
}

} // namespace pt::cli
