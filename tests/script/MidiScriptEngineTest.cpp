// The script engine: start and its refusals, the API's sends and their rules, message
// boxes, the script's ports and queue, the watchdog, and the setup file.

#include "midi/VirtualMidiPortSystem.h"
#include "script/MidiScriptEngine.h"
#include "tests/script/ScriptTestSupport.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <future>

namespace pt
{
namespace
{

using test::RecordingCommandSet;
using test::RecordingSink;
using test::TempFolder;
using test::waitFor;
using test::writeScript;
using Icon = ScriptMessageSink::Icon;
using Bytes = std::vector<std::uint8_t>;

// Each test gets a virtual port system with one input and one output at index 0, a recording
// command set attached to the engine, and a sink that records message boxes instead of showing
// them.
struct ScriptFixture : testing::Test
{
    ScriptFixture()
    {
        ports.addInput ("Pad In");
        ports.addOutput ("Pad Out");
        // With a command set attached, a script's set() and get() reach the recording set; one
        // test detaches it to check that nothing the script calls acts.
        script.attach (&commands);
        script.messageBoxes().setSink (&sink);
    }

    juce::File file (const std::string& name, const std::string& text) { return writeScript (folder, name, text); }

    /** A script whose MIDI callback is `midiBody` (name, status, data, value in scope). */
    juce::File midiScript (const std::string& midiBody, const std::string& extra = "void OnTimerCallback() {}\n")
    {
        // All four callbacks are defined so that start succeeds; extra stands in for the timer
        // callback, which tests replace with their own.
        return file ("midi.c", "void OnMidiMessageReceived(const string &in name, int status, int data, int value)\n{\n"
                                   + midiBody + "\n}\n" + extra + "void OnStart() {}\nvoid OnStop() {}\n");
    }

    // Runs the MIDI callback on the calling thread with port name "test"; with Threads::None
    // started scripts, the results can be checked right after each call.
    void call (int status, int data, int value) { script.runMidiCallbackNow ({ status, data, value, "test" }); }

    std::vector<RecordingSink::Box> boxesTitled (const juce::String& title) const
    {
        std::vector<RecordingSink::Box> out;
        for (const auto& b : sink.shown())
            if (b.title == title)
                out.push_back (b);
        return out;
    }

