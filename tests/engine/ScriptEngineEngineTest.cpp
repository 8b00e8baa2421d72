// The script engine inside the engine: it drives the real command set, its boxes reach the
// installed prompt, and its setup is written at shutdown and read at the next start-up.

#include "TempDataRoot.h"

#include "engine/CommandTable.h"
#include "midi/VirtualMidiPortSystem.h"

#include <gtest/gtest.h>

#include <atomic>
#include <fstream>
#include <thread>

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
    // The script file sits in the data root. OnStart sets EQ_LOW_A to 0.25 and logs it, and each
    // MIDI message maps its value from 0..127 onto EQ_HIGH_A. Those set and read the same
    // CommandIndex slots the test checks through commands().
    const juce::File scriptFile (juce::String (root.path()) + "/eq.c");
    std::ofstream (scriptFile.getFullPathName().toStdString())
        << "#include \"pt_commands.h\"\n"
           "void OnMidiMessageReceived(const string &in name, int status, int data, int value) { set(EQ_HIGH_A, value / 127.0); }\n"
           "void OnTimerCallback() {}\n"
           "void OnStart() { set(EQ_LOW_A, 0.25); log(\"started \" + get(EQ_LOW_A)); }\n"
           "void OnStop() { set(EQ_LOW_A, 0.75); }\n";
    {
        Engine engine (options);   // the first run: no setup is read
        // The data root is fresh, so no setup exists and the script engine starts idle.
        EXPECT_FALSE (engine.scriptEngine().isRunning());
        HeadlessUserPrompt prompt;
        engine.setUserPrompt (&prompt);
        // The input is enabled before the script starts; the next engine reopens it, as the
        // openInputNames check below expects.
        engine.scriptEngine().enableInput ("Pad In", true);
        ASSERT_TRUE (engine.scriptEngine().start (scriptFile));
        EXPECT_FLOAT_EQ (engine.commands().get (CommandIndex::EqLow), 0.25f);
        ASSERT_EQ (prompt.notices().size(), 1u);
        // The notice holds a fixed header line, then the log text. get(EQ_LOW_A) already reads
        // 0.25 here, because OnStart set it just before.
        EXPECT_EQ (prompt.notices()[0], "Midi Scripting Log Message\nstarted 0.25");

        // Control change with value 127: 127 / 127.0 gives 1.0 for EqHigh.
        ports.play (0, { 0xb0, 1, 127 });
        // The MIDI callback runs on the script's own thread, so this polls for up to 2500 × 2 ms,
        // about 5 s.
        for (int i = 0; i < 2500 && engine.scriptEngine().midiCallbacksRun() < 1; ++i)
            juce::Thread::sleep (2);
        EXPECT_FLOAT_EQ (engine.commands().get (CommandIndex::EqHigh), 1.0f);
        // The prompt was declared after the engine, so it is destroyed first; detaching it keeps
        // the engine's shutdown from reporting to a dead prompt.
        engine.setUserPrompt (nullptr);
    }
    // The setup file is written when the engine above is destroyed at the block's end, so it can
    // only be checked here.
    const juce::File setup (juce::String (root.path()) + "/script_files/script_setup.xml");
    ASSERT_TRUE (setup.existsAsFile());

    Engine next (options);
    EXPECT_TRUE (next.scriptEngine().isRunning());
    EXPECT_EQ (next.scriptEngine().scriptFile(), scriptFile);
    EXPECT_EQ (next.scriptEngine().openInputNames(), juce::StringArray ("Pad In"));
    // 0.25 is the value OnStart sets, which shows the script was started again from the saved
    // setup.
    EXPECT_FLOAT_EQ (next.commands().get (CommandIndex::EqLow), 0.25f);
    next.scriptEngine().stop();
    // OnStop runs during stop() itself, so its 0.75 is readable as soon as stop() returns.
    EXPECT_FLOAT_EQ (next.commands().get (CommandIndex::EqLow), 0.75f);   // OnStop ran
}

