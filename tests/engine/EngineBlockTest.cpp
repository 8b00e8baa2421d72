// End-to-end tests of Engine: one audio block at a time as the host drives it, host MIDI
// on its way to the MIDI input thread, and the settings that one engine leaves for the next.
//
// Each engine lives in its own fresh data root. Host buffers are separate heap blocks of
// exactly the block's length, so a write past the end shows up under AddressSanitizer.

#include "DeckRig.h"
#include "TempDataRoot.h"

#include "engine/CommandTable.h"
#include "engine/Engine.h"
#include "engine/HostPosition.h"
#include "engine/SettingsFile.h"
#include "engine/SettingsRecord.h"
#include "midi/MidiInputQueue.h"
#include "midi/PackedMidi.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <thread>
#include <vector>

#if defined(__SSE__) || defined(__x86_64__)
#include <xmmintrin.h>
#endif

namespace pt
{
namespace
{

/** A host buffer: numChannels separate blocks of n floats, filled with a loud input. */
class HostBuffer
{
public:
    HostBuffer (int numChannels, int numSamples) : n (numSamples)
    {
        for (int ch = 0; ch < numChannels; ++ch)
        {
            storage.push_back (std::make_unique<float[]> (size_t (numSamples)));
            for (int i = 0; i < numSamples; ++i)
                storage.back()[size_t (i)] = float (0.9 * std::sin (0.05 * i + ch));
            pointers.push_back (storage.back().get());
        }
    }

    float* const* channels() { return pointers.data(); }
    int numChannels() const { return int (pointers.size()); }
    int numSamples() const { return n; }

    bool isSilent() const
    {
        for (const auto& channel : storage)
            for (int i = 0; i < n; ++i)
                if (channel[size_t (i)] != 0.0f)
                    return false;
        return true;
    }

