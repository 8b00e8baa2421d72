/*
 * Numbers each host write, records it in its parameter's packed latest word, and queues it in a
 * bounded multi-producer ring whose cells are claimed by a turn counter. A write that finds the
 * ring full only sets the overflow flag, so the drain falls back to the latest words. Orders are
 * compared with wrapping arithmetic against the applied record, which decides what is still
 * pending.
 */
#include "plugin/HostParameterQueue.h"

#include <cstring>

namespace pt
{

namespace
{
    std::uint64_t pack (float value, std::uint32_t order) noexcept
    {
        std::uint32_t bits = 0;
        std::memcpy (&bits, &value, sizeof bits);
        // Value bits high, order low: one atomic word keeps a value and its own order together.
        return (std::uint64_t (bits) << 32) | order;
    }

    float valueOf (std::uint64_t word) noexcept
    {
        const auto bits = std::uint32_t (word >> 32);
        float value = 0.0f;
        std::memcpy (&value, &bits, sizeof value);
        return value;
    }
} // namespace

HostParameterQueue::HostParameterQueue()
{
    // Cell i starts at turn i: a producer at position pos fills it when turn equals pos, and the
    // drain takes it at pos + 1.
    for (std::uint64_t i = 0; i < std::uint64_t (kCapacity); ++i)
        cells[size_t (i)].turn.store (i, std::memory_order_relaxed);
}

HostParameterQueue::Write HostParameterQueue::record (int index, float value) noexcept
{
    const auto slot = size_t (index);
    // Orders start at 1, so a parameter never written, with latest and applied both 0, has nothing
    // pending.
    const auto order = written[slot].fetch_add (1, std::memory_order_relaxed) + 1;

    // Two threads writing one parameter at once may store out of turn: the newer order
    // always ends up in the word.
    auto word = latest[slot].load (std::memory_order_relaxed);
    while (after (order, std::uint32_t (word))
           && ! latest[slot].compare_exchange_weak (word, pack (value, order), std::memory_order_release,
                                                    std::memory_order_relaxed))
        {}

    return { index, value, order };
}

HostParameterQueue::Write HostParameterQueue::noteWrite (int index, float value) noexcept
{
    return record (index, value);
}

void HostParameterQueue::push (int index, float value) noexcept
{
    const auto w = record (index, value);

    auto pos = head.load (std::memory_order_relaxed);
    for (;;)
    {
        auto& cell = cells[size_t (pos & (kCapacity - 1))];
        const auto turn = cell.turn.load (std::memory_order_acquire);
        // Zero means the cell is free for pos; negative means the drain has not released it, so
        // the ring is full; positive means another producer claimed pos, so head is read again.
        const auto diff = std::int64_t (turn - pos);
        if (diff == 0)
        {
            if (head.compare_exchange_weak (pos, pos + 1, std::memory_order_relaxed))
            {
                cell.write = w;
                // Published only after the write is stored, so the drain never reads a half-filled
                // cell.
                cell.turn.store (pos + 1, std::memory_order_release);
                return;
            }
        }
        else if (diff < 0)
        {
            // Full: the write lives on as its parameter's latest value.
            overflows.fetch_add (1, std::memory_order_relaxed);
            overflowed.store (true, std::memory_order_release);
            return;
        }
        else
        {
            pos = head.load (std::memory_order_relaxed);
        }
    }
}

void HostParameterQueue::markApplied (const Write& w) noexcept
{
    auto& record = applied[size_t (w.index)];
    auto current = record.load (std::memory_order_relaxed);
    while (after (w.order, current)
           && ! record.compare_exchange_weak (current, w.order, std::memory_order_release, std::memory_order_relaxed))
        {}
}

HostParameterQueue::Write HostParameterQueue::latestWrite (int index) const noexcept
{
    const auto word = latest[size_t (index)].load (std::memory_order_acquire);
    return { index, valueOf (word), std::uint32_t (word) };
}

bool HostParameterQueue::pendingValue (int index, float& value) const noexcept
{
    if (! carries (index))
        return false;
    const auto w = latestWrite (index);
    if (! isNewer (w))
        return false;
    value = w.value;
    return true;
}

bool HostParameterQueue::hasWaitingWrites() const noexcept
{
    // Head differs from taken while claimed cells wait, even one still being filled.
    return overflowed.load (std::memory_order_acquire)
        || head.load (std::memory_order_acquire) != taken.load (std::memory_order_acquire);
}

} // namespace pt
