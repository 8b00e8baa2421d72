/*
 * A bounded lock-free ring in which each cell's sequence number says whose turn it is. A producer
 * claims a position on `enqueuePos`, writes the word and publishes `pos + 1`. The consumer takes a
 * cell showing `pos + 1`, reads it and stores `pos + kCapacity`, which frees the cell for the
 * producer one lap later. `tryPush` and `push` post the semaphore once per stored word, and `pop`
 * waits on it before dequeuing.
 */
#include "midi/MidiInputQueue.h"

#include <cerrno>
#include <ctime>
#include <thread>

namespace pt
{

MidiInputQueue::MidiInputQueue()
{
    // Sequence i marks cell i free for position i. For example, position 513 maps to cell 1 (513 &
    // 511), which is free once the consumer has stored 1 + 512.
    for (std::size_t i = 0; i < kCapacity; ++i)
        cells[i].sequence.store (i, std::memory_order_relaxed);
}

MidiInputQueue::~MidiInputQueue() = default;

bool MidiInputQueue::enqueue (std::uint32_t word) noexcept
{
    auto pos = enqueuePos.load (std::memory_order_relaxed);

    for (;;)
    {
        auto& cell = cells[pos & kMask];
        const auto seq = cell.sequence.load (std::memory_order_acquire);
        // A diff of 0 means the cell is free for this position. A negative diff means it still
        // holds a word from the last lap, so the queue is full. A positive diff means another
        // producer took the position.
        const auto diff = static_cast<std::ptrdiff_t> (seq) - static_cast<std::ptrdiff_t> (pos);

        if (diff == 0)
        {
            // A failed weak exchange reloads `pos` with the current value and the loop tries
            // again.
            if (enqueuePos.compare_exchange_weak (pos, pos + 1, std::memory_order_relaxed))
            {
                cell.word = word;
                // The release store makes the word visible before the consumer's acquire load sees
                // `pos + 1`.
                cell.sequence.store (pos + 1, std::memory_order_release);
                return true;
            }
        }
        else if (diff < 0)
        {
            return false; // full
        }
        else
        {
            pos = enqueuePos.load (std::memory_order_relaxed);
        }
    }
}

bool MidiInputQueue::dequeue (std::uint32_t& word) noexcept
{
    auto pos = dequeuePos.load (std::memory_order_relaxed);

    for (;;)
    {
        auto& cell = cells[pos & kMask];
        const auto seq = cell.sequence.load (std::memory_order_acquire);
        const auto diff = static_cast<std::ptrdiff_t> (seq) - static_cast<std::ptrdiff_t> (pos + 1);

        if (diff == 0)
        {
            if (dequeuePos.compare_exchange_weak (pos, pos + 1, std::memory_order_relaxed))
            {
                word = cell.word;
                cell.sequence.store (pos + kCapacity, std::memory_order_release);
                return true;
            }
        }
        else if (diff < 0)
        {
            return false; // empty
        }
        else
        {
            pos = dequeuePos.load (std::memory_order_relaxed);
        }
    }
}

bool MidiInputQueue::tryPush (std::uint32_t word) noexcept
{
    if (! enqueue (word))
    {
        dropped.fetch_add (1, std::memory_order_relaxed);
        return false;
    }

    // The post comes only after the word is stored, so the semaphore count never runs ahead of the
    // queued words.
    available.post();
    return true;
}

void MidiInputQueue::push (std::uint32_t word) noexcept
{
    while (! enqueue (word))
        std::this_thread::sleep_for (std::chrono::milliseconds (1));

    available.post();
}

bool MidiInputQueue::pop (std::uint32_t& word, int timeoutMs) noexcept
{
    if (! available.waitFor (timeoutMs))
        return false;

    // Every post follows a completed enqueue and only this thread dequeues, so a word is
    // there; the loop only covers the instant between the producer's claim and publish.
    while (! dequeue (word))
        std::this_thread::yield();

    return true;
}

} // namespace pt
