#include "midi/InMidiThread.h"
#include "midi/MidiInputQueue.h"
#include "midi/PackedMidi.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <mutex>
#include <thread>
#include <vector>

namespace pt
{
namespace
{

TEST (PackedMidi, PacksAndNormalises)
{
    const auto word = packMidi (0xB1, 0x07, 0x64);
    EXPECT_EQ (word, 0x006407B1u);
    const auto m = unpackMidi (word);
    EXPECT_EQ (m.status, 0xB1);
    EXPECT_EQ (m.data, 0x07);
    EXPECT_EQ (m.value, 0x64);

    // A Note Off with any velocity is a Note On with value 0 on the same channel.
    const auto off = normaliseNoteOff (unpackMidi (packMidi (0x83, 60, 99)));
    EXPECT_EQ (off.status, 0x93);
    EXPECT_EQ (off.data, 60);
    EXPECT_EQ (off.value, 0);

    EXPECT_TRUE (isSystemMessage (0xF2));
    EXPECT_FALSE (isSystemMessage (0xEF));
}

TEST (MidiInputQueue, KeepsOrderAndDropsWhenFullWithoutBlocking)
{
    MidiInputQueue queue;
    for (std::uint32_t i = 0; i < MidiInputQueue::kCapacity; ++i)
        ASSERT_TRUE (queue.tryPush (i + 1));

    // The audio thread's push must return at once on a full queue, and count the loss.
    EXPECT_FALSE (queue.tryPush (9999));
    EXPECT_FALSE (queue.tryPush (9998));
    EXPECT_EQ (queue.droppedCount(), 2u);

    for (std::uint32_t i = 0; i < MidiInputQueue::kCapacity; ++i)
    {
        std::uint32_t word = 0;
        ASSERT_TRUE (queue.pop (word, 10));
        EXPECT_EQ (word, i + 1);
    }

    std::uint32_t word = 0;
    EXPECT_FALSE (queue.pop (word, 5)); // empty: times out
}

TEST (MidiInputQueue, ManyProducersOneConsumerLoseNothing)
{
    MidiInputQueue queue;
    constexpr int kProducers = 3, kPerProducer = 4000;

    std::vector<std::thread> producers;
    for (int p = 0; p < kProducers; ++p)
        producers.emplace_back ([&queue, p]
        {
            for (int i = 0; i < kPerProducer; ++i)
                queue.push (std::uint32_t (p << 16 | i)); // blocking push waits for room
        });

    std::vector<int> nextExpected (kProducers, 0);
    for (int received = 0; received < kProducers * kPerProducer; ++received)
    {
        std::uint32_t word = 0;
        ASSERT_TRUE (queue.pop (word, 2000));
        const int producer = int (word >> 16), sequence = int (word & 0xffff);
        ASSERT_LT (producer, kProducers);
        // Each producer's words arrive in the order it pushed them.
        EXPECT_EQ (sequence, nextExpected[size_t (producer)]);
        nextExpected[size_t (producer)] = sequence + 1;
    }

    for (auto& t : producers)
        t.join();
    EXPECT_EQ (queue.droppedCount(), 0u);
}

struct RecordingHandler : MidiInputHandler
{
    void handleMidiInput (const MidiMessage3& m) override
    {
        std::lock_guard<std::mutex> g (lock);
        messages.push_back (m);
    }
    void handleSystemMessage (const MidiMessage3& m) override
    {
        std::lock_guard<std::mutex> g (lock);
        system.push_back (m);
    }

    std::vector<MidiMessage3> snapshot()
    {
        std::lock_guard<std::mutex> g (lock);
        return messages;
    }

    std::mutex lock;
    std::vector<MidiMessage3> messages, system;
};

TEST (InMidiThread, NormalisesKeepsSystemMessagesFromTheMappingPathAndStopsWhileIdle)
{
    MidiInputQueue queue;
    RecordingHandler handler;
    InMidiThread thread (queue, handler);
    thread.start();

    queue.push (packMidi (0x80, 36, 127)); // Note Off
    queue.push (packMidi (0xF9, 0, 200));  // a platter message: only to the system path
    queue.push (packMidi (0xB0, 7, 100));

    for (int i = 0; i < 500 && thread.messagesHandled() < 3; ++i)
        juce::Thread::sleep (2);
    {
        std::lock_guard<std::mutex> g (handler.lock);
        ASSERT_EQ (handler.system.size(), 1u);
        EXPECT_EQ (handler.system[0].status, 0xF9);
        EXPECT_EQ (handler.system[0].value, 200);
    }

    const auto got = handler.snapshot();
    ASSERT_EQ (got.size(), 2u);
    EXPECT_EQ (got[0].status, 0x90);
    EXPECT_EQ (got[0].value, 0);
    EXPECT_EQ (got[1].status, 0xB0);
    EXPECT_EQ (got[1].value, 100);

    // Stopping a thread that waits on an empty queue must return promptly.
    const auto start = juce::Time::getMillisecondCounter();
    thread.stop();
    EXPECT_FALSE (thread.isRunning());
    EXPECT_LT (juce::Time::getMillisecondCounter() - start, 5000u);
}

} // namespace
} // namespace pt

