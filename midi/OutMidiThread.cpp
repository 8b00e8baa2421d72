/*
 * Runs the refresher on its own thread about every kPeriodMs and counts each pass, until stop
 * signals the thread and waits for it to end.
 */
#include "midi/OutMidiThread.h"

namespace pt
{

OutMidiThread::OutMidiThread (Refresher r)
    : juce::Thread ("OutMidiThread"), refresher (std::move (r))
{
}

OutMidiThread::~OutMidiThread()
{
    stop();
}

void OutMidiThread::start()
{
    startThread();
}

void OutMidiThread::stop()
{
    signalThreadShouldExit();
    notify();

    while (isThreadRunning())
        juce::Thread::sleep (1);
}

void OutMidiThread::run()
{
    while (! threadShouldExit())
    {
        // An empty refresher still lets the loop tick and count.
        if (refresher)
            refresher();

        ticks.fetch_add (1, std::memory_order_relaxed);
        wait (kPeriodMs); // woken early by stop()
    }
}

} // namespace pt