TEST (ScriptInEngine, BothScriptThreadsDriveTheEngineWhileItRendersAndTheScriptRestarts)
{
    // The thread-sanitizer build runs this as a stress: set and get from both callbacks and
    // from OnStart and OnStop, device messages from another thread, the audio thread
    // rendering, and twenty restarts.
    TempDataRoot root;
    VirtualMidiPortSystem ports;
    ports.addInput ("Pads In");
    ports.addOutput ("Pads Out");
    auto options = root.options();
    options.midiPorts = &ports;
    Engine engine (options);
    HeadlessUserPrompt prompt;
    engine.setUserPrompt (&prompt);
    auto& script = engine.scriptEngine();
    script.enableInput ("Pads In", true);
    script.enableOutput ("Pads Out", true);

    const juce::File file (juce::String (root.path()) + "/stress.c");
    std::ofstream (file.getFullPathName().toStdString())
        << "#include \"pt_commands.h\"\n"
           "int ticks = 0;\n"
           "void OnMidiMessageReceived(const string &in name, int status, int data, int value)\n"
           "{\n  set(EQ_HIGH_A, get(EQ_HIGH_A) > 0.5 ? 0.25 : 0.75);\n  set(VOLUME_A, value / 127.0);\n"
           "  set(PITCH_A, 0.5 + (value - 64) * 0.001);\n  sendMidiMessage(0xB0, data, value);\n}\n"
           "void OnTimerCallback()\n{\n  ticks++;\n  set(EQ_LOW_A, get(EQ_LOW_A) > 0.5 ? 0.3 : 0.7);\n"
           "  set(GAIN_A, get(VOLUME_A));\n  sendMidiMessage(0x90, 1, ticks % 128);\n  if (ticks % 3 == 0) log(\"tick \" + ticks);\n}\n"
           "void OnStart() { set(FILTER_A, 0.4); }\n"
           "void OnStop() { set(FILTER_A, get(FILTER_A) + 0.1); }\n";

    std::atomic<bool> done { false };
    // Stands in for the host's audio thread: zeroed 512-frame blocks, about one per millisecond,
    // racing with the script threads.
    std::thread audio ([&]
    {
        std::vector<float> left (512), right (512);
        float* channels[] = { left.data(), right.data() };
        HostPosition position;
        while (! done.load())
        {
            std::fill (left.begin(), left.end(), 0.0f);
            std::fill (right.begin(), right.end(), 0.0f);
            engine.processBlock (channels, 2, 512, 44100.0, position);
            std::this_thread::sleep_for (std::chrono::milliseconds (1));
        }
    });
    // Stands in for a device: a control change every 300 µs, cycling through eight controller
    // numbers and values 0..127.
    std::thread device ([&]
    {
        for (int i = 0; ! done.load(); ++i)
        {
            ports.play (0, { 0xB0, std::uint8_t (i % 8), std::uint8_t (i % 128) });
            std::this_thread::sleep_for (std::chrono::microseconds (300));
        }
    });

    // Each start() after the first replaces a running script. The loop waits up to 1000 × 2 ms for
    // two timer ticks and five MIDI callbacks, so every run does real work before the next
    // restart.
    for (int restart = 0; restart < 20; ++restart)
    {
        ASSERT_TRUE (script.start (file)) << restart;
        const auto timerBefore = script.timerCallbacksRun(), midiBefore = script.midiCallbacksRun();
        for (int i = 0; i < 1000 && (script.timerCallbacksRun() < timerBefore + 2 || script.midiCallbacksRun() < midiBefore + 5); ++i)
            std::this_thread::sleep_for (std::chrono::milliseconds (2));
        EXPECT_GE (script.timerCallbacksRun(), timerBefore + 2);
        EXPECT_GE (script.midiCallbacksRun(), midiBefore + 5);
    }
    script.stop();
    done = true;
    device.join();
    audio.join();

    EXPECT_EQ (script.callbacksAborted(), 0u);
    // The last OnStart sets 0.4 and the final OnStop adds 0.1, giving 0.5. A second OnStop with no
    // OnStart between them would leave 0.6.
    EXPECT_FLOAT_EQ (engine.commands().get (CommandIndex::Filter), 0.5f);   // the last OnStop ran on the last OnStart's value
    // Both callbacks call sendMidiMessage, so the output port must have received something.
    EXPECT_FALSE (ports.sentTo (0).empty());
    engine.setUserPrompt (nullptr);
}

TEST (ScriptInEngine, ClosingThePlugInWithAScriptStuckInBothCallbacksFinishesInTime)
{
    TempDataRoot root;
    VirtualMidiPortSystem ports;
    auto options = root.options();
    options.midiPorts = &ports;
    const juce::File file (juce::String (root.path()) + "/stuck.c");
    std::ofstream (file.getFullPathName().toStdString())
        << "void OnMidiMessageReceived(const string &in name, int status, int data, int value) { while (true) {} }\n"
           "void OnTimerCallback() { while (true) {} }\nvoid OnStart() {}\nvoid OnStop() { while (true) {} }\n";
    auto engine = std::make_unique<Engine> (options);
    HeadlessUserPrompt prompt;
    engine->setUserPrompt (&prompt);
    ASSERT_TRUE (engine->scriptEngine().start (file));
    // The message sends OnMidiMessageReceived into its endless loop, while the timer callback also
    // hangs.
    engine->scriptEngine().pushMessage ({ 0x90, 1, 1, "p" });
    std::this_thread::sleep_for (std::chrono::milliseconds (50));

    const auto t0 = std::chrono::steady_clock::now();
    // Destroying the engine must abandon all three stuck callbacks; the 6 s bound checks that
    // shutdown does not wait on them.
    engine.reset();   // stops the script (OnStop is stuck too) and closes
    EXPECT_LT (std::chrono::steady_clock::now() - t0, std::chrono::seconds (6));
    int reports = 0;
    for (const auto& n : prompt.notices())
        reports += n.contains ("ran longer than") ? 1 : 0;
    // Each abandoned callback is reported through the prompt with the "ran longer than" text.
    EXPECT_GE (reports, 2);   // the timer's and OnStop's (and the message's, when it began before the stop)
}

} // namespace
} // namespace pt
