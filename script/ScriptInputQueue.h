#pragma once
// The script's own input queue: a bounded first-in first-out buffer of 512 messages, each
// with the name of the port it came from, between the script's device callbacks and
// `InputControllerThread`.
//
// A mutex and two conditions (not full, not empty). Device threads wait for room, as a
// port can afford to; the stop path only tries, since nobody may make room any more.
// The consumer waits with a timeout so that it sees its exit flag.
//
// Threads: producers are the system's MIDI threads and the stop path; one consumer.

#include <juce_core/juce_core.h>

#include <array>
#include <condition_variable>
#include <cstddef>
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

    /** Waits while the queue is full. */
    void push (ScriptMidiMessage message);
    /** False (and nothing queued) when the queue is full. */
    bool tryPush (ScriptMidiMessage message);
    /** Waits up to timeoutMs for a message; false when none came. */
    bool pop (ScriptMidiMessage& message, int timeoutMs);
    void clear();
    std::size_t size() const;

private:
    mutable std::mutex lock;
    std::condition_variable notFull, notEmpty;
    std::array<ScriptMidiMessage, kCapacity> ring;
    std::size_t head = 0, count = 0;
};

} // namespace pt