    float sample (int ch, int i) const { return storage[size_t (ch)][size_t (i)]; }

private:
    int n;
    std::vector<std::unique_ptr<float[]>> storage;
    std::vector<float*> pointers;
};

HostPosition playingHost (bool playing, double tempo = 128.0)
{
    HostPosition p;
    p.valid = true;
    p.tempo = tempo;
    p.isPlaying = playing;
    p.timeSigNumerator = 4;
    p.timeSigDenominator = 4;
    return p;
}

bool waitFor (const std::function<bool()>& condition, std::chrono::milliseconds timeout = std::chrono::seconds (5))
{
    const auto end = std::chrono::steady_clock::now() + timeout;
    while (std::chrono::steady_clock::now() < end)
    {
        if (condition())
            return true;
        std::this_thread::sleep_for (std::chrono::milliseconds (1));
    }
    return condition();
}

class EngineBlockTest : public ::testing::Test
{
protected:
    TempDataRoot root;
};

//==============================================================================
// Blocks

TEST_F (EngineBlockTest, EmptyDeckGivesSilenceNotTheHostInput)
{
    Engine engine (root.options());
    ASSERT_NE (engine.deck (0), nullptr);
    ASSERT_FALSE (engine.deck (0)->holdsFrames());
    ASSERT_EQ (engine.live().decks[0].timecodeActive.load(), 0);

    for (int numChannels : { 2, 4 })
        for (int repeat = 0; repeat < 3; ++repeat)
        {
            HostBuffer buffer (numChannels, 512);
            engine.processBlock (buffer.channels(), numChannels, 512, 44100.0, playingHost (true));
            EXPECT_TRUE (buffer.isSilent()) << numChannels << " channels, block " << repeat;
        }

    EXPECT_EQ (engine.commands().get (1001), 0.0f) << "deck A's output level";
    EXPECT_EQ (engine.commands().get (1005), 0.0f) << "master meter";
    EXPECT_EQ (engine.commands().get (1006), 0.0f);
}

TEST_F (EngineBlockTest, BlocksOfAnyLengthAndChannelCountStayInBounds)
{
    Engine engine (root.options());
    const int lengths[] = { 1, 7, 333, 4096, 16383, 16384, 20000, 1, 7 };
    for (int numChannels : { 1, 2, 3 })
        for (int n : lengths)
        {
            SCOPED_TRACE (testing::Message() << numChannels << " channels, " << n << " frames");
            HostBuffer buffer (numChannels, n);
            engine.processBlock (buffer.channels(), numChannels, n, 48000.0, HostPosition::none());
            EXPECT_TRUE (buffer.isSilent());
        }

    // A host that hands over a missing channel pointer.
    HostBuffer buffer (2, 64);
    float* partial[] = { buffer.channels()[0], nullptr };
    engine.processBlock (partial, 2, 64, 48000.0, HostPosition::none());
    EXPECT_EQ (buffer.sample (0, 10), 0.0f);
    EXPECT_NE (buffer.sample (1, 10), 0.0f) << "a channel not handed over is not ours to touch";
}

TEST_F (EngineBlockTest, EmptyBlocksLeaveTheBufferAlone)
{
    Engine engine (root.options());
    HostBuffer buffer (2, 16);
    engine.processBlock (buffer.channels(), 2, 0, 44100.0, playingHost (true));
    engine.processBlock (buffer.channels(), 2, -5, 44100.0, playingHost (true));
    EXPECT_NE (buffer.sample (0, 3), 0.0f);
    EXPECT_NE (buffer.sample (1, 3), 0.0f);
}

TEST_F (EngineBlockTest, InputThroughCarriesEveryFrameOfLongBlocks)
{
    // The input buffer holds 16384 frames; a block of exactly that length fits, and a
    // longer one is rendered in pieces, so no frame of any block loses its input.
    for (int n : { 16383, 16384, 16385, 40000 })
    {
        SCOPED_TRACE (testing::Message() << n << " frames");
        Engine engine (root.options());
        DeckRig::installTrack (*engine.deck (0), [] (int) { return 0.0; }, 44100 * 2);
        engine.live().decks[0].inputThrough = 1;
        engine.live().decks[0].inputThroughGain = 1.0;

        HostBuffer buffer (2, n);
        std::vector<float> input (buffer.channels()[0], buffer.channels()[0] + n);
        engine.processBlock (buffer.channels(), 2, n, 44100.0, HostPosition::none());

        // The strip and master stage shape the level a little; the input must be there
        // in every stretch of the block, the last one included.
        for (int from = 0; from + 1024 <= n; from += 1024)
        {
            double in = 0.0, out = 0.0;
            for (int i = from; i < from + 1024; ++i)
            {
                in += double (input[size_t (i)]) * input[size_t (i)];
                out += double (buffer.sample (0, i)) * buffer.sample (0, i);
            }
            ASSERT_GT (out, 0.25 * in) << "frames from " << from;
        }
    }
}

#if defined(__SSE__) || defined(__x86_64__)
TEST_F (EngineBlockTest, DenormalInputDoesNoDenormalWorkAndTheHostsFloatModeComesBack)
{
    // A stopped deck with input-through on: the host's denormal input runs through the
    // strip, the effects and the master stage. Denormals flushed for the whole block leave
    // no subnormal sample out and raise no denormal flag that would survive the block; the
    // host's own mode (no flushing here) is exactly what it was.
    Engine engine (root.options());
    DeckRig::installTrack (*engine.deck (0), [] (int) { return 0.0; }, 44100);
    engine.live().decks[0].inputThrough = 1;
    engine.live().decks[0].inputThroughGain = 1.0;

    constexpr unsigned kFlushModes = 0x8040u, kStickyFlags = 0x003fu;
    const unsigned original = _mm_getcsr();
    _mm_setcsr (original & ~(kFlushModes | kStickyFlags));

    int subnormalOut = 0;
    unsigned before = 0, after = 0;
    for (int block = 0; block < 8; ++block)
    {
        HostBuffer buffer (2, 512);
        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < 512; ++i)
                buffer.channels()[ch][i] = (i % 2 == 0 ? 1.0f : -1.0f) * 3.0e-39f * float (1 + i % 7);

        before = _mm_getcsr();
        engine.processBlock (buffer.channels(), 2, 512, 44100.0, HostPosition::none());
        after = _mm_getcsr();
        if (after != before)
            break;

        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < 512; ++i)
                subnormalOut += std::fpclassify (buffer.sample (ch, i)) == FP_SUBNORMAL ? 1 : 0;
    }
    _mm_setcsr (original);

    EXPECT_EQ (after, before) << "the block left its float mode or flags behind";
    EXPECT_EQ (subnormalOut, 0);
}
#endif

