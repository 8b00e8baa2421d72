// The MIDI mapping driving the real command set: conversions land on the engine's own
// state with the command set's clamps; learn and the device list run through the engine's
// ports and input thread.

#include "TempDataRoot.h"

#include "engine/CommandTable.h"
#include "midi/MidiScriptExport.h"
#include "midi/VirtualMidiPortSystem.h"

#include <gtest/gtest.h>

namespace pt
{
namespace
{

struct MappedEngine : ::testing::Test
{
    TempDataRoot root;
    VirtualMidiPortSystem ports;
    std::unique_ptr<Engine> engine;

    // Tests that restart the engine must call engine.reset() first, because assigning a new engine
    // here constructs it while the old one still exists; both would then share the same ports and
    // data root.
    void start (bool threads = false)
    {
        auto o = root.options (threads);
        o.midiPorts = &ports;
        engine = std::make_unique<Engine> (o);
    }

    float get (int index) { return engine->commands().get (index); }

    // A later bind on the same index replaces that command's row, which the encoder test relies on
    // when it turns EQ High into an inverted encoder.
    void bind (int index, int status, int data, ControlType type = ControlType::Default)
    {
        engine->midiMapping().setRow (index, { status, data, int (type), 0 });
    }

    // Dispatches directly on the calling thread, bypassing the input queue and input thread, so
    // the new value can be read back at once.
    void send (int status, int data, int value)
    {
        engine->midiMapping().dispatch ({ std::uint8_t (status), std::uint8_t (data), std::uint8_t (value) },
                                        engine->mappedCommands());
    }

