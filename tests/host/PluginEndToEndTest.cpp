// The built Platterama2.so, loaded through its VST 2 entry by a host, headless.

#include "tests/host/VstTestHost.h"
#include "tests/support/TempFolder.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>

namespace pt::test
{
namespace
{

/** Each test gets its own data folder, as a fresh install would. */
class PluginEndToEnd : public ::testing::Test
{
protected:
    void SetUp() override    { setenv ("PLATTERAMA_DATA_DIR", dataDir.path().c_str(), 1); }
    void TearDown() override { unsetenv ("PLATTERAMA_DATA_DIR"); }

    std::vector<unsigned char> settingsFileBytes() const
    {
        std::ifstream in (dataDir / "setup/platterama_mini.set", std::ios::binary);
        return { std::istreambuf_iterator<char> (in), std::istreambuf_iterator<char>() };
    }

    TempFolder dataDir { "platterama-e2e" };
};

template <typename T>
T readLittleEndian (const std::vector<unsigned char>& bytes, size_t offset)
{
    T value {};
    std::memcpy (&value, bytes.data() + offset, sizeof (T)); // x86-64 is little-endian
    return value;
}

TEST_F (PluginEndToEnd, ReportsItsIdentityThroughTheVstEntry)
{
    VstTestHost host (builtPluginPath());
    ASSERT_TRUE (host.loaded()) << host.loadError();
    auto& fx = host.fx();

    EXPECT_EQ (fx.magic, Vst2::kEffectMagic);
    EXPECT_EQ (fx.uniqueID, 0x32373430); // "2740"
    EXPECT_EQ (fx.version, 230);
    EXPECT_EQ (fx.numInputs, 2);
    EXPECT_EQ (fx.numOutputs, 2);
    EXPECT_EQ (fx.numParams, 465);
    EXPECT_EQ (fx.numPrograms, 1);
    EXPECT_NE (fx.flags & Vst2::effFlagsHasEditor, 0);
    EXPECT_NE (fx.flags & Vst2::effFlagsCanReplacing, 0);
    EXPECT_NE (fx.flags & Vst2::effFlagsProgramChunks, 0);
    EXPECT_EQ (fx.flags & Vst2::effFlagsIsSynth, 0);

    host.start();
    EXPECT_EQ (host.dispatchString (Vst2::effGetEffectName), "Platterama2");
    EXPECT_EQ (host.dispatchString (Vst2::effGetProductString), "Platterama2");
    EXPECT_EQ (host.dispatchString (Vst2::effGetVendorString), "Corvexa");
    EXPECT_EQ (host.dispatch (Vst2::effGetVendorVersion), 230);
    EXPECT_EQ (host.dispatch (Vst2::effGetPlugCategory), Vst2::kPlugCategEffect);
}

TEST_F (PluginEndToEnd, AnswersTheCanDoQuestions)
{
    VstTestHost host (builtPluginPath());
    ASSERT_TRUE (host.loaded()) << host.loadError();
    host.start();

    const std::pair<const char*, int> answers[] = {
        { "receiveVstEvents", 1 },  { "receiveVstMidiEvent", 1 }, { "receiveVstMidiEvents", 1 },
        { "receiveVstTimeInfo", 1 }, { "conformsToWindowRules", 1 }, { "bypass", 1 },
        { "sendVstEvents", -1 },    { "sendVstMidiEvent", -1 },   { "sendVstMidiEvents", -1 },
        { "openCloseAnyThread", -1 }, { "offline", 0 },           { "midiProgramNames", 0 }, { "", 0 },
    };

    for (const auto& [question, expected] : answers)
        EXPECT_EQ (host.canDo (question), expected) << question;
}

TEST_F (PluginEndToEnd, NamesItsChannelPinsDeckLeftAndRight)
{
    VstTestHost host (builtPluginPath());
    ASSERT_TRUE (host.loaded()) << host.loadError();
    host.start();

    for (int opcode : { int (Vst2::effGetInputProperties), int (Vst2::effGetOutputProperties) })
    {
        Vst2::VstPinProperties pin {};
        ASSERT_EQ (host.dispatch (opcode, 0, 0, &pin), 1);
        EXPECT_STREQ (pin.label, "Deck L");
        ASSERT_EQ (host.dispatch (opcode, 1, 0, &pin), 1);
        EXPECT_STREQ (pin.label, "Deck R");
        EXPECT_EQ (host.dispatch (opcode, 2, 0, &pin), 0); // a stereo plug-in has two pins
    }
}

TEST_F (PluginEndToEnd, ParametersAreTheCommandSet)
{
    VstTestHost host (builtPluginPath());
    ASSERT_TRUE (host.loaded()) << host.loadError();
    host.start();

    EXPECT_EQ (host.parameterName (0), "");
    EXPECT_EQ (host.parameterName (1), "Play/Pause A");
    EXPECT_EQ (host.parameterName (297), "Master Volume");
    EXPECT_EQ (host.parameterName (464), "Cue/Play D");

    // A write is read back at once, and heard from the next block on.
    host.setParameter (297, 0.5f);
    EXPECT_FLOAT_EQ (host.getParameter (297), 0.5f);
    EXPECT_EQ (host.parameterDisplay (297), "0.50");
    EXPECT_EQ (host.parameterDisplay (21), "0.50"); // Pitch A at its centre

    // Parameter 0 has no command behind it.
    host.setParameter (0, 1.0f);
    EXPECT_EQ (host.getParameter (0), 0.0f);

    // A toggle pressed with the value it already shows still flips: host writes reach the
    // command set as they are, not filtered by "unchanged". Until the block applies the
    // press, the host reads back what it wrote.
    const std::vector<float> silence (512, 0.0f);
    ASSERT_EQ (host.getParameter (41), 1.0f); // Key Lock A starts on
    const std::pair<float, float> presses[] = { { 1.0f, 0.0f }, { 1.0f, 1.0f }, { 0.0f, 1.0f } }; // 0: ignored
    for (const auto& [written, after] : presses)
    {
        host.setParameter (41, written);
        EXPECT_EQ (host.getParameter (41), written);
        host.process (silence, silence);
        EXPECT_EQ (host.getParameter (41), after) << "after writing " << written;
    }
}

TEST_F (PluginEndToEnd, ParameterIndex2740WithTheMagicValueSetsTheAutomixLock)
{
    VstTestHost host (builtPluginPath());
    ASSERT_TRUE (host.loaded()) << host.loadError();
    host.start();

    // "Set Master A" reads 1 only while the automix lock is set and deck A is master.
    ASSERT_EQ (host.getParameter (9), 0.0f);
    host.setParameter (2740, 1.0f);   // any other value: an index outside the table, nothing
    EXPECT_EQ (host.getParameter (9), 0.0f);
    host.setParameter (2740, 4615.0f);
    EXPECT_EQ (host.getParameter (9), 1.0f);
    EXPECT_FLOAT_EQ (host.getParameter (297), 1.0f); // and no command changed
}

TEST_F (PluginEndToEnd, ChunkIsEmptyAndRestoringOneChangesNothing)
{
    VstTestHost host (builtPluginPath());
    ASSERT_TRUE (host.loaded()) << host.loadError();
    host.start();

    host.setParameter (297, 0.25f);
    EXPECT_TRUE (host.getChunk().empty());

    const std::vector<std::uint8_t> foreign { 'V', 'C', '2', '!', 0, 1, 2, 3, 0xff, 0xfe };
    host.setChunk (foreign);
    EXPECT_FLOAT_EQ (host.getParameter (297), 0.25f);
    EXPECT_TRUE (host.getChunk().empty());
}

TEST_F (PluginEndToEnd, EmptyDeckOutputsSilenceNotTheInput)
{
    VstTestHost host (builtPluginPath());
    ASSERT_TRUE (host.loaded()) << host.loadError();
    host.start (48000.0, 512);

    for (bool withTransport : { true, false })
    {
        host.transport.provided = withTransport;
        host.transport.playing = withTransport;
        for (int n : { 512, 1, 333, 4096 })
        {
            std::vector<float> loud (size_t (n), 0.9f);
            const auto out = host.process (loud, loud);
            for (const auto& channel : out)
                for (float s : channel)
                    ASSERT_EQ (s, 0.0f) << "block of " << n;
        }
    }
}

TEST_F (PluginEndToEnd, HostMidiFloodNeverStallsTheAudioCallback)
{
    VstTestHost host (builtPluginPath());
    ASSERT_TRUE (host.loaded()) << host.loadError();
    host.start();

    // Far more events than the 512-word queue holds, in one block, with two-byte messages
    // mixed in: the block must still return (the queue drops what it cannot hold).
    std::vector<std::vector<std::uint8_t>> events;
    for (int i = 0; i < 3000; ++i)
        events.push_back (i % 3 == 0 ? std::vector<std::uint8_t> { 0xC0, 5 }
                                     : std::vector<std::uint8_t> { 0xB0, 7, std::uint8_t (i & 0x7f) });
    host.sendMidi (events);

    std::vector<float> silence (512, 0.0f);
    const auto out = host.process (silence, silence);
    EXPECT_EQ (out[0].size(), 512u);
}

TEST_F (PluginEndToEnd, ClosingWritesTheSettingsFile)
{
    {
        VstTestHost host (builtPluginPath());
        ASSERT_TRUE (host.loaded()) << host.loadError();
        host.start();
        host.setParameter (297, 0.5f);
        host.close();
    }

    const auto bytes = settingsFileBytes();
    ASSERT_EQ (bytes.size(), 4u + 11584u);
    EXPECT_EQ (readLittleEndian<std::int32_t> (bytes, 0), 2300);
    EXPECT_EQ (readLittleEndian<double> (bytes, 4 + 11264), 0.5);

    // The next instance starts where this one stopped.
    VstTestHost again (builtPluginPath());
    ASSERT_TRUE (again.loaded()) << again.loadError();
    again.start();
    EXPECT_FLOAT_EQ (again.getParameter (297), 0.5f);
}

} // namespace
} // namespace pt::test