TEST_F (EngineBlockTest, FrameCounterRunsPastThirtyTwoBits)
{
    // 2^31 frames are 13.5 hours at 44.1 kHz: the counter is seeded just below instead.
    DeckRig rig;
    rig.install ([] (int i) { return sine (i, 440.0); }, 44100 * 2);
    const std::int64_t seed = std::int64_t (INT32_MAX) - 1000;
    rig.deck().frameCounter = seed;
    rig.press (CommandIndex::PlayPause);
    rig.render (44100 / 4);
    EXPECT_GT (std::int64_t (rig.deck().frameCounter.load()), std::int64_t (INT32_MAX));
    EXPECT_LT (std::int64_t (rig.deck().frameCounter.load()), seed + 44100);
}

TEST_F (EngineBlockTest, SampleRateFollowsTheHost)
{
    Engine engine (root.options());
    EXPECT_EQ (engine.sampleRate(), 44100.0) << "before the first block";

    HostBuffer buffer (2, 32);
    engine.processBlock (buffer.channels(), 2, 32, 48000.0, HostPosition::none());
    EXPECT_EQ (engine.sampleRate(), 48000.0);

    engine.processBlock (buffer.channels(), 2, 32, 0.0, HostPosition::none());
    EXPECT_EQ (engine.sampleRate(), 48000.0) << "a host without a rate keeps the last one";
}

//==============================================================================
// Host position

TEST_F (EngineBlockTest, HostWithoutPositionOrTempoRunsAt120In4_4)
{
    Engine engine (root.options());
    HostBuffer buffer (2, 64);

    // A record the host did not fill: whatever its fields say is ignored.
    HostPosition unfilled;
    unfilled.valid = false;
    unfilled.tempo = 90.0;
    unfilled.timeSigNumerator = 7;
    unfilled.timeSigDenominator = 8;
    unfilled.isPlaying = true;
    engine.processBlock (buffer.channels(), 2, 64, 44100.0, unfilled);
    auto p = engine.lastHostPosition();
    EXPECT_EQ (p.tempo, 120.0);
    EXPECT_EQ (p.timeSigNumerator, 4);
    EXPECT_EQ (p.timeSigDenominator, 4);
    EXPECT_FALSE (p.isPlaying);
    EXPECT_FALSE (p.valid);

    for (double tempo : { 0.0, -30.0, double (std::nan ("")) })
    {
        SCOPED_TRACE (tempo);
        engine.processBlock (buffer.channels(), 2, 64, 44100.0, playingHost (true, tempo));
        p = engine.lastHostPosition();
        EXPECT_EQ (p.tempo, 120.0);
        EXPECT_EQ (p.timeSigNumerator, 4);
        EXPECT_EQ (p.timeSigDenominator, 4);
        EXPECT_TRUE (p.valid);
    }

    auto threeFour = playingHost (false, 97.5);
    threeFour.timeSigNumerator = 3;
    threeFour.timeInSeconds = 12.5;
    engine.processBlock (buffer.channels(), 2, 64, 44100.0, threeFour);
    p = engine.lastHostPosition();
    EXPECT_EQ (p.tempo, 97.5);
    EXPECT_EQ (p.timeSigNumerator, 3);
    EXPECT_EQ (p.timeSigDenominator, 4);
    EXPECT_EQ (p.timeInSeconds, 12.5);
}

TEST_F (EngineBlockTest, HostTransportStateFollowsTheHost)
{
    // The engine records a host start (playing false -> true) for the deck's beat alignment.
    // A block without position information knows nothing of the transport, so it neither
    // starts nor stops it.
    Engine engine (root.options());
    HostBuffer buffer (2, 64);
    struct Step { HostPosition given; bool playing; bool started; };
    const Step sequence[] = {
        { playingHost (false), false, false }, { playingHost (true), true, true }, { playingHost (true), true, false },
        { HostPosition::none(), false, false }, { playingHost (true), true, false }, { playingHost (false), false, false },
        { playingHost (true), true, true },
    };
    for (const auto& step : sequence)
    {
        engine.processBlock (buffer.channels(), 2, 64, 44100.0, step.given);
        EXPECT_EQ (engine.lastHostPosition().isPlaying, step.playing);
        EXPECT_EQ (engine.hostStartedInLastBlock(), step.started);
        EXPECT_TRUE (buffer.isSilent());
    }
}

//==============================================================================
// Host MIDI