    // Polls up to 2500 times at 2 ms, about five seconds, and returns silently on timeout; the
    // caller's next assertion then reports the failure.
    void waitFor (const std::function<bool()>& done)
    {
        for (int i = 0; i < 2500 && ! done(); ++i)
            juce::Thread::sleep (2);
    }
};

TEST_F (MappedEngine, EncodersStepLevelsPitchAndKeyAndFadersAreClamped)
{
    start();
    using namespace CommandIndex;
    bind (EqHigh, 0xB0, 1, ControlType::Encoder);
    bind (EqHigh + 1, 0xB0, 2, ControlType::EncoderInvert);   // EQ High B: no deck, no effect
    bind (Pitch, 0xB0, 3, ControlType::Encoder);
    bind (KeyTuning, 0xB0, 4, ControlType::Encoder);
    bind (Volume, 0xB0, 5, ControlType::Invert);

    // Value 65 steps up by 0.05 and 63 steps down, so the sequence +0.05, -0.05, -0.05 ends at eq
    // - 0.05.
    const float eq = get (EqHigh);
    send (0xB0, 1, 65);
    EXPECT_NEAR (get (EqHigh), eq + 0.05f, 1e-5);
    send (0xB0, 1, 63);
    send (0xB0, 1, 63);
    EXPECT_NEAR (get (EqHigh), eq - 0.05f, 1e-5);
    // Inverted, 63 now steps up, bringing the level back to eq.
    bind (EqHigh, 0xB0, 1, ControlType::EncoderInvert);
    send (0xB0, 1, 63);
    EXPECT_NEAR (get (EqHigh), eq, 1e-5);
    // Below 64 now raises the level; forty sends would pass 1.0 without the clamp.
    for (int i = 0; i < 40; ++i)
        send (0xB0, 1, 1);
    EXPECT_FLOAT_EQ (get (EqHigh), 1.0f);   // the command set's clamp

    // EQ High B has no deck loaded here, so the step leaves it at 0.
    send (0xB0, 2, 65);
    EXPECT_EQ (get (EqHigh + 1), 0.0f);

    ASSERT_FLOAT_EQ (get (Pitch), 0.5f);
    send (0xB0, 3, 65);   // the fader's value up by 0.0005: the stored, inverted value down
    EXPECT_NEAR (get (Pitch), 0.4995f, 1e-6);

    send (0xB0, 4, 65);
    // Key tuning is read in semitones as (value - 0.5) * 24. Sending 65 gives +0.1. Two sends of
    // 10 end at -0.1, so each step is 0.1 however far the byte lies below 64.
    EXPECT_NEAR ((get (KeyTuning) - 0.5f) * 24.0f, 0.1f, 1e-4);
    send (0xB0, 4, 10);
    send (0xB0, 4, 10);
    EXPECT_NEAR ((get (KeyTuning) - 0.5f) * 24.0f, -0.1f, 1e-4);

    // Invert on a plain fader reverses the range: 127 gives 0 and 0 gives 1.
    send (0xB0, 5, 127);
    EXPECT_FLOAT_EQ (get (Volume), 0.0f);
    send (0xB0, 5, 0);
    EXPECT_FLOAT_EQ (get (Volume), 1.0f);
}

TEST_F (MappedEngine, InvertedButtonsActOnReleaseAndSteppersStopAtTheirEnds)
{
    start();
    using namespace CommandIndex;
    bind (KeyLock, 0x90, 36, ControlType::Invert);
    const float lock = get (KeyLock);
    send (0x90, 36, 127);
    EXPECT_EQ (get (KeyLock), lock);
    send (0x90, 36, 0);   // the release
    EXPECT_EQ (get (KeyLock), 1.0f - lock);

    // Each 64 steps Loop Size by one, and fifteen sends stop at 10. Inverted, a single send steps
    // back to 9, and fifteen more stop at 0.
    bind (LoopSize, 0xB0, 20);
    for (int i = 0; i < 15; ++i)
        send (0xB0, 20, 64);
    EXPECT_EQ (get (LoopSize), 10.0f);
    bind (LoopSize, 0xB0, 20, ControlType::Invert);   // turned round
    send (0xB0, 20, 64);
    EXPECT_EQ (get (LoopSize), 9.0f);
    for (int i = 0; i < 15; ++i)
        send (0xB0, 20, 100);
    EXPECT_EQ (get (LoopSize), 0.0f);

    // Two rows on one message both run: Key Lock and Key Reset.
    bind (KeyTuning, 0xB0, 21);
    // Key tuning is first pushed near the top so that Key Reset's return to 0.5 is visible.
    send (0xB0, 21, 127);
    ASSERT_GT (get (KeyTuning), 0.9f);
    bind (KeyReset, 0xB1, 1);
    bind (KeyLock, 0xB1, 1);
    const float before = get (KeyLock);
    send (0xB1, 1, 127);
    EXPECT_FLOAT_EQ (get (KeyTuning), 0.5f);
    EXPECT_EQ (get (KeyLock), 1.0f - before);
}

TEST_F (MappedEngine, LearnOnTheInputThreadAndTheDefaultMappingSurvivesARestart)
{
    start (true);
    auto& mapping = engine->midiMapping();
    bind (CommandIndex::EqHigh, 0xB0, 1, ControlType::Encoder);
    mapping.setLearnIndex (CommandIndex::EqHigh);
    mapping.armLearn (true);

    // The channel of the Note Off is kept and its type becomes Note On. The velocity is not
    // stored, so the row's third field is 0.
    engine->midiInputQueue().push (packMidi (0x82, 40, 90));   // a Note Off: learned as a Note On
    waitFor ([&] { return ! mapping.isLearnArmed(); });
    EXPECT_FALSE (mapping.isLearnArmed());
    EXPECT_EQ (mapping.row (CommandIndex::EqHigh), (MidiMapping::Row { 0x92, 40, 0, 0 }));

    engine.reset();   // saves the working mapping
    // The new engine uses the same data root, so it reads back the mapping the old one saved.
    start();
    EXPECT_EQ (engine->midiMapping().row (CommandIndex::EqHigh), (MidiMapping::Row { 0x92, 40, 0, 0 }));
}

TEST_F (MappedEngine, RememberedPortsOpenAtStartAndTheirMessagesReachTheMapping)
{
    ports.addInput ("Other");
    ports.addInput ("Pads");
    // The remembered list names only "Pads", so port 1 opens at start and port 0 stays closed.
    juce::File (juce::String (root.path())).getChildFile ("setup").createDirectory();
    juce::File (juce::String (root.path())).getChildFile ("setup/midi_devices_list.xml")
        .replaceWithText ("<midiList version=\"2000\"><MIDIINPUT name=\"Pads\"/></midiList>");
    start (true);
    EXPECT_FALSE (engine->midiDevices().isInputOpen (0));
    ASSERT_TRUE (engine->midiDevices().isInputOpen (1));

    bind (CommandIndex::Volume, 0xB3, 7);
    ports.play (1, { 0xB3, 7, 0 });
    waitFor ([&] { return engine->midiMessagesHandled() >= 1; });
    // The zero word still counts as handled. Waiting for a count of two ensures the input thread
    // has finished with the Volume message before it is read.
    engine->midiInputQueue().push (0);   // and a zero word, which matches nothing
    waitFor ([&] { return engine->midiMessagesHandled() >= 2; });
    EXPECT_FLOAT_EQ (get (CommandIndex::Volume), 0.0f);
}

TEST_F (MappedEngine, ExportNamesEveryCommandByItsScriptConstant)
{
    start();
    bind (CommandIndex::PitchReset + 2, 0x90, 1);
    bind (CommandIndex::Jog + 1, 0xB1, 2);
    bind (CommandIndex::Pitch + 3, 0xB1, 3, ControlType::Encoder);
    // The +1, +2 and +3 offsets appear in the script constants as the _B, _C and _D suffixes. Each
    // expected line ends in CRLF.
    const auto text = MidiScriptExport::text (engine->midiMapping(), engine->mappedCommands(), "x.c", "now");
    EXPECT_TRUE (text.contains ("      if(value > 0) set(PITCH_C, 0.5);\r\n"));
    EXPECT_TRUE (text.contains ("      set(JOG_B, value - 64.0, 0.01, 0.1);\r\n"));
    // The encoder on the inverted pitch fader is exported with the same 0.0005 step the first test
    // checks.
    EXPECT_TRUE (text.contains ("      set(PITCH_D, (1.0 - get(PITCH_D)) + valueInc * 0.0005);\r\n"));
}

} // namespace
} // namespace pt
