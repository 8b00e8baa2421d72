// script_dispatch_vs_mapping: the cost of one controller message handled by a mapping
// exported as a script and run by the script engine (queue-free: the MIDI callback run on
// this thread, as InputControllerThread runs it, with its watchdog bookkeeping), against
// the same message handled by the mapping's own dispatch, both driving the engine's real
// command set. The mapping binds 40 level commands to 40 controllers; the messages walk
// all of them with changing values. Target: at most 20.

#include "bench/FigureReporter.h"
#include "engine/CommandTable.h"
#include "engine/Engine.h"
#include "engine/ScriptHeader.h"
#include "midi/MidiScriptExport.h"
#include "midi/VirtualMidiPortSystem.h"
#include "script/MidiScriptEngine.h"

#include <juce_core/juce_core.h>

#include <memory>
#include <vector>

namespace
{

constexpr int kRows = 40;

/** Deck A's and the global level commands that read back what they were given. */
std::vector<int> mappedCommands()
{
    std::vector<int> picked;
    for (int pass = 0; pass < 2 && int (picked.size()) < kRows; ++pass)
        for (const auto& c : pt::CommandTable::all())
            if (c.kind == pt::CommandKind::Continuous && c.family != pt::CommandFamily::Seek
                && c.family != pt::CommandFamily::Pitch && c.family != pt::CommandFamily::EffectSelect
                && c.family != pt::CommandFamily::VstDryWet && c.family != pt::CommandFamily::VstParam1
                && c.family != pt::CommandFamily::VstParam2
                && ((pass == 0) == (c.deck <= 0)) && int (picked.size()) < kRows)
                picked.push_back (c.index);
    return picked;
}

struct Rig
{
    Rig()
    {
        folder.createDirectory();
        pt::Engine::Options options;
        options.midiPorts = &ports;
        options.saveSettingsAtShutdown = false;
        options.startMidiThreads = false;
        options.useScriptSetup = false;
        options.dataRoot = folder.getFullPathName();
        engine = std::make_unique<pt::Engine> (options);

        const auto commands = mappedCommands();
        engine->midiMapping().clearAll();
        for (int r = 0; r < kRows; ++r)
            engine->midiMapping().setRow (commands[size_t (r)], { 0xB0, r, 0, 0 });

        const auto file = folder.getChildFile ("exported.c");
        pt::MidiScriptExport::write (file, engine->midiMapping(), engine->mappedCommands());
        script = std::make_unique<pt::MidiScriptEngine> (ports, pt::scriptHeaderText());
        script->attach (&engine->mappedCommands());
        script->start (file, pt::MidiScriptEngine::Threads::None);
    }

    ~Rig()
    {
        script.reset();
        engine.reset();
        folder.deleteRecursively();
    }

    juce::File folder { juce::File::createTempFile ("pt-script-bench") };
    pt::VirtualMidiPortSystem ports { false };
    std::unique_ptr<pt::Engine> engine;
    std::unique_ptr<pt::MidiScriptEngine> script;
};

void mappingDispatch (benchmark::State& state)
{
    Rig rig;
    int i = 0;
    for (auto _ : state)
    {
        rig.engine->midiMapping().dispatch ({ 0xB0, std::uint8_t (i % kRows), std::uint8_t ((i * 7) % 128) },
                                            rig.engine->mappedCommands());
        ++i;
    }
}
BENCHMARK (mappingDispatch);

void scriptDispatch (benchmark::State& state)
{
    Rig rig;
    if (! rig.script->isRunning())
    {
        state.SkipWithError ("the exported script did not start");
        return;
    }
    int i = 0;
    for (auto _ : state)
    {
        rig.script->runMidiCallbackNow ({ 0xB0, i % kRows, (i * 7) % 128, "Controller" });
        ++i;
    }
}
BENCHMARK (scriptDispatch);

} // namespace

int main (int argc, char** argv)
{
    using Kind = pt::bench::Figure::Kind;
    return pt::bench::runBenchmarksAndPrintFigures (argc, argv, {
        { "script_dispatch_vs_mapping", "scriptDispatch", "mappingDispatch", Kind::CpuTimeRatio } });
}
