/*
 * Stands in for a sound card. `open` records the rate and block size, and `start` installs the
 * callback and launches a high-priority thread. That thread calls the callback with two zeroed
 * output buffers once per block, sleeping to match the block's duration. `stop` ends the thread
 * before it detaches the callback.
 */
#include "plugin/SilentClockDevice.h"

#include <vector>

namespace pt
{

SilentClockDevice::SilentClockDevice()
    : juce::AudioIODevice (kDeviceName, kTypeName), juce::Thread ("Silent clock audio")
{
}

SilentClockDevice::~SilentClockDevice()
{
    close();
}

juce::String SilentClockDevice::open (const juce::BigInteger&, const juce::BigInteger&, double rate, int block)
{
    close();
    // Zero or negative requests fall back to 44100 Hz and the default 512-frame block.
    sampleRate = rate > 0.0 ? rate : 44100.0;
    blockSize = block > 0 ? block : getDefaultBufferSize();
    opened = true;
    return {};
}

void SilentClockDevice::close()
{
    stop();
    opened = false;
}

void SilentClockDevice::start (juce::AudioIODeviceCallback* newCallback)
{
    if (! opened || newCallback == nullptr)
        return;
    stop();
    // The callback is prepared before it becomes visible to the thread, which only calls it under
    // callbackLock.
    newCallback->audioDeviceAboutToStart (this);
    {
        const juce::ScopedLock sl (callbackLock);
        callback = newCallback;
    }
    running = true;
    startThread (juce::Thread::Priority::high);
}

void SilentClockDevice::stop()
{
    // The exchange lets repeated stops, such as close after stop, do the teardown only once.
    if (! running.exchange (false))
        return;
    stopThread (2000);
    juce::AudioIODeviceCallback* old = nullptr;
    {
        const juce::ScopedLock sl (callbackLock);
        old = callback;
        callback = nullptr;
    }
    if (old != nullptr)
        old->audioDeviceStopped();
}

void SilentClockDevice::run()
{
    std::vector<float> left (static_cast<std::size_t> (blockSize), 0.0f);
    std::vector<float> right (static_cast<std::size_t> (blockSize), 0.0f);
    float* outputs[] = { left.data(), right.data() };
    // For example, 512 frames at 44100 Hz gives about 11.61 ms per block.
    const double blockMs = 1000.0 * double (blockSize) / sampleRate;
    double due = juce::Time::getMillisecondCounterHiRes();

    while (! threadShouldExit())
    {
        {
            const juce::ScopedLock sl (callbackLock);
            if (callback != nullptr)
                callback->audioDeviceIOCallbackWithContext (nullptr, 0, outputs, 2, blockSize, {});
        }
        // Deadlines accumulate from the first one, so the whole-millisecond sleeps below do not
        // drift the average pace.
        due += blockMs;
        const double now = juce::Time::getMillisecondCounterHiRes();
        // A 200 ms lag is the limit: beyond it the missed blocks are dropped rather than run back
        // to back.
        if (due < now - 200.0)
            due = now;   // fell far behind (a stalled machine): carry on from now, no burst
        else if (due > now)
            juce::Thread::sleep (int (due - now));
    }
}

} // namespace pt
