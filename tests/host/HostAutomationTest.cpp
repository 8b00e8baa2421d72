// Host automation through the processor's parameters, driven the way JUCE's VST 2 wrapper
// drives them: `setValue` on the host's processing thread, then `processBlock`.

#include "engine/CommandTable.h"
#include "engine/DeckLoader.h"
#include "plugin/CPlatterama.h"
#include "tests/support/AudioFixtures.h"
#include "tests/support/BuiltDecoder.h"
#include "tests/support/TempFolder.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstring>
#include <future>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

namespace pt
{
namespace
{

using namespace CommandIndex;

/** A processor in a data root of its own, with a playing track loaded through the engine. */
struct LoadedProcessor
{
    // Each instance gets its own data root, and the fixed anti-denormal seed makes whatever it
    // seeds start the same in every instance; the bit-identical test compares renders from
    // separate instances and depends on that. MIDI threads are not started.
    explicit LoadedProcessor (bool loadTrack = true)
    {
        Engine::Options o;
        o.dataRoot = dataDir.path();
        o.userMusicFolder = dataDir / "music";
        o.startMidiThreads = false;
        o.antiDenormalSeed = 12345;
        processor = std::make_unique<CPlatterama> (o);

        if (loadTrack)
        {
            test::TestSignalOptions signal;
            signal.clicks = true;
            const auto track = dataDir / "groove.wav";
            // Four seconds of 16-bit stereo at 44100 Hz with clicks, so the output has audible
            // energy to check.
            EXPECT_FALSE (test::writeTestWav (track, 44100 * 4, 2, 44100, test::WavSampleType::int16, signal).empty());
            EXPECT_EQ (engine().loadTrack (0, juce::File (track)), Engine::LoadOutcome::Started);
            // Waits for the loader thread to finish decoding before play is set, so the first
            // block already has frames.
            EXPECT_TRUE (engine().loader (0)->waitUntilIdle (20000));
            // Writes PlayPause straight into the command table rather than through a host
            // parameter, so the track is playing from the first block.
            engine().commands().set (PlayPause, 1.0f);
        }
        // 1024 covers the largest block renderWithAutomation asks for, which is 200 + 823 = 1023
        // frames.
        processor->prepareToPlay (44100.0, 1024);
    }

    Engine& engine() { return processor->engine(); }
    // Indexes the processor's parameter list by CommandIndex value, which assumes the two use the
    // same order.
    juce::AudioProcessorParameter& parameter (int index) { return *processor->getParameters()[index]; }