TEST_F (EngineBlockTest, HostMidiReachesTheInputThreadAsOneWord)
{
    Engine engine (root.options (true));

    const std::uint8_t programChange[] = { 0xC0, 0x05 };
    const std::uint8_t controller[] = { 0xB2, 0x07, 0x64 };
    engine.queueHostMidi (programChange, 2);
    engine.queueHostMidi (controller, 3);

    ASSERT_TRUE (waitFor ([&] { return engine.midiMessagesHandled() >= 1; }));
    std::this_thread::sleep_for (std::chrono::milliseconds (30));
    EXPECT_EQ (engine.midiMessagesHandled(), 1u) << "the two-byte event must have been dropped";
    auto m = engine.lastMidiMessage();
    EXPECT_EQ (m.status, 0xB2);
    EXPECT_EQ (m.data, 0x07);
    EXPECT_EQ (m.value, 0x64);

    const std::uint8_t noteOff[] = { 0x83, 60, 64 };
    engine.queueHostMidi (noteOff, 3);
    ASSERT_TRUE (waitFor ([&] { return engine.midiMessagesHandled() >= 2; }));
    m = engine.lastMidiMessage();
    EXPECT_EQ (m.status, 0x93) << "a Note Off arrives as a Note On";
    EXPECT_EQ (m.data, 60);
    EXPECT_EQ (m.value, 0);
}

TEST_F (EngineBlockTest, HostMidiBurstNeverBlocksAndCountsWhatItDrops)
{
    Engine engine (root.options());
    const std::uint8_t controller[] = { 0xB0, 0x10, 0x20 };

    const auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < 600; ++i)
        engine.queueHostMidi (controller, 3);
    const auto elapsed = std::chrono::steady_clock::now() - start;

    EXPECT_LT (elapsed, std::chrono::milliseconds (500)) << "the audio thread must not wait for room";
    EXPECT_EQ (engine.midiInputQueue().droppedCount(), 600u - MidiInputQueue::kCapacity);
}

TEST_F (EngineBlockTest, HostMidiBurstIsDeliveredUpToTheQueueSize)
{
    Engine engine (root.options (true));
    const std::uint8_t controller[] = { 0xB0, 0x10, 0x20 };

    const auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < 600; ++i)
        engine.queueHostMidi (controller, 3);
    EXPECT_LT (std::chrono::steady_clock::now() - start, std::chrono::milliseconds (500));

    const auto dropped = engine.midiInputQueue().droppedCount();
    EXPECT_LE (dropped, 600u - MidiInputQueue::kCapacity);
    EXPECT_TRUE (waitFor ([&] { return engine.midiMessagesHandled() == 600u - dropped; },
                          std::chrono::seconds (10)))
        << "handled " << engine.midiMessagesHandled() << ", dropped " << dropped;
}

//==============================================================================
// Settings across engines

std::vector<std::uint8_t> readAll (const std::filesystem::path& path)
{
    std::ifstream in (path, std::ios::binary);
    return { std::istreambuf_iterator<char> (in), std::istreambuf_iterator<char>() };
}

TEST_F (EngineBlockTest, MasterVolumeIsSavedAtDestructionAndRestoredByTheNextEngine)
{
    const auto file = std::filesystem::path (root.path()) / "setup" / "platterama_mini.set";
    {
        Engine first (root.options());
        EXPECT_TRUE (first.isFirstRun()) << "an empty folder is a first run";
        first.commands().set (CommandIndex::MasterVolume, 0.5f, 1.0f, 1.0f);
        first.requestAutomix (true);
    }

    ASSERT_TRUE (std::filesystem::exists (file));
    const auto bytes = readAll (file);
    ASSERT_EQ (bytes.size(), 4u + SettingsRecord::kSize);
    EXPECT_EQ (bytes[0], 0xFC); // 2300, little-endian
    EXPECT_EQ (bytes[1], 0x08);
    EXPECT_EQ (bytes[2], 0x00);
    EXPECT_EQ (bytes[3], 0x00);

    // The double is decoded byte by byte, so the test does not depend on the host's order.
    std::uint64_t bits = 0;
    for (int i = 0; i < 8; ++i)
        bits |= std::uint64_t (bytes[size_t (4 + 11264 + i)]) << (8 * i);
    double volume = 0.0;
    std::memcpy (&volume, &bits, sizeof volume);
    EXPECT_EQ (volume, 0.5);

    Engine second (root.options());
    EXPECT_FALSE (second.isFirstRun());
    EXPECT_EQ (second.master().volume(), 0.5);
    EXPECT_EQ (second.commands().get (CommandIndex::MasterVolume), 0.5f);
    EXPECT_FALSE (second.isAutomixActive()) << "automix starts off in every session";
}

} // namespace
} // namespace pt
