#pragma once
// The script's own input queue: a bounded first-in first-out buffer of 512 messages, each
// with the name of the port it came from, between the script's device callbacks and
// `InputControllerThread`.
//
// A mutex (held only to copy one message in or out) and a condition for the consumer.
// Producers never wait for room: every input port of a process may share one system MIDI
// thread (the sequencer's, on Linux), so a script that falls behind would otherwise stall
// every deck's MIDI with it. A full queue drops the message and counts it, as the deck's
// own queue does. The consumer waits with a timeout so that it sees its exit flag.
//
// Threads: producers are the system's MIDI threads and the stop path; one consumer.

#include <juce_core/juce_core.h>

#include <array>
#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <mutex>

namespace pt
{

struct ScriptMidiMessage
{
    int status = 0;
    int data = 0;
    int value = 0;
    juce::String portName;
};

class ScriptInputQueue
{
public:
    static constexpr std::size_t kCapacity = 512;

    /** Never waits: false, and the message counted as dropped, when the queue is full. */
    bool push (ScriptMidiMessage message);
    /** As push, without counting a message that finds no room (the stop path's wake-up). */
    bool tryPush (ScriptMidiMessage message);
    /** Waits up to timeoutMs for a message; false when none came. */
    bool pop (ScriptMidiMessage& message, int timeoutMs);
    void clear();
    std::size_t size() const;
    /** Messages push dropped because the queue was full. */
    std::uint64_t droppedCount() const noexcept { return dropped.load (std::memory_order_relaxed); }

private:
    mutable std::mutex lock;
    std::condition_variable notEmpty;
    std::array<ScriptMidiMessage, kCapacity> ring;
    std::size_t head = 0, count = 0;
    std::atomic<std::uint64_t> dropped { 0 };
};

} // namespace pt
