#include "midi/InMidiThread.h"

namespace pt
{

InMidiThread::InMidiThread (MidiInputQueue& q, MidiInputHandler& h)
    : juce::Thread ("InMidiThread"), queue (q), handler (h)
{
}

InMidiThread::~InMidiThread()
{
    stop();
}

void InMidiThread::start()
{
    startThread();
}

void InMidiThread::stop()
{
    if (! isThreadRunning())
        return;

    signalThreadShouldExit();

    // The pushes wake a consumer that waits on an empty queue; a word 0 carries status 0,
    // which no mapping row matches. They must not wait for room: a full queue needs no
    // waking, and once the thread has ended nobody would ever make room.
    while (isThreadRunning())
    {
        queue.tryPush (0);
        juce::Thread::sleep (1);
    }

    stopThread (1000);
}

void InMidiThread::run()
{
    while (! threadShouldExit())
    {
        std::uint32_t word = 0;
        if (! queue.pop (word, 0))
        {
            // Empty: sleep on the queue's wake-up (re-checking the exit flag now and then).
            waits.fetch_add (1, std::memory_order_relaxed);
            bool got = false;
            while (! got && ! threadShouldExit())
                got = queue.pop (word, 100);
            if (! got)
                break;
        }

        if (threadShouldExit())
            break;

        const auto message = normaliseNoteOff (unpackMidi (word));

        if (isSystemMessage (message.status))
            handler.handleSystemMessage (message);
        else
            handler.handleMidiInput (message);
        handled.fetch_add (1, std::memory_order_release);   // its effects are visible to whoever sees the count
    }
}

} // namespace pt
