#include "midi/MidiInputQueue.h"

#include <cerrno>
#include <ctime>
#include <thread>

namespace pt
{

MidiInputQueue::MidiInputQueue()
{
    for (std::size_t i = 0; i < kCapacity; ++i)
        cells[i].sequence.store (i, std::memory_order_relaxed);

    sem_init (&available, 0, 0);
}

MidiInputQueue::~MidiInputQueue()
{
    sem_destroy (&available);
}

bool MidiInputQueue::enqueue (std::uint32_t word) noexcept
{
    auto pos = enqueuePos.load (std::memory_order_relaxed);

    for (;;)
    {
        auto& cell = cells[pos & kMask];
        const auto seq = cell.sequence.load (std::memory_order_acquire);
        const auto diff = static_cast<std::ptrdiff_t> (seq) - static_cast<std::ptrdiff_t> (pos);

        if (diff == 0)
        {
            if (enqueuePos.compare_exchange_weak (pos, pos + 1, std::memory_order_relaxed))
            {
                cell.word = word;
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

    sem_post (&available);
    return true;
}

void MidiInputQueue::push (std::uint32_t word) noexcept
{
    while (! enqueue (word))
        std::this_thread::sleep_for (std::chrono::milliseconds (1));

    sem_post (&available);
}

bool MidiInputQueue::pop (std::uint32_t& word, int timeoutMs) noexcept
{
    timespec deadline {};
    clock_gettime (CLOCK_REALTIME, &deadline);
    deadline.tv_sec += timeoutMs / 1000;
    deadline.tv_nsec += long (timeoutMs % 1000) * 1000000L;
    if (deadline.tv_nsec >= 1000000000L)
    {
        deadline.tv_sec += 1;
        deadline.tv_nsec -= 1000000000L;
    }

    while (sem_timedwait (&available, &deadline) != 0)
        if (errno != EINTR)
            return false;

    // Every post follows a completed enqueue and only this thread dequeues, so a word is
    // there; the loop only covers the instant between the producer's claim and publish.
    while (! dequeue (word))
        std::this_thread::yield();

    return true;
}

} // namespace pt
