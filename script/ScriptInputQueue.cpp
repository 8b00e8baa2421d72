/*
 * A bounded first-in first-out ring of kCapacity slots guarded by one mutex. Producers append at
 * (head + count) and the one consumer takes from head. push and tryPush never wait for room, while
 * pop waits on notEmpty with a timeout.
 */
#include "script/ScriptInputQueue.h"

namespace pt
{

bool ScriptInputQueue::push (ScriptMidiMessage message)
{
    if (tryPush (std::move (message)))
        return true;
    dropped.fetch_add (1, std::memory_order_relaxed);
    return false;
}

bool ScriptInputQueue::tryPush (ScriptMidiMessage message)
{
    {
        const std::lock_guard<std::mutex> l (lock);
        if (count == kCapacity)
            return false;
        // The slot after the last queued one wraps round the array: with head 510 and count 5, the
        // message lands in slot (510 + 5) % 512 = 3.
        ring[(head + count) % kCapacity] = std::move (message);
        ++count;
    }
    notEmpty.notify_one();
    return true;
}

bool ScriptInputQueue::pop (ScriptMidiMessage& message, int timeoutMs)
{
    std::unique_lock<std::mutex> l (lock);
    if (! notEmpty.wait_for (l, std::chrono::milliseconds (timeoutMs), [this] { return count > 0; }))
        return false;
    message = std::move (ring[head]);
    head = (head + 1) % kCapacity;
    --count;
    return true;
}

void ScriptInputQueue::clear()
{
    {
        const std::lock_guard<std::mutex> l (lock);
        // Each held slot is reset, so the port names it carries are released rather than kept
        // alive until the slot is reused.
        for (std::size_t i = 0; i < count; ++i)
            ring[(head + i) % kCapacity] = {};
        head = count = 0;
    }
}

std::size_t ScriptInputQueue::size() const
{
    const std::lock_guard<std::mutex> l (lock);
    return count;
}

} // namespace pt