    test::TempFolder dataDir { "platterama-automation" };
    std::unique_ptr<CPlatterama> processor;
};

/** The automation lane of block k: volume, the three EQ bands and the filter. */
struct Lane
{
    int index;
    // A function of the block number only, so every run writes the same values in the same order.
    float (*value) (int block);
};

// All lanes stay within 0..1. Volume swings over 0.25..0.95, EqMid steps by 0.07 and wraps (k 15
// gives 0.05), and EqLow alternates between 0.2 and 0.9 every ten blocks.
const Lane kLanes[] = {
    { Volume,  [] (int k) { return 0.6f + 0.35f * std::sin (0.11f * float (k)); } },
    { EqHigh,  [] (int k) { return 0.5f + 0.45f * std::sin (0.07f * float (k)); } },
    { EqMid,   [] (int k) { return float ((k * 7) % 100) / 100.0f; } },
    { EqLow,   [] (int k) { return k % 20 < 10 ? 0.2f : 0.9f; } },
    { Filter,  [] (int k) { return 0.5f + 0.5f * std::sin (0.05f * float (k)); } },
};

/** Renders with automation written before every block on one processing thread; the
    output, and how many writes were not yet heard in the block right after them. */
std::vector<float> renderWithAutomation (LoadedProcessor& p, int blocks, int& lateWrites)
{
    std::vector<float> out;
    lateWrites = 0;
    // Blocks run on one thread separate from the test, as a host's audio thread would. It is
    // joined before returning, so out and lateWrites are complete.
    std::thread processing ([&]
    {
        juce::AudioBuffer<float> buffer (2, 1024);
        juce::MidiBuffer midi;
        for (int k = 0; k < blocks; ++k)
        {
            // The block size cycles through 200..1023 frames; for example, k 3 gives 1011 % 824 =
            // 187, so n is 387.
            const int n = 200 + (k * 337) % 824;   // hosts change their block size
            for (const auto& lane : kLanes)
                p.parameter (lane.index).setValue (lane.value (k));

            // The buffer was built with 1024 frames, and the last argument asks it not to
            // reallocate when shrinking or growing within that.
            buffer.setSize (2, n, false, false, true);
            buffer.clear();
            p.processor->processBlock (buffer, midi);
            // Output is laid out block by block, left channel then right channel, so two runs
            // compare sample for sample.
            out.insert (out.end(), buffer.getReadPointer (0), buffer.getReadPointer (0) + n);
            out.insert (out.end(), buffer.getReadPointer (1), buffer.getReadPointer (1) + n);

            // Exact float comparison: a write counts as late unless the engine's command holds the
            // very value written before this block.
            for (const auto& lane : kLanes)
                if (p.engine().commands().get (lane.index) != lane.value (k))
                    ++lateWrites;
        }
    });
    processing.join();
    return out;
}

TEST (HostAutomation, WritesOnTheProcessingThreadRenderBitIdenticallyEveryRun)
{
    constexpr int kRuns = 20, kBlocks = 200;
    std::vector<float> first;
    for (int run = 0; run < kRuns; ++run)
    {
        SCOPED_TRACE (testing::Message() << "run " << run);
        LoadedProcessor p;
        // Guards against a load that has not finished, in which case every run would render the
        // same silence.
        ASSERT_TRUE (p.engine().deck (0)->holdsFrames());

        int late = 0;
        const auto out = renderWithAutomation (p, kBlocks, late);
        EXPECT_EQ (late, 0) << "writes not heard in the block right after them";

        if (run == 0)
        {
            double energy = 0.0;
            for (float v : out)
                energy += double (v) * v;
            // Mean square energy above 1e-4 proves sound came out; otherwise identical silent
            // renders would pass the comparison.
            ASSERT_GT (energy / double (out.size()), 1.0e-4) << "the track plays";
            first = out;
            continue;
        }
        ASSERT_EQ (out.size(), first.size());
        // memcmp compares the raw bits, so even differences of one ulp between runs fail.
        EXPECT_EQ (std::memcmp (out.data(), first.data(), out.size() * sizeof (float)), 0)
            << "the render differs from the first run";
    }
}

/** Notes every thread that asks for the engine lock. */
struct LockRequests : Engine::LockProbe
{
    // Called from whichever thread asks for the engine lock, so the set is guarded by its own
    // mutex.
    void lockRequested() noexcept override
    {
        std::lock_guard<std::mutex> g (lock);
        threads.insert (std::this_thread::get_id());
    }
    // Returns a copy taken under the mutex, so the caller can read it without holding the lock.
    std::set<std::thread::id> snapshot()
    {
        std::lock_guard<std::mutex> g (lock);
        return threads;
    }
    std::mutex lock;
    std::set<std::thread::id> threads;
};

TEST (HostAutomation, WorkerThreadHostsNeverAskForTheEngineLockAndHearEveryWriteInTheNextBlock)
{
    // A host that runs every block on another worker thread and automates from it. The
    // editor holds the engine lock all along: a worker that asked for it would hang.
    LoadedProcessor p;
    LockRequests requests;
    // Installed before any block runs, so every request during the test is recorded.
    p.engine().setLockProbe (&requests);

    // Families that are a few atomic stores, and one that is not (Snap: handed on).
    const Lane lanes[] = {
        { Volume,      [] (int k) { return float (k % 10) / 10.0f; } },
        { Gain,        [] (int k) { return float ((k * 3) % 10) / 10.0f; } },
        { EqLow,       [] (int k) { return float ((k * 7) % 10) / 10.0f; } },
        { Filter,      [] (int k) { return k % 2 == 0 ? 0.25f : 0.75f; } },
        { Crossfader,  [] (int k) { return float (k % 5) / 4.0f; } },
        { MasterVolume,[] (int k) { return 0.5f + float (k % 4) / 10.0f; } },
        { Pitch,       [] (int k) { return float (k % 8) / 8.0f; } },
    };

    std::set<std::thread::id> workers;
    int late = 0, keyLockFlips = 0;
    const float snapBefore = p.engine().commands().get (Snap);
    std::promise<void> done;
    auto finished = done.get_future();
    std::thread host;
    {
        // The test thread holds the engine lock for the whole run, as the editor would. If any
        // setValue or processBlock waited for it, the host thread would never signal done, and the
        // 60-second wait below would fail.
        const juce::ScopedLock editor (p.engine().lock());
        host = std::thread ([&]
        {
            juce::AudioBuffer<float> buffer (2, 256);
            juce::MidiBuffer midi;
            for (int k = 0; k < 120; ++k)
            {
                // A new thread for every block gives each block a different thread id, as a host
                // using a worker pool would.
                std::thread worker ([&]
                {
                    // Only one worker runs at a time, since each is joined before the next starts,
                    // so the shared set needs no lock.
                    workers.insert (std::this_thread::get_id());
                    const auto keyLockBefore = p.engine().commands().get (KeyLock);
                    for (const auto& lane : lanes)
                        p.parameter (lane.index).setValue (lane.value (k));
                    // KeyLock is a toggle: each write of 1.0 flips it once, so 120 blocks must
                    // give exactly 120 flips.
                    p.parameter (KeyLock).setValue (1.0f);        // a toggle: flips once per press
                    // Snap is written only once, at block 60. It is handed on rather than applied
                    // in the block, so it is checked after the relay instead of in the loop.
                    if (k == 60)
                        p.parameter (Snap).setValue (1.0f);

                    buffer.clear();
                    p.processor->processBlock (buffer, midi);

                    for (const auto& lane : lanes)
                    {
                        // Pitch is held inverted: a host write of 0.25 (k 2) must read 0.75 from
                        // the command table.
                        const float expected = lane.index == Pitch ? 1.0f - lane.value (k) : lane.value (k);
                        if (std::abs (p.engine().commands().get (lane.index) - expected) > 1e-6f)
                            ++late;
                    }
                    if (p.engine().commands().get (KeyLock) != keyLockBefore)
                        ++keyLockFlips;
                });
                worker.join();
            }
            done.set_value();
        });
        ASSERT_EQ (finished.wait_for (std::chrono::seconds (60)), std::future_status::ready)
            << "a worker thread waited for the engine lock";
    }
    // The host thread is joined only after the lock scope ends.
    host.join();

    EXPECT_EQ (late, 0) << "writes not applied by the block after them";
    EXPECT_EQ (keyLockFlips, 120);
    const auto askers = requests.snapshot();
    for (const auto& id : workers)
        EXPECT_EQ (askers.count (id), 0u) << "a worker thread asked for the engine lock";

    // The handed-on write reaches the engine through the relay.
    ASSERT_TRUE (p.processor->waitForParameterWrites (5000));
    // The single Snap write toggled the command once, so it must read the opposite of its value
    // before the run.
    EXPECT_EQ (p.engine().commands().get (Snap), 1.0f - snapBefore);
    // The probe lives on this test's stack, so it is detached before the test returns.
    p.engine().setLockProbe (nullptr);
}

TEST (HostAutomation, ReadBackGivesTheLastValueWrittenBeforeAndAfterTheBlock)
{
    // No track is needed: only parameter values and command values are compared.
    LoadedProcessor p (false);
    std::thread processing ([&]
    {
        juce::AudioBuffer<float> buffer (2, 128);
        juce::MidiBuffer midi;
        const std::pair<int, float> cases[] = { { Volume, 0.3f }, { EqMid, 0.8f }, { Crossfader, 0.1f },
                                                { MasterVolume, 0.42f }, { Pitch, 0.25f } };
        for (const auto& [index, value] : cases)
        {
            auto& parameter = p.parameter (index);
            parameter.setValue (value);
            // Before any block, the parameter reads back the value just written, not the engine's
            // older value.
            EXPECT_FLOAT_EQ (parameter.getValue(), value) << "index " << index << " before the block";
            buffer.clear();
            p.processor->processBlock (buffer, midi);
            // The engine's own value, in the host's direction (the pitch is kept inverted).
            const float held = p.engine().commands().get (index);
            // After the block, the parameter reports the engine's value, converted back to the
            // host's direction for Pitch.
            EXPECT_FLOAT_EQ (parameter.getValue(), index == Pitch ? 1.0f - held : held)
                << "index " << index << ": after the block the engine's own value";
        }
        // Pitch is stored inverted: read back through the command, not the write.
        EXPECT_FLOAT_EQ (p.engine().commands().get (Volume), 0.3f);
        // Pitch was written as 0.25, so the command holds 1 - 0.25 = 0.75.
        EXPECT_FLOAT_EQ (p.engine().commands().get (Pitch), 0.75f);
    });
    processing.join();
}

TEST (HostAutomation, WritesWithoutBlocksAreAppliedByTheRelay)
{
    // Before the first block, or once the host stops calling, nobody else would.
    LoadedProcessor p (false);
    // Writes arrive from a thread with no processBlock ever called, so only the relay can apply
    // them.
    std::thread automation ([&] { p.parameter (Volume).setValue (0.2f); p.parameter (PlayPause).setValue (1.0f); });
    automation.join();
    // Waits for the relay to apply the pending writes, failing if that takes longer than the given
    // limit.
    ASSERT_TRUE (p.processor->waitForParameterWrites (5000));
    EXPECT_FLOAT_EQ (p.engine().commands().get (Volume), 0.2f);
}

TEST (HostAutomation, AFullQueueKeepsTheLastValueOfEachParameter)
{
    LoadedProcessor p (false);
    // Twice the queue capacity per parameter, across two parameters, so the queue must overflow.
    constexpr int kWrites = HostParameterQueue::kCapacity * 2;
    std::thread processing ([&]
    {
        for (int i = 0; i < kWrites; ++i)
        {
            p.processor->setHostParameter (Volume, float (i) / kWrites);
            p.processor->setHostParameter (Gain, 1.0f - float (i) / kWrites);
        }
        EXPECT_GT (p.processor->overflowedParameterWrites(), 0u);
        // Even after the overflow, the parameter reports the last value written, (kWrites - 1) /
        // kWrites.
        EXPECT_FLOAT_EQ (p.parameter (Volume).getValue(), float (kWrites - 1) / kWrites);

        juce::AudioBuffer<float> buffer (2, 64);
        juce::MidiBuffer midi;
        buffer.clear();
        p.processor->processBlock (buffer, midi);
        // One block is enough to bring each command to its final written value. Gain must then be
        // the complement of Volume's last value.
        EXPECT_FLOAT_EQ (p.engine().commands().get (Volume), float (kWrites - 1) / kWrites);
        EXPECT_FLOAT_EQ (p.engine().commands().get (Gain), 1.0f - float (kWrites - 1) / kWrites);
    });
    processing.join();
}

} // namespace
} // namespace pt
