// The script engine inside the engine: it drives the real command set, its boxes reach the
// installed prompt, and its setup is written at shutdown and read at the next start-up.

#include "TempDataRoot.h"

#include "engine/CommandTable.h"
#include "midi/VirtualMidiPortSystem.h"

#include <gtest/gtest.h>

#include <fstream>

namespace pt
{
namespace
{

TEST (ScriptInEngine, RunsOnTheCommandSetReportsThroughThePromptAndComesBackAfterARestart)
{
    TempDataRoot root;
    VirtualMidiPortSystem ports;
    ports.addInput ("Pad In");
    auto options = root.options();
    options.midiPorts = &ports;
    const juce::File scriptFile (juce::String (root.path()) + "/eq.c");
    std::ofstream (scriptFile.getFullPathName().toStdString())
        << "#include \"pt_commands.h\"\n"
           "void OnMidiMessageReceived(const string &in name, int status, int data, int value) { set(EQ_HIGH_A, value / 127.0); }\n"
           "void OnTimerCallback() {}\n"
           "void OnStart() { set(EQ_LOW_A, 0.25); log(\"started \" + get(EQ_LOW_A)); }\n"
           "void OnStop() { set(EQ_LOW_A, 0.75); }\n";
    {
        Engine engine (options);   // the first run: no setup is read
        EXPECT_FALSE (engine.scriptEngine().isRunning());
        HeadlessUserPrompt prompt;
        engine.setUserPrompt (&prompt);
        engine.scriptEngine().enableInput ("Pad In", true);
        ASSERT_TRUE (engine.scriptEngine().start (scriptFile));
        EXPECT_FLOAT_EQ (engine.commands().get (CommandIndex::EqLow), 0.25f);
        ASSERT_EQ (prompt.notices().size(), 1u);
        EXPECT_EQ (prompt.notices()[0], "Midi Scripting Log Message\nstarted 0.25");

        ports.play (0, { 0xb0, 1, 127 });
        for (int i = 0; i < 2500 && engine.scriptEngine().midiCallbacksRun() < 1; ++i)
            juce::Thread::sleep (2);
        EXPECT_FLOAT_EQ (engine.commands().get (CommandIndex::EqHigh), 1.0f);
        engine.setUserPrompt (nullptr);
    }
    const juce::File setup (juce::String (root.path()) + "/script_files/script_setup.xml");
    ASSERT_TRUE (setup.existsAsFile());

    Engine next (options);
    EXPECT_TRUE (next.scriptEngine().isRunning());
    EXPECT_EQ (next.scriptEngine().scriptFile(), scriptFile);
    EXPECT_EQ (next.scriptEngine().openInputNames(), juce::StringArray ("Pad In"));
    EXPECT_FLOAT_EQ (next.commands().get (CommandIndex::EqLow), 0.25f);
    next.scriptEngine().stop();
    EXPECT_FLOAT_EQ (next.commands().get (CommandIndex::EqLow), 0.75f);   // OnStop ran
}

} // namespace
} // namespace pt
