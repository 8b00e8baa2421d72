// The processor in-process: what the VST 2 ABI does not show.

#include "plugin/CPlatterama.h"
#include "engine/CommandTable.h"
#include "tests/support/TempFolder.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace pt
{
namespace
{

// Each test gets a new fixture object and so its own temporary folder, which every processor it
// builds uses as its data root and its user music folder.
class ProcessorTest : public ::testing::Test
{
protected:
    // Only the two paths are set; every other option keeps its default, including whether the MIDI
    // threads start, and the MIDI test below waits on them.
    Engine::Options options() const
    {
        Engine::Options o;
        o.dataRoot = dataDir.path();
        o.userMusicFolder = dataDir / "music";
        return o;
    }

    test::TempFolder dataDir { "platterama-proc" };
};

TEST_F (ProcessorTest, ChannelNamesAndFixedAnswers)
{
    CPlatterama processor (options());

    // Indexes 0 and 1 have deck names; any other index falls back to its one-based number, so 2
    // gives "3" and 9 gives "10".
    const std::pair<int, const char*> names[] = { { 0, "Deck L" }, { 1, "Deck R" }, { 2, "3" }, { 9, "10" } };
    for (const auto& [index, name] : names)
    {
        EXPECT_EQ (processor.getInputChannelName (index), name);
        EXPECT_EQ (processor.getOutputChannelName (index), name);
    }

    EXPECT_EQ (processor.getName(), "Platterama");
    EXPECT_TRUE (processor.acceptsMidi());
    EXPECT_FALSE (processor.producesMidi());
    EXPECT_FALSE (processor.silenceInProducesSilenceOut());
    EXPECT_EQ (processor.getNumPrograms(), 1);
    EXPECT_EQ (processor.getCurrentProgram(), 0);
    EXPECT_TRUE (processor.getProgramName (0).isEmpty());
    EXPECT_EQ (processor.getParameters().size(), 465);

    juce::MemoryBlock chunk;
    processor.getStateInformation (chunk);
    // getStateInformation writes nothing, so the host's project holds no chunk for this processor.
    EXPECT_EQ (chunk.getSize(), 0u);
}

TEST_F (ProcessorTest, HostMidiReachesTheMidiThreadAsPackedThreeByteWords)
{
    CPlatterama processor (options());
    auto& engine = processor.engine();

    juce::MidiBuffer midi;
    midi.addEvent (juce::MidiMessage::programChange (1, 5), 0);         // two bytes: dropped
    midi.addEvent (juce::MidiMessage::channelPressureChange (1, 9), 1); // two bytes: dropped
    midi.addEvent (juce::MidiMessage::controllerEvent (2, 7, 100), 2);
    midi.addEvent (juce::MidiMessage::noteOff (3, 60, (juce::uint8) 64), 3);

    juce::AudioBuffer<float> buffer (2, 256);
    buffer.clear();
    processor.processBlock (buffer, midi);

    // The MIDI thread handles the words after processBlock returns, so this polls up to 1000
    // times, 2 ms apart, until two messages are counted.
    for (int i = 0; i < 1000 && engine.midiMessagesHandled() < 2; ++i)
        juce::Thread::sleep (2);
    // The extra 20 ms gives a late third message time to show in the count; the two dropped
    // two-byte events must never arrive.
    juce::Thread::sleep (20); // nothing else may arrive

    EXPECT_EQ (engine.midiMessagesHandled(), 2u);
    const auto last = engine.lastMidiMessage();
    // 0x92 is a Note On status (0x90) on channel 3 (3 - 1 = 2), with its value carried as 0.
    EXPECT_EQ (last.status, 0x92);  // the Note Off on channel 3, as a Note On
    EXPECT_EQ (last.data, 60);
    EXPECT_EQ (last.value, 0);
}

TEST_F (ProcessorTest, AutomixLockHookChangesNoCommand)
{
    CPlatterama processor (options());
    auto& commands = processor.engine().commands();

    std::vector<float> before;
    for (int i = 1; i <= 465; ++i)
        before.push_back (commands.get (i));

    // Index 2740 lies outside the 465 parameters, and 4615 is the only value shown to set the
    // lock; command 1011 reports that lock.
    processor.setHostParameter (2740, 4615.0f);
    EXPECT_EQ (commands.get (1011), 1.0f);

    // Every command from 1 to 465 is compared with its snapshot; 9 is skipped because it reads the
    // lock.
    int changed = 0;
    for (int i = 1; i <= 465; ++i)
        if (commands.get (i) != before[size_t (i - 1)] && i != 9) // Set Master A reads the lock
            ++changed;
    EXPECT_EQ (changed, 0);

    // The value must match exactly: 4615.5 on a second processor leaves the lock at 0.
    CPlatterama other (options());
    other.setHostParameter (2740, 4615.5f);
    EXPECT_EQ (other.engine().commands().get (1011), 0.0f);
}

TEST_F (ProcessorTest, ParameterObjectsForwardToTheCommandSet)
{
    CPlatterama processor (options());
    // Parameter objects share the command set's indexes, so index 297 is Master Volume.
    auto* masterVolume = processor.getParameters()[297];
    masterVolume->setValue (0.3f);
    EXPECT_FLOAT_EQ (masterVolume->getValue(), 0.3f) << "read back at once, applied or not";
    // The write reaches the command set asynchronously, so the test waits up to 10000 before
    // reading the command itself.
    ASSERT_TRUE (processor.waitForParameterWrites (10000));
    EXPECT_FLOAT_EQ (processor.engine().commands().get (297), 0.3f);
    EXPECT_FLOAT_EQ (masterVolume->getValue(), 0.3f);
    EXPECT_EQ (masterVolume->getName (64), "Master Volume");
    EXPECT_EQ (masterVolume->getText (0.3f, 16), "0.30");
    EXPECT_EQ (processor.getParameters()[0]->getName (64), "");
}

} // namespace
} // namespace pt