namespace pt
{
namespace
{

TEST (InMidiThread, StopsWhenTheQueueIsFullAndTheThreadEndsWithoutDrainingIt)
{
    // The consumer is held inside the handler while a flood fills the queue; then it is
    // asked to stop and let go. It ends without emptying the queue, so the wake-up words
    // that stop() pushes must never wait for room.
    MidiInputQueue queue;
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    std::atomic<bool> inHandler { false };

    struct Holding : MidiInputHandler
    {
        Holding (std::shared_future<void> r, std::atomic<bool>& flag) : released (std::move (r)), inside (flag) {}
        void handleMidiInput (const MidiMessage3&) override { inside = true; released.wait(); }
        std::shared_future<void> released;
        std::atomic<bool>& inside;
    } handler (released, inHandler);

    InMidiThread thread (queue, handler);
    thread.start();
    queue.push (packMidi (0xB0, 1, 1));
    while (! inHandler.load())
        juce::Thread::sleep (1);
    while (queue.tryPush (packMidi (0xB0, 1, 2)))
        {}

    auto stopping = std::async (std::launch::async, [&thread] { thread.stop(); });
    juce::Thread::sleep (20);
    release.set_value();

    const bool stopped = stopping.wait_for (std::chrono::seconds (5)) == std::future_status::ready;
    EXPECT_TRUE (stopped) << "stop() waited for room in a queue nobody drains";
    if (! stopped)
    {
        std::uint32_t word = 0;
        while (queue.pop (word, 10)) {} // let the stuck push finish so the test can end
        stopping.wait();
    }
    EXPECT_FALSE (thread.isRunning());
}

} // namespace
} // namespace pt

namespace pt
{
namespace
{

TEST (InMidiThread, ServesAQueuedBacklogBackToBackAndSleepsOnlyWhenEmpty)
{
    // A full queue of fader moves is served without a pause between messages: the thread
    // goes to sleep only when it finds the queue empty (once, at the end, or before the
    // first word). A fixed pause after each message would make every gap between two
    // handled messages at least that long; here most gaps are far shorter than 1 ms
    // (a preempted thread may stretch a few).
    MidiInputQueue queue;
    for (int i = 0; i < int (MidiInputQueue::kCapacity); ++i)
        ASSERT_TRUE (queue.tryPush (packMidi (0xB0, 7, std::uint8_t (i & 0x7f))));

    struct Stamping : MidiInputHandler
    {
        void handleMidiInput (const MidiMessage3& m) override
        {
            values.push_back (m.value);
            times.push_back (std::chrono::steady_clock::now());
        }
        std::vector<int> values;
        std::vector<std::chrono::steady_clock::time_point> times;
    } handler;
    handler.values.reserve (MidiInputQueue::kCapacity);
    handler.times.reserve (MidiInputQueue::kCapacity);

    InMidiThread thread (queue, handler);
    thread.start();
    for (int i = 0; i < 2500 && thread.messagesHandled() < MidiInputQueue::kCapacity; ++i)
        juce::Thread::sleep (2);
    thread.stop();

    ASSERT_EQ (handler.values.size(), MidiInputQueue::kCapacity);
    EXPECT_LE (thread.idleWaits(), 2u);
    for (std::size_t i = 0; i < handler.values.size(); ++i)
        EXPECT_EQ (handler.values[i], int (i & 0x7f)) << "order at " << i;

    int longGaps = 0;
    for (std::size_t i = 1; i < handler.times.size(); ++i)
        if (handler.times[i] - handler.times[i - 1] >= std::chrono::milliseconds (1))
            ++longGaps;
    EXPECT_LT (longGaps, int (MidiInputQueue::kCapacity / 2)) << "the thread pauses between queued messages";
}

} // namespace
} // namespace pt