    TempFolder folder { "pt-script" };
    VirtualMidiPortSystem ports;
    RecordingCommandSet commands;
    RecordingSink sink;
    // Declared after ports, commands and sink, which it uses, so it is built after them and
    // destroyed before them. Its constructor text is the built-in pt_commands.h that scripts get
    // when no such file lies beside them.
    MidiScriptEngine script { ports, "const int PLAY_PAUSE_A = 1;\nconst int EQ_HIGH_A = 221;\n" };
};

TEST_F (ScriptFixture, AMissingCallbackKeepsTheScriptStoppedAndNamesTheFirstOneMissing)
{
    struct Case
    {
        const char* text;
        const char* message;
    };
    // Each case leaves out one of the four callbacks; the expected message is matched verbatim
    // against the box text.
    const Case cases[] = {
        { "void OnTimerCallback() {}\nvoid OnStart() {}\nvoid OnStop() {}\n",
          "Cannot find function 'void OnMidiMessageReceived(std::string &in name, int status, int data, int value)'" },
        { "void OnMidiMessageReceived(const string &in name, int status, int data, int value) {}\nvoid OnStart() {}\n",
          "Cannot find function 'void OnTimerCallback()'" },
        { "void OnMidiMessageReceived(const string &in name, int status, int data, int value) {}\nvoid OnTimerCallback() {}\nvoid OnStop() {}\n",
          "Cannot find function'void OnStart()'" },
        { "void OnMidiMessageReceived(const string &in name, int status, int data, int value) {}\nvoid OnTimerCallback() {}\nvoid OnStart() { set(3); }\n",
          "Cannot find function'void OnStop()'" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.message);
        // Counting boxes first checks that each failed start adds exactly one box.
        const auto before = sink.shown().size();
        EXPECT_FALSE (script.start (file ("missing.c", c.text)));
        EXPECT_FALSE (script.isRunning());
        const auto boxes = sink.shown();
        ASSERT_EQ (boxes.size(), before + 1);
        EXPECT_EQ (boxes.back().title, "Midi Scripting Message");
        // The message sits between the place, which ends in ") : ", and the closing sentence.
        EXPECT_TRUE (boxes.back().text.contains (juce::String (") : ") + c.message + "\n\nPlease correct")) << boxes.back().text;
        EXPECT_EQ (boxes.back().icon, Icon::Warning);
    }
    // The last case's OnStart calls set(3), so a count of 0 shows that OnStart never runs when a
    // callback is missing.
    EXPECT_EQ (commands.count(), 0u);   // OnStart never ran
}

TEST_F (ScriptFixture, ACompileErrorShowsPlaceMessageAndClosingSentenceWithTheWarningIcon)
{
    const auto f = file ("broken.c", "void OnStart()\n{\n    x = 1;\n}\n");
    EXPECT_FALSE (script.start (f));
    const auto expected = f.getFullPathName() + " (Ln 3, Col 5) : No matching symbol 'x'\n\n"
                          "Please correct the errors in the script and try again.";
    bool found = false;
    for (const auto& b : boxesTitled ("Midi Scripting Message"))
        if (b.text == expected)
        {
            found = true;
            EXPECT_EQ (b.icon, Icon::Warning);
        }
    EXPECT_TRUE (found);
    // The compiler's note on which function it compiled is an information, without the sentence.
    for (const auto& b : sink.shown())
        if (b.icon == Icon::Info)
            EXPECT_FALSE (b.text.contains ("Please correct"));

    // check builds without starting and hands back the same text in messages instead of a box.
    juce::StringArray messages;
    EXPECT_FALSE (script.check (f, messages));
    EXPECT_TRUE (messages.contains (expected)) << messages.joinIntoString ("|");
}

TEST_F (ScriptFixture, LogShowsItsTextInTheLogBoxAndApiCallsReachTheCommandSet)
{
    // No pt_commands.h is written to the folder, so the include takes the engine's constructor
    // text: PLAY_PAUSE_A is 1 and EQ_HIGH_A is 221.
    const auto f = file ("api.c", "#include \"pt_commands.h\"\n" + test::withEmptyCallbacks (
        "void OnStart() { log(\"x\"); set(PLAY_PAUSE_A); set(2, 0.25); set(3, 0.5, 0.75); set(4, 0.1, 0.2, 0.3);"
        " set(EQ_HIGH_A, get(7) + sqrt(0.0625)); array<int> a = {1}; string s = \"y\"; }\n"
        "void OnStop() { set(9); }\n"));
    // With Threads::None, OnStart runs inside start on this thread, so its log box is already
    // there when start returns.
    ASSERT_TRUE (script.start (f, MidiScriptEngine::Threads::None)) << sink.shown().back().text;
    const auto logs = boxesTitled ("Midi Scripting Log Message");
    ASSERT_EQ (logs.size(), 1u);
    EXPECT_EQ (logs[0].text, "x");
    EXPECT_EQ (logs[0].icon, Icon::Info);

    script.stop();
    const auto calls = commands.recorded();
    ASSERT_EQ (calls.size(), 6u);
    // Omitted values come back as 1: set(i) records (i, 1, 1, 1). For 221 the value 0.5 is get(7)
    // plus sqrt(0.0625) = 0.25, so get(7) reads 0.25 from the recording set.
    const test::RecordedSet expected[] = { { 1, 1, 1, 1 }, { 2, 0.25f, 1, 1 }, { 3, 0.5f, 0.75f, 1 },
                                           { 4, 0.1f, 0.2f, 0.3f }, { 221, 0.5f, 1, 1 }, { 9, 1, 1, 1 } };
    // Six calls: five from OnStart and set(9) from OnStop.
    for (size_t i = 0; i < 6; ++i)
    {
        EXPECT_EQ (calls[i].index, expected[i].index);
        EXPECT_FLOAT_EQ (calls[i].value, expected[i].value);
        EXPECT_FLOAT_EQ (calls[i].param2, expected[i].param2);
        EXPECT_FLOAT_EQ (calls[i].param3, expected[i].param3);
    }
}

TEST_F (ScriptFixture, NothingTheScriptCallsActsWhileNoCommandSetIsAttached)
{
    // The output is enabled before the detach, so an empty port log comes from the detach and not
    // from a closed port.
    script.enableOutput ("Pad Out", true);
    script.attach (nullptr);
    ASSERT_TRUE (script.start (midiScript ("log(\"x\"); set(1); sendMidiMessage(0x90, 1, 2); sendSysExMessage(\"F00102F7\");"),
                               MidiScriptEngine::Threads::None));
    call (0x90, 1, 1);
    EXPECT_EQ (commands.count(), 0u);
    EXPECT_TRUE (ports.sentTo (0).empty());
    EXPECT_TRUE (boxesTitled ("Midi Scripting Log Message").empty());
}

TEST_F (ScriptFixture, SendMidiMessageSkipsARepeatedValueClampsAndForgetsAtRestart)
{
    script.enableOutput ("Pad Out", true);
    const auto f = midiScript ("sendMidiMessage(status, data, value);");
    ASSERT_TRUE (script.start (f, MidiScriptEngine::Threads::None));
    call (0x90, 60, 127);
    call (0x90, 60, 127);
    // The repeat of 0x90 / 60 / 127 is not sent: the same value on the same status and data pair
    // is skipped.
    EXPECT_EQ (ports.sentTo (0), (std::vector<Bytes> { { 0x90, 60, 127 } }));
    call (0x90, 60, 0);
    EXPECT_EQ (ports.sentTo (0).size(), 2u);
    call (0x91, 60, 0);   // another pair has its own entry
    EXPECT_EQ (ports.sentTo (0).size(), 3u);

    // Starting again clears what was sent, so 0x90 / 60 / 0, already sent before, goes out once
    // more.
    ASSERT_TRUE (script.start (f, MidiScriptEngine::Threads::None));   // a restart forgets what was sent
    call (0x90, 60, 0);
    EXPECT_EQ (ports.sentTo (0).size(), 4u);

    // Each pair below is new, so none is skipped as a repeat and all four reach the port. 0x10
    // rises to 0x80, data 200 falls to 127, values 0x17f and 255 fall to 0x7f, and -1 rises to 0.
    call (0x10, 200, 5);     // status and data clamped into range
    call (0x90, 1, 0x17f);   // so is the value: no data byte is ever read as a status byte
    call (0xB0, 2, 255);     // (255 would be a System Reset)
    call (0xB0, 3, -1);
    const auto sent = ports.sentTo (0);
    ASSERT_EQ (sent.size(), 8u);
    EXPECT_EQ (sent[4], (Bytes { 0x80, 127, 5 }));
    EXPECT_EQ (sent[5], (Bytes { 0x90, 1, 0x7f }));
    EXPECT_EQ (sent[6], (Bytes { 0xB0, 2, 0x7f }));
    EXPECT_EQ (sent[7], (Bytes { 0xB0, 3, 0 }));
}

TEST_F (ScriptFixture, SendSysExSendsTheHexPairsOfTextsOfFourCharactersOrMore)
{
    script.enableOutput ("Pad Out", true);
    // Three texts: three characters, too short to send; a whole message in hex; and one with an
    // unreadable pair and an odd last digit.
    ASSERT_TRUE (script.start (midiScript (
        "if (data == 1) sendSysExMessage(\"F07\");\n"
        "if (data == 2) sendSysExMessage(\"F00020337FF7\");\n"
        "if (data == 3) sendSysExMessage(\"F0zz4F7\");\n"), MidiScriptEngine::Threads::None));
    call (0x90, 1, 1);
    EXPECT_TRUE (ports.sentTo (0).empty());
    call (0x90, 2, 1);
    call (0x90, 3, 1);
    const auto sent = ports.sentTo (0);
    ASSERT_EQ (sent.size(), 2u);
    EXPECT_EQ (sent[0], (Bytes { 0xf0, 0x00, 0x20, 0x33, 0x7f, 0xf7 }));
    // "F0zz4F7" reads as F0, zz, 4F and a lone 7: zz becomes 0x00 and the 7 is dropped.
    EXPECT_EQ (sent[1], (Bytes { 0xf0, 0x00, 0x4f }));   // an unreadable pair is 0; an odd last digit is dropped
}

TEST_F (ScriptFixture, MessagesFromTheScriptsInputsReachItsCallbackWithThePortName)
{
    script.enableInput ("Pad In", true);
    script.enableOutput ("Pad Out", true);
    ASSERT_EQ (script.openInputNames(), juce::StringArray ("Pad In"));
    // Started with the engine's threads, so the port's messages pass through the queue to the
    // script's thread; hence the wait below.
    ASSERT_TRUE (script.start (midiScript ("if (name == \"Pad In\") sendMidiMessage(0xB0, data, value);")));
    ports.play (0, { 0x80, 5, 99 });          // a Note Off arrives as a Note On with value 0
    ports.play (0, { 0xf0, 1, 2, 0xf7 });     // not three bytes: never queued
    ports.play (0, { 0x90, 6, 100 });
    ASSERT_TRUE (waitFor ([&] { return script.midiCallbacksRun() >= 2; }));
    script.stop();
    EXPECT_EQ (script.midiCallbacksRun(), 2u);
    // The Note Off reaches the script as value 0, so it sends 0xB0 5 0; the SysEx never runs the
    // callback.
    EXPECT_EQ (ports.sentTo (0), (std::vector<Bytes> { { 0xb0, 5, 0 }, { 0xb0, 6, 100 } }));
    // status, data and value are packed low byte first: 0x90 | 6 << 8 | 100 << 16 for the last
    // message.
    EXPECT_EQ (script.lastMessage(), 0x90u | (6u << 8) | (100u << 16));
}

// One system MIDI thread serves every open input of the process: a script stuck in its
// callback must not hold it (and with it every deck's MIDI). Its full queue drops and counts.
TEST_F (ScriptFixture, AScriptThatFallsBehindNeverHoldsItsPortsThread)
{
    // 120000 ms: the watchdog must not abort the busy callback while the queue fills.
    script.setCallbackTimeLimit (120000);
    script.enableInput ("Pad In", true);
    {
        // seven is what get(7) reads, guarded by this lock; 0 keeps the script's loop spinning.
        const std::lock_guard<std::mutex> l (commands.lock);
        commands.seven = 0.0f;
    }
    ASSERT_TRUE (script.start (midiScript ("while (get(7) < 0.5f) {}")));   // busy until the test lets go

    // 100 more messages than the queue holds, so about 100 of them must be dropped.
    constexpr int kSent = int (ScriptInputQueue::kCapacity) + 100;
    auto device = std::async (std::launch::async, [&]
    {
        for (int i = 0; i < kSent; ++i)
            ports.play (0, { 0x90, std::uint8_t (i & 0x7f), 1 });
    });
    // Had play waited on the full queue, the sending task would not finish within 20 s.
    const bool returned = device.wait_for (std::chrono::seconds (20)) == std::future_status::ready;
    {
        const std::lock_guard<std::mutex> l (commands.lock);
        commands.seven = 1.0f;   // lets the script go, so that the test ends either way
    }
    device.wait();
    EXPECT_TRUE (returned) << "the port's thread waited for the script";
    // Once released, every message is either run or dropped, so the two counts together reach
    // kSent.
    ASSERT_TRUE (waitFor ([&] { return script.midiCallbacksRun() + script.midiMessagesDropped() >= std::uint64_t (kSent); }, 20000));
    EXPECT_GE (script.midiMessagesDropped(), 100u - 1u);   // the callback may have taken one first
    script.stop();
    // After stop the counts are final and add up to exactly what was sent.
    EXPECT_EQ (script.midiCallbacksRun() + script.midiMessagesDropped(), std::uint64_t (kSent));
}

TEST_F (ScriptFixture, TheTimerRunsEvery50MsAndOnStopRunsOnce)
{
    ASSERT_TRUE (script.start (file ("timer.c", "void OnMidiMessageReceived(const string &in name, int status, int data, int value) {}\n"
                                                "void OnTimerCallback() { set(5); }\nvoid OnStart() { set(4); }\nvoid OnStop() { set(6); }\n")));
    // At one tick per 50 ms, 330 ms holds six or seven ticks.
    std::this_thread::sleep_for (std::chrono::milliseconds (330));
    script.stop();
    const auto calls = commands.recorded();
    ASSERT_GE (calls.size(), 3u);
    EXPECT_EQ (calls.front().index, 4);
    EXPECT_EQ (calls.back().index, 6);
    // OnStart's set(4) and OnStop's set(6) are not ticks.
    const auto ticks = calls.size() - 2;
    EXPECT_GE (ticks, 3u);    // about 7 in 330 ms; generous for a loaded machine
    EXPECT_LE (ticks, 8u);
    script.stop();            // stopping a stopped script runs nothing
    EXPECT_EQ (commands.count(), calls.size());
}

TEST_F (ScriptFixture, LogBoxesFromATimerAreShownOneAtATimeAndCollectedMeanwhile)
{
    // holdBoxes keeps the first box open until closeBox, so the later log calls must wait.
    sink.holdBoxes = true;
    ASSERT_TRUE (script.start (file ("chatty.c", test::withEmptyCallbacks ("", true, false)
                                                    + "int n = 0;\nvoid OnTimerCallback() { n++; log(\"tick \" + n); }\n"
                                                      "void OnStart() {}\nvoid OnStop() {}\n")));
    ASSERT_TRUE (waitFor ([&] { return script.timerCallbacksRun() >= 6; }));
    EXPECT_EQ (sink.shown().size(), 1u);   // the first box is open; the rest wait
    EXPECT_EQ (sink.shown()[0].text, "tick 1");
    script.stop();

    // Closing the first box releases one box gathering all the messages that came while it was
    // open, not one box each.
    sink.closeBox();
    const auto boxes = sink.shown();
    ASSERT_EQ (boxes.size(), 2u);
    EXPECT_EQ (boxes[1].title, "Midi Scripting Log Message");
    EXPECT_TRUE (boxes[1].text.contains ("messages arrived while the last box was open")) << boxes[1].text;
    EXPECT_TRUE (boxes[1].text.contains ("tick 2"));
    EXPECT_TRUE (boxes[1].text.contains ("tick 6"));
    sink.closeBox();
    EXPECT_EQ (sink.shown().size(), 2u);   // nothing more was waiting
    EXPECT_GE (script.messageBoxes().latest().size(), 6u);
}

TEST_F (ScriptFixture, ARunawayCallbackIsAbortedReportedOnceAndTheNextMessageIsServed)
{
    // A callback running past 200 ms is aborted.
    script.setCallbackTimeLimit (200);
    ASSERT_TRUE (script.start (midiScript ("if (value == 1) { while (true) {} }\nset(data);")));
    const auto t0 = std::chrono::steady_clock::now();
    // Value 1 loops forever and value 2 records its data, so 11 is recorded only after the aborted
    // 10, about 200 ms later.
    script.pushMessage ({ 0x90, 10, 1, "p" });
    script.pushMessage ({ 0x90, 11, 2, "p" });
    ASSERT_TRUE (waitFor ([&] { return commands.count() >= 1; }, 3000));
    EXPECT_EQ (commands.recorded()[0].index, 11);
    // The limit, less 10 ms of slack for timing.
    EXPECT_GE (std::chrono::steady_clock::now() - t0, std::chrono::milliseconds (190));
    script.pushMessage ({ 0x90, 12, 1, "p" });
    script.pushMessage ({ 0x90, 13, 2, "p" });
    ASSERT_TRUE (waitFor ([&] { return commands.count() >= 2; }, 3000));
    // Both runaway calls are aborted and counted, yet the loop below finds only one report.
    EXPECT_EQ (script.callbacksAborted(), 2u);

    int reports = 0;
    for (const auto& b : boxesTitled ("Midi Scripting Message"))
        if (b.text.contains ("OnMidiMessageReceived ran longer than 200 ms"))
        {
            ++reports;
            EXPECT_EQ (b.icon, Icon::Warning);
        }
    EXPECT_EQ (reports, 1);
}

TEST_F (ScriptFixture, StoppingAScriptStuckInEveryCallbackFinishesInTime)
{
    // The default limit; the stop path's own waits would give up after 6 s at the latest.
    ASSERT_TRUE (script.start (midiScript ("while (true) {}", "void OnTimerCallback() { while (true) {} }\n")));
    // Both the MIDI and the timer callback are now stuck in endless loops when stop is called.
    script.pushMessage ({ 0x90, 1, 1, "p" });
    std::this_thread::sleep_for (std::chrono::milliseconds (100));
    const auto t0 = std::chrono::steady_clock::now();
    script.stop();
    EXPECT_LT (std::chrono::steady_clock::now() - t0, std::chrono::seconds (6));
    EXPECT_FALSE (script.isRunning());
}

TEST_F (ScriptFixture, ARunTimeExceptionIsReportedAndTheScriptKeepsRunning)
{
    ASSERT_TRUE (script.start (midiScript ("int z = 0;\nif (value == 1) z = 5 / z;\nset(data);"), MidiScriptEngine::Threads::None));
    call (0x90, 1, 1);
    call (0x90, 2, 2);
    // The exception ends the first call before its set(data), but the script keeps running and the
    // second call records 2.
    ASSERT_EQ (commands.count(), 1u);
    EXPECT_EQ (commands.recorded()[0].index, 2);
    const auto boxes = boxesTitled ("Midi Scripting Message");
    ASSERT_FALSE (boxes.empty());
    EXPECT_TRUE (boxes.back().text.contains ("(Ln 4, Col ")) << boxes.back().text;
    EXPECT_TRUE (boxes.back().text.contains ("Divide by zero")) << boxes.back().text;
}

TEST_F (ScriptFixture, ScriptsReachNothingBeyondTheirApi)
{
    // The file and system add-ons are not registered: such a script does not build.
    for (const char* body : { "file f; f.open(\"/etc/passwd\", \"r\");", "filesystem fs; fs.changeCurrentPath(\"/\");" })
    {
        juce::StringArray messages;
        EXPECT_FALSE (script.check (midiScript (body), messages)) << body;
    }
    juce::StringArray messages;
    // Maths functions and arrays are registered, so this builds.
    EXPECT_TRUE (script.check (midiScript ("float f = sin(1.0f) + abs(-1.0f); array<float> a(3);"), messages))
        << messages.joinIntoString ("\n");
}

TEST_F (ScriptFixture, TheHeaderIsSuppliedWhenNoneLiesBesideTheScript)
{
    // No pt_commands.h lies beside the script yet, so EQ_HIGH_A comes from the engine's text as
    // 221.
    const auto f = file ("withheader.c", "#include \"pt_commands.h\"\n" + test::withEmptyCallbacks (
                                             "void OnStart() { set(EQ_HIGH_A, 0.5); }\nvoid OnStop() {}\n"));
    ASSERT_TRUE (script.start (f, MidiScriptEngine::Threads::None));
    ASSERT_EQ (commands.count(), 1u);
    EXPECT_EQ (commands.recorded()[0].index, 221);

    // One beside the script wins.
    writeScript (folder, "pt_commands.h", "const int EQ_HIGH_A = 17;\n");
    // Starting again reads the include afresh and finds the file just written.
    ASSERT_TRUE (script.start (f, MidiScriptEngine::Threads::None));
    EXPECT_EQ (commands.recorded().back().index, 17);
}

TEST_F (ScriptFixture, IncludesReadOnlyFilesInsideTheScriptsFolder)
{
    namespace fs = std::filesystem;
    // main.c lies in scripts/, inside.h below it, outside.h one level above, and link.h in
    // scripts/ is a symbolic link to outside.h.
    fs::create_directories (folder / "scripts/parts");
    writeScript (folder, "outside.h", "const int SECRET = 1;\n");
    writeScript (folder, "scripts/parts/inside.h", "const int INSIDE = 2;\n");
    fs::create_symlink (folder / "outside.h", folder / "scripts/link.h");
    auto withInclude = [&] (const std::string& include)
    {
        return file ("scripts/main.c", "#include \"" + include + "\"\n" + test::withEmptyCallbacks ("void OnStart() {}\nvoid OnStop() {}\n"));
    };

    // Paths that resolve inside scripts/ build; an absolute path, a .. that climbs out, and a link
    // that points out are all refused although their targets exist.
    const struct
    {
        std::string include;
        bool builds;
    } cases[] = {
        { "parts/inside.h", true },
        { "parts/../parts/inside.h", true },
        { "pt_commands.h", true },   // the built-in header
        { folder / "outside.h", false },
        { "../outside.h", false },
        { "parts/../../outside.h", false },
        { "link.h", false },
        { "/etc/hostname", false },
    };
    for (const auto& c : cases)
    {
        juce::StringArray messages;
        EXPECT_EQ (script.check (withInclude (c.include), messages), c.builds) << c.include << "\n" << messages.joinIntoString ("\n");
        if (! c.builds)
        {
            EXPECT_TRUE (messages.joinIntoString ("\n").contains ("Cannot include")) << c.include;
        }
    }
}

TEST_F (ScriptFixture, TheStringTypeKeepsTheStandardApi)
{
    ASSERT_TRUE (script.start (file ("strings.c", test::withEmptyCallbacks (
        "void OnStart() {\n"
        "  string s = \"hello\";\n"
        "  s.insert(0, \"> \"); s.erase(0, 1); s += 1.5; s += true; s += -3;\n"
        "  uint used = 0;\n"
        "  int64 parsed = parseInt(\"-42x\", 10, used);\n"
        "  log(s + \"|\" + s.substr(1, 4) + \"|\" + s.findFirst(\"l\") + \"|\" + s.findLast(\"l\") + \"|\" + s.length()\n"
        "      + \"|\" + formatInt(255, \"H\", 4) + \"|\" + formatFloat(1.5, \"\", 0, 2) + \"|\" + parsed + \"/\" + used\n"
        "      + \"|\" + parseUInt(\"ff\", 16) + \"|\" + (\"b\" < \"c\") + \"|\" + s[1] + \"|\" + (s == \" hello1.5true-3\"));\n"
        "}\nvoid OnStop() {}\n")), MidiScriptEngine::Threads::None));
    const auto logs = boxesTitled ("Midi Scripting Log Message");
    ASSERT_EQ (logs.size(), 1u);
    // "> hello" less its first character is " hello"; appending 1.5, true and -3 gives "
    // hello1.5true-3", 15 characters. substr(1, 4) is "hell", the l's are at 3 and 4, formatInt
    // pads FF to four places, formatFloat gives 1.50, parseInt reads -42 using 3 characters, "ff"
    // in base 16 is 255, and s[1] is 'h', 104.
    EXPECT_EQ (logs[0].text, " hello1.5true-3|hell|3|4|15|  FF|1.50|-42/3|255|true|104|true");
}

// A script's arrays and strings, and the engine's blocks it makes, are charged to it: past
// the limit the script gets an exception and is stopped as a whole, and what it held is freed.
TEST_F (ScriptFixture, AScriptPastItsMemoryLimitIsStoppedAndItsMemoryFreed)
{
    // 512 doubles of 8 bytes make 4096 bytes an object; 2000 a tick is about 8 MB, past 64 MB
    // within nine ticks.
    std::string bigObjects = "class Cell {";   // 4 kB each: the engine's own blocks
    for (int i = 0; i < 512; ++i)
        bigObjects += " double m" + std::to_string (i) + ";";
    bigObjects += " }\narray<Cell@> cells;\nvoid OnTimerCallback() { for (int i = 0; i < 2000; ++i) cells.insertLast(Cell()); }\n";
    // The limit is reached four ways: 200 million doubles, 1.6 GB, at once; a 16-byte string
    // doubled until it passes 64 MB; a string 500 million characters wide; and objects kept alive
    // by a global array.
    const struct
    {
        const char* name;
        std::string text;
    } cases[] = {
        { "one huge array", "void OnTimerCallback() { array<double> a(200000000); }\n" },
        { "a global string doubled every tick", "string s = \"0123456789abcdef\";\nvoid OnTimerCallback() { s += s; }\n" },
        { "a string made wide at once", "void OnTimerCallback() { string s = formatInt(1, \"\", 500000000); }\n" },
        { "script objects kept in a global array", bigObjects },
    };
    for (const auto& c : cases)
    {
        // Clearing both records lets each case be judged on its own.
        sink.boxes.clear();
        commands.calls.clear();
        ASSERT_TRUE (script.start (file ("memory.c", test::withEmptyCallbacks (c.text, true, false)
                                                         + "void OnStart() {}\nvoid OnStop() { set(9); }\n")))
            << c.name;
        // The script stops itself on the overrun; the long wait allows for large allocations on a
        // slow machine.
        EXPECT_TRUE (waitFor ([&] { return ! script.isRunning(); }, 60000)) << c.name << ": still running";
        script.stop();
        // 4 << 20 is 4 MB: what the script held must be back below that after the stop.
        EXPECT_LT (script.memoryInUse(), 4 << 20) << c.name << ": memory kept after the stop";
        bool reported = false;
        for (const auto& b : boxesTitled ("Midi Scripting Message"))
            reported = reported || b.text.contains ("OnTimerCallback needed more than 64 MB of memory. The script was stopped.");
        EXPECT_TRUE (reported) << c.name;
        // OnStop would record set(9), so a count of 0 shows that neither the overrun nor the later
        // stop runs OnStop.
        EXPECT_EQ (commands.count(), 0u) << c.name << ": OnStop ran after the overrun";
    }

    // The next script runs as usual.
    ASSERT_TRUE (script.start (midiScript ("set(data);"), MidiScriptEngine::Threads::None));
    call (0x90, 5, 1);
    EXPECT_EQ (commands.count(), 1u);
}

//==== The setup file ===========================================================================
TEST_F (ScriptFixture, TheSetupRemembersPortsAndScriptAndStartsItAgain)
{
    ports.addOutput ("Vestax MIDI Out");
    const auto f = midiScript ("sendMidiMessage(0xB0, data, value);");
    script.enableInput ("Pad In", true);
    script.enableOutput ("Vestax MIDI In 2", true);   // the controller's input name opens its output
    ASSERT_EQ (script.openOutputNames(), juce::StringArray ("Vestax MIDI Out"));
    ASSERT_TRUE (script.start (f));
    const juce::File setup (folder / "script_files/script_setup.xml");
    ASSERT_TRUE (script.saveSetup (setup));

    auto xml = juce::parseXML (setup);
    ASSERT_NE (xml, nullptr);
    EXPECT_EQ (xml->getTagName(), "midiScript");
    // The setup is written as version 2000, with the inputs and outputs as children ahead of the
    // script element.
    EXPECT_EQ (xml->getIntAttribute ("version"), 2000);
    EXPECT_EQ (xml->getChildElement (0)->getTagName(), "MIDIINPUT");
    EXPECT_EQ (xml->getChildElement (0)->getStringAttribute ("name"), "Pad In");
    EXPECT_EQ (xml->getChildElement (1)->getStringAttribute ("name"), "Vestax MIDI Out");
    EXPECT_EQ (xml->getChildByName ("script")->getStringAttribute ("file"), f.getFullPathName());
    script.stop();

    // A second port system with only the output: the remembered input cannot be opened this time.
    VirtualMidiPortSystem later;   // the pad is unplugged now; the output is there
    later.addOutput ("Vestax MIDI Out");
    RecordingSink otherSink;
    // An empty header text is enough, for this script includes nothing.
    MidiScriptEngine next (later, "");
    next.attach (&commands);
    next.messageBoxes().setSink (&otherSink);
    // loadSetup opens the remembered ports that exist and starts the remembered script again.
    next.loadSetup (setup);
    EXPECT_TRUE (next.isRunning());
    EXPECT_EQ (next.scriptFile(), f);
    EXPECT_TRUE (next.openInputNames().isEmpty());
    EXPECT_EQ (next.openOutputNames(), juce::StringArray ("Vestax MIDI Out"));
    next.stop();
    // Saving from the engine that could not open Pad In still writes it back.
    ASSERT_TRUE (next.saveSetup (setup));
    xml = juce::parseXML (setup);
    ASSERT_NE (xml->getChildByName ("MIDIINPUT"), nullptr);   // unplugged, still remembered
    EXPECT_EQ (xml->getChildByName ("MIDIINPUT")->getStringAttribute ("name"), "Pad In");
}

TEST_F (ScriptFixture, AForeignOrUnreadableSetupStartsNothingAndIsKept)
{
    const juce::File setup (folder / "script_setup.xml");
    const auto f = midiScript ("");
    const std::string foreign = "<?xml version=\"1.0\"?>\n<otherRoot><script file=\"" + f.getFullPathName().toStdString()
                                + "\"/><MIDIINPUT name=\"Pad In\"/></otherRoot>\n";
    writeScript (folder, "script_setup.xml", foreign);
    // A root other than midiScript is not read: no port is opened and no script started.
    script.loadSetup (setup);
    EXPECT_FALSE (script.isRunning());
    EXPECT_TRUE (script.openInputNames().isEmpty());

    // Saving keeps the file it could not read beside the new one, unchanged under .unreadable, and
    // writes a fresh setup.
    ASSERT_TRUE (script.saveSetup (setup));
    EXPECT_EQ (juce::File (folder / "script_setup.xml.unreadable").loadFileAsString().toStdString(), foreign);
    EXPECT_NE (juce::parseXML (setup), nullptr);
}

// Two decks in one host share the setup file: each writes back the ports it switched and
// the script it chose, and keeps what the other wrote, whichever saves last.
TEST_F (ScriptFixture, TwoEnginesOnOneSetupKeepEachOthersPortsAndScriptInEitherOrder)
{
    const juce::File setup (folder / "script_setup.xml");
    const auto other = midiScript ("");
    for (const bool aFirst : { true, false })
    {
        SCOPED_TRACE (aFirst ? "A saves first" : "B saves first");
        // Both engines read Pad In and Unplugged as inputs, an empty script and a notes element
        // that neither of them uses.
        writeScript (folder, "script_setup.xml",
                     "<midiScript version=\"2000\"><MIDIINPUT name=\"Pad In\"/><MIDIINPUT name=\"Unplugged\"/>"
                     "<script file=\"\"/><notes text=\"keep\"/></midiScript>");
        VirtualMidiPortSystem portsA, portsB;
        for (auto* p : { &portsA, &portsB })
        {
            p->addInput ("Pad In");
            p->addOutput ("Pad Out");
        }
        MidiScriptEngine a (portsA, ""), b (portsB, "");
        RecordingSink boxesA, boxesB;
        a.messageBoxes().setSink (&boxesA);
        b.messageBoxes().setSink (&boxesB);
        a.loadSetup (setup);
        b.loadSetup (setup);
        EXPECT_FALSE (a.hasSetupChanges()) << "what was read is no change";

        a.enableOutput ("Pad Out", true);
        // A closes nothing and B opens nothing, so each changes only what the other left alone.
        b.enableInput ("Pad In", false);
        ASSERT_TRUE (b.start (other, MidiScriptEngine::Threads::None));
        EXPECT_TRUE (a.hasSetupChanges());

        // Each engine merges its own changes into the file as it stands, so the loop's two orders
        // must give the same file.
        ASSERT_TRUE ((aFirst ? a : b).saveSetup (setup));
        ASSERT_TRUE ((aFirst ? b : a).saveSetup (setup));
        EXPECT_FALSE (b.hasSetupChanges()) << "what was written is the new base";
        b.stop();

        const auto xml = juce::parseXML (setup);
        ASSERT_NE (xml, nullptr);
        juce::StringArray inputs, outputs;
        for (const auto* e : xml->getChildWithTagNameIterator ("MIDIINPUT"))
            inputs.add (e->getStringAttribute ("name"));
        for (const auto* e : xml->getChildWithTagNameIterator ("MIDIOUTPUT"))
            outputs.add (e->getStringAttribute ("name"));
        EXPECT_EQ (inputs, juce::StringArray ("Unplugged")) << "B closed Pad In; the unplugged one stays";
        EXPECT_EQ (outputs, juce::StringArray ("Pad Out")) << "A opened it";
        EXPECT_EQ (xml->getChildByName ("script")->getStringAttribute ("file"), other.getFullPathName());
        EXPECT_NE (xml->getChildByName ("notes"), nullptr);
    }
}

TEST_F (ScriptFixture, SavingKeepsWhatAnotherVersionAddedToTheSetup)
{
    const juce::File setup (folder / "script_setup.xml");
    // A newer version with an attribute and a child that this engine does not know.
    writeScript (folder, "script_setup.xml", "<midiScript version=\"2001\" theme=\"dark\"><extra a=\"1\"/></midiScript>");
    ASSERT_TRUE (script.saveSetup (setup));
    auto xml = juce::parseXML (setup);
    // The version is written as this engine's 2000, while the unknown attribute and child are
    // kept.
    EXPECT_EQ (xml->getIntAttribute ("version"), 2000);
    EXPECT_EQ (xml->getStringAttribute ("theme"), "dark");
    EXPECT_NE (xml->getChildByName ("extra"), nullptr);
}

} // namespace
} // namespace pt
