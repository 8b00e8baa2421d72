#pragma once
// "InMidiThread": the single consumer of the MIDI input queue.
//
// It takes one packed word at a time, turns a Note Off into a Note On with value 0 and hands
// everything else to the engine's handler (last-message register,
// learn capture, mapping, controller profile); system messages go their own way, to the
// controller profile that reads them. Queued messages are served back to back: a
// jog wheel or a row of faders sends thousands of messages a second, and a fixed pause
// after each would cap the rate at about 1000, fill the queue and make device callbacks
// wait. The thread sleeps only when the queue is empty, on the queue's own wake-up.

#include "midi/MidiInputQueue.h"
#include "midi/PackedMidi.h"

#include <juce_core/juce_core.h>

#include <atomic>

namespace pt
{

class MidiInputHandler
{
public:
    virtual ~MidiInputHandler() = default;
    /** Called on InMidiThread for every non-system message, in arrival order. */
    virtual void handleMidiInput (const MidiMessage3& message) = 0;
    /** Called on InMidiThread for a system message (a unit's platter message); the mapping
        and learn never see these. */
    virtual void handleSystemMessage (const MidiMessage3&) {}
};

class InMidiThread : private juce::Thread
{
public:
    InMidiThread (MidiInputQueue& queue, MidiInputHandler& handler);
    ~InMidiThread() override;

    void start();

    /** Raises the exit flag and pushes empty words every 1 ms until the thread has ended. */
    void stop();

    bool isRunning() const { return isThreadRunning(); }
    std::uint64_t messagesHandled() const noexcept { return handled.load (std::memory_order_acquire); }
    /** How often the thread found the queue empty and went to sleep on it (once per idle spell). */
    std::uint64_t idleWaits() const noexcept { return waits.load (std::memory_order_relaxed); }

private:
    void run() override;

    MidiInputQueue& queue;
    MidiInputHandler& handler;
    std::atomic<std::uint64_t> handled { 0 };
    std::atomic<std::uint64_t> waits { 0 };
};

} // namespace pt
