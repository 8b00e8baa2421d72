// Controller auto-detection, offers and the selected profile in a real engine: the log
// file, the questions and the no-questions flag, the ports switched on, the persisted
// selection, and the profile's handler and refresher running on the MIDI threads.

#include "TempDataRoot.h"

#include "engine/ControllerSupport.h"
#include "midi/MidiInputQueue.h"
#include "midi/VirtualMidiPortSystem.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <thread>

namespace pt
{
namespace
{

struct Controllers : ::testing::Test
{
    TempDataRoot root;
    VirtualMidiPortSystem ports;
    HeadlessUserPrompt prompt { true };
    std::unique_ptr<Engine> engine;

    void start (bool threads = false)
    {
        auto o = root.options (threads);
        o.midiPorts = &ports;
        engine = std::make_unique<Engine> (o);
        engine->setUserPrompt (&prompt);
    }

    ControllerSupport& controllers() { return engine->controllers(); }

    void plugIn (const juce::String& name)
    {
        ports.addInput (name);
        ports.addOutput (name);
    }

    void waitFor (const std::function<bool()>& done)
    {
        for (int i = 0; i < 2500 && ! done(); ++i)
            juce::Thread::sleep (2);
    }
};

TEST_F (Controllers, AnE2PortInAnyCaseIsOfferedAsTheE2ThenAsTheMp3AndEachQuestionIsAnswered)
{
    plugIn ("Other");
    plugIn ("HERCULES Dj Control MP3 e2 MIDI");
    start();
    const auto log = controllers().autoDetect();

    const auto questions = prompt.questions();
    ASSERT_EQ (questions.size(), 2u);
    EXPECT_EQ (questions[0], "Hercules DJ Control MP3 E2 controller found\nDo you want to use it?");
    EXPECT_EQ (questions[1], "Hercules DJ Control MP3 controller found\nDo you want to use it?");
    EXPECT_EQ (controllers().selectedProfile(), 16);   // both answered OK: the last one stays

    // The log: header, ports before and after, each hit in order.
    const auto file = controllers().logFile();
    ASSERT_TRUE (file.existsAsFile());
    EXPECT_EQ (file.loadFileAsString(), log);
    juce::StringArray lines;
    lines.addLines (log);
    EXPECT_EQ (lines[0], "Platterama Auto Detect Controllers Log File");
    EXPECT_TRUE (lines[1].startsWith ("Version: "));
    EXPECT_EQ (lines[2], "Total MIDI I/O ports: 4");
    EXPECT_EQ (lines[3], "**********************************************************");
    EXPECT_EQ (lines[4], "List of MIDI I/O ports and state BEFORE auto-detect process");
    EXPECT_EQ (lines[6], "idx=0 type=I state=OFF name=Other");
    EXPECT_EQ (lines[7], "idx=1 type=I state=OFF name=HERCULES Dj Control MP3 e2 MIDI");
    EXPECT_EQ (lines[9], "idx=1 type=O state=OFF name=HERCULES Dj Control MP3 e2 MIDI");
    EXPECT_EQ (lines[10], "Selected controller idx BEFORE auto-detect process: 0");
    EXPECT_EQ (lines[11], "*** Starting auto-detect process ***");
    EXPECT_EQ (lines[12], "Trying to find a match for the midi port: [Other] ");
    EXPECT_EQ (lines[13], "Trying to find a match for the midi port: [HERCULES Dj Control MP3 e2 MIDI] ");
    EXPECT_EQ (lines[14], "Hercules DJ Control MP3 E2 controller found");
    EXPECT_EQ (lines[15], "Hercules DJ Control MP3 controller found");
    EXPECT_EQ (lines[16], "*** End auto-detect process ***");
    EXPECT_TRUE (log.contains ("List of MIDI I/O ports and state AFTER auto-detect process\n"));
    EXPECT_TRUE (log.contains ("idx=1 type=I state=ON name=HERCULES Dj Control MP3 e2 MIDI\n"));
    EXPECT_TRUE (log.contains ("idx=1 type=O state=ON name=HERCULES Dj Control MP3 e2 MIDI\n"));
    EXPECT_TRUE (log.contains ("Selected controller idx AFTER auto-detect process: 16\nEOF\n"));

    // The ports it switched on are remembered.
    const auto devices = engine->midiDeviceListFile().loadFileAsString();
    EXPECT_TRUE (devices.contains ("MIDIINPUT name=\"HERCULES Dj Control MP3 e2 MIDI\""));
    EXPECT_TRUE (devices.contains ("MIDIOUTPUT name=\"HERCULES Dj Control MP3 e2 MIDI\""));
    EXPECT_FALSE (devices.contains ("Other"));
}

TEST_F (Controllers, CancelKeepsTheSelectionAndTheSelectedProfileIsNotAskedAgain)
{
    plugIn ("DJ Control MP3 E2");
    prompt.setAnswer (false);
    start();
    controllers().autoDetect();
    EXPECT_EQ (prompt.questionCount(), 2u);
    EXPECT_EQ (controllers().selectedProfile(), 0);

    controllers().selectProfile (34);
    controllers().autoDetect();                 // 34 is the selected one: only 16 is asked
    EXPECT_EQ (prompt.questionCount(), 3u);
    EXPECT_EQ (controllers().selectedProfile(), 34);
}

TEST_F (Controllers, OneHundredAndOneAnywhereOffersTheSeriesAndTheNoQuestionsFlagTakesItWithoutAsking)
{
    plugIn ("USB Audio Model 1012 port");
    start();
    engine->setNoQuestions (true);
    const auto log = controllers().autoDetect();
    EXPECT_TRUE (log.contains ("DJ-Tech 101 series controller found"));
    EXPECT_EQ (prompt.questionCount(), 0u);
    EXPECT_EQ (controllers().selectedProfile(), 31);
}

TEST_F (Controllers, NothingFoundSaysSoChangesNothingAndStillWritesTheLog)
{
    plugIn ("Keys");
    start();
    controllers().selectProfile (17);
    const auto log = controllers().autoDetect();
    EXPECT_EQ (controllers().selectedProfile(), 17);
    EXPECT_EQ (prompt.questionCount(), 0u);
    ASSERT_EQ (prompt.notices().size(), 1u);
    EXPECT_EQ (prompt.notices()[0], "Auto Detect Controllers Info\nNo natively supported controllers found.");
    EXPECT_TRUE (log.contains ("Selected controller idx AFTER auto-detect process: 17\nEOF"));
    EXPECT_FALSE (engine->midiDevices().isInputOpen (0));
}

TEST_F (Controllers, TheSelectionAndTheControllerDeckArePersistedWithTheSettings)
{
    start();
    controllers().selectProfile (17);
    controllers().setControllerDeck (1);
    controllers().selectProfile (50);           // no such profile: ignored
    controllers().setControllerDeck (4);
    engine.reset();

    start();
    EXPECT_EQ (controllers().selectedProfile(), 17);
    EXPECT_EQ (controllers().controllerDeck(), 1);
}

TEST_F (Controllers, StartUpKeepsTheSelectionWithoutScanningAndADetectionBeforeTheEditorWaitsForIt)
{
    plugIn ("Xponent");
    {
        auto o = root.options (false);
        o.midiPorts = &ports;
        Engine firstRun (o);                          // no settings file yet: the editor scans
        EXPECT_FALSE (firstRun.controllers().logFile().existsAsFile());
        firstRun.controllers().selectProfile (26);
    }
    auto o = root.options (false);
    o.midiPorts = &ports;
    engine = std::make_unique<Engine> (o);            // a later start: no scan, so no box
    EXPECT_FALSE (controllers().logFile().existsAsFile());
    EXPECT_EQ (controllers().selectedProfile(), 26);

    // A detection that runs before anyone can answer keeps its offer for the editor.
    controllers().autoDetect();
    EXPECT_TRUE (controllers().logFile().existsAsFile());
    EXPECT_TRUE (engine->midiDevices().isInputOpen (0));
    EXPECT_EQ (controllers().selectedProfile(), 26);  // nobody to ask yet
    EXPECT_EQ (prompt.questionCount(), 0u);

    engine->setUserPrompt (&prompt);                  // the editor opens
    ASSERT_EQ (prompt.questionCount(), 1u);
    EXPECT_EQ (prompt.questions()[0], "M-Audio Xponent controller found\nDo you want to use it?");
    EXPECT_EQ (controllers().selectedProfile(), 17);
}

TEST_F (Controllers, ProfileZeroHandlesNothingBeyondTheMappingAndSendsNoLeds)
{
    plugIn ("Xponent");
    start (true);
    engine->midiDevices().enableInput ("Xponent", true);
    engine->midiDevices().enableOutput ("Xponent", true);
    const auto handled = engine->midiMessagesHandled();
    ports.play (0, { 0xE0, 0x00, 0x00 });        // an Xponent pitch fader at its fastest end
    waitFor ([&] { return engine->midiMessagesHandled() > handled; });
    const auto ticks = engine->outMidiTicks();
    waitFor ([&] { return engine->outMidiTicks() > ticks + 2; });
    EXPECT_FLOAT_EQ (engine->commands().get (21), 0.5f);
    EXPECT_TRUE (ports.sentTo (0).empty());

    // Selected, the same message moves the pitch and the LEDs come to life.
    controllers().selectProfile (17);
    ports.play (0, { 0xE0, 0x00, 0x00 });
    waitFor ([&] { return engine->commands().get (21) != 0.5f; });
    EXPECT_FLOAT_EQ (engine->commands().get (21), 0.0f);   // stored inverted: the fastest
    waitFor ([&] { return ! ports.sentTo (0).empty(); });
    const auto sent = ports.sentTo (0);
    ASSERT_FALSE (sent.empty());
    EXPECT_EQ (sent.front().front(), 0xF0);   // LED feedback switched on first
}

TEST_F (Controllers, APlatterMessageReachesOnlyTheProfileThatReadsItAndNeverTheMapping)
{
    plugIn ("SCS.1d");
    start (true);
    engine->midiDevices().enableInput ("SCS.1d", true);
    const auto platter = [this] (std::uint8_t position)
    {
        const auto handled = engine->midiMessagesHandled();
        ports.play (0, { 0xF9, 0x00, 0x00, 0x00, position });
        waitFor ([&] { return engine->midiMessagesHandled() > handled; });
    };
    const auto held = [this] { return engine->deck (0)->scratchHold.load() != 0; };

    // Any other profile, in its scratch mode the platter would hold the deck: it never sees it.
    controllers().selectProfile (17);
    ports.play (0, { 0x90, 0x29, 0x7F });   // a note the mapping's learn register keeps
    platter (10);
    platter (20);
    EXPECT_FALSE (held());
    EXPECT_EQ (engine->lastMidiMessage().status, 0x90) << "the mapping never sees a system message";

    // The SCS-1D in vinyl mode: the platter's movement holds the deck for scratching.
    controllers().selectProfile (15);
    const auto handled = engine->midiMessagesHandled();
    ports.play (0, { 0x90, 0x1D, 0x7F });   // scratch mode on
    waitFor ([&] { return engine->midiMessagesHandled() > handled; });
    platter (30);
    platter (40);
    EXPECT_TRUE (held());
    EXPECT_EQ (engine->lastMidiMessage().data, 0x1D);
}

TEST_F (Controllers, AMixOneHundredAndOnePortIsServedWithItsOwnNumbers)
{
    plugIn ("Mix-101 MIDI 1");
    start (true);
    engine->setNoQuestions (true);
    controllers().autoDetect (false);
    ASSERT_EQ (controllers().selectedProfile(), 31);
    EXPECT_EQ (controllers().selectedVariant(), 1);

    // Its play button is note 0x09 (the modules' is 0x2A) and its play LED note 0x0A.
    ports.play (0, { 0x90, 0x09, 0x7F });
    waitFor ([&] { return engine->commands().get (1) > 0.0f || engine->midiMessagesHandled() >= 1; });
    waitFor ([&] { return ! ports.sentTo (0).empty(); });
    const auto ticks = engine->outMidiTicks();
    waitFor ([&] { return engine->outMidiTicks() > ticks + 2; });
    const auto sent = ports.sentTo (0);
    const auto lit = [&sent] (std::uint8_t note)
    {
        return std::any_of (sent.begin(), sent.end(), [note] (const auto& m) { return m.size() == 3 && m[0] == 0x90 && m[1] == note; });
    };
    EXPECT_TRUE (lit (0x0A)) << "the Mix-101's play LED";
    EXPECT_FALSE (lit (0x2A)) << "not the modules' play LED";

    // Another 101 module on its own is the series itself.
    controllers().selectProfile (0);
    engine->midiDevices().enableInput ("Mix-101 MIDI 1", false);
    controllers().selectProfile (31);
    EXPECT_EQ (controllers().selectedVariant(), 0);
}

TEST_F (Controllers, SelectionsAndPortSwitchesDuringAStormOfMessagesLoseNothingAndLeaveTheDisplaysRight)
{
    // The message thread changes the profile and (by switching a port) the model variant
    // while a unit plays pads, page buttons, knobs and its platter into InMidiThread and
    // OutMidiThread lights and writes: every message is handled, and afterwards the
    // selected unit's displays show its pages. Run under the thread sanitizer too.
    plugIn ("SCS.1d");
    plugIn ("Mix-101 MIDI 1");
    start (true);
    engine->midiDevices().enableInput ("SCS.1d", true);
    engine->midiDevices().enableOutput ("SCS.1d", true);

    constexpr int rounds = 400;
    const auto before = engine->midiMessagesHandled();
    std::thread feeder ([this, before]
    {
        for (int i = 0; i < rounds; ++i)
        {
            // A port's callback never waits for room (a full queue drops), so the unit
            // plays no faster than the queue is served, as a real one on a wire would.
            while (engine->midiMessagesHandled() + MidiInputQueue::kCapacity / 2 < before + std::uint64_t (4 * i))
                std::this_thread::yield();
            ports.play (0, { 0x90, std::uint8_t (0x20 + (i & 3)), 0x7F });       // a pad
            ports.play (0, { 0x90, std::uint8_t (i % 3 == 0 ? 0x36 : 0x35), 0x7F }); // a bank button
            ports.play (0, { 0xB0, 0x7F, std::uint8_t (i & 1 ? 0x41 : 0x3F) });   // knob 1
            ports.play (0, { 0xF9, 0x00, 0x00, 0x00, std::uint8_t (i * 7) });    // the platter
        }
    });
    const int profiles[] { 15, 31, 17, 0 };
    for (int i = 0; i < 200; ++i)
    {
        controllers().selectProfile (profiles[i % 4]);
        engine->midiDevices().enableInput ("Mix-101 MIDI 1", (i & 1) != 0);
        controllers().updateVariant();
        juce::Thread::sleep (1);
    }
    feeder.join();
    waitFor ([&] { return engine->midiMessagesHandled() >= before + 4 * rounds; });
    EXPECT_EQ (engine->midiMessagesHandled(), before + 4 * rounds);

    // Settled on the unit with displays, with the loop page chosen: lines 5 to 8 say so.
    engine->midiDevices().enableInput ("Mix-101 MIDI 1", false);
    controllers().selectProfile (15);
    ports.play (0, { 0x90, 0x35, 0x7F });   // the hot cue page first, shown
    const auto ticks = engine->outMidiTicks();
    waitFor ([&] { return engine->outMidiTicks() > ticks + 3; });
    const auto mark = ports.sentTo (0).size();
    ports.play (0, { 0x90, 0x36, 0x7F });
    const std::vector<std::uint8_t> leapLine { 0xF0, 0x00, 0x01, 0x02, 0x00, 0x06, ' ', ' ', 'L', 'E', 'A', 'P', ' ', ' ', 0xF7 };
    const auto wrote = [&]
    {
        const auto sent = ports.sentTo (0);
        return std::find (sent.begin() + std::ptrdiff_t (std::min (mark, sent.size())), sent.end(), leapLine) != sent.end();
    };
    waitFor (wrote);
    EXPECT_TRUE (wrote());
}

} // namespace
} // namespace pt
