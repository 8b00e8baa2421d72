#pragma once
// Host parameter writes on their way from the host's threads to the audio thread.
//
// Any number of host threads push writes (a host may automate from a different worker
// thread every cycle); one consumer at a time takes them out in the order they were
// pushed: the audio thread at the start of each block, or the relay thread while no block
// runs. Pushing never allocates, locks or waits.
//
// Every write gets the next number of its parameter's own sequence, and the latest write
// of each parameter (value and number) is kept in one atomic word as well. So:
// - the ring is bounded: a write that finds it full is not lost, it lives on as its
//   parameter's latest value, and the next drain applies the latest value of every
//   parameter whose writes overflowed. At worst a burst beyond the ring collapses to the
//   last value of each parameter (intermediate values, or presses of a button, beyond the
//   4096 writes between two blocks are skipped; the order within one parameter never
//   goes backwards);
// - a write is applied only when it is newer than the last one applied for its parameter,
//   so a value taken from the overflow word is not applied again from the ring;
// - `pendingValue` answers the last value written until it has been applied, which is what
//   a host reading its parameter back right after writing it expects.
//
// Threads: `push` and `noteWrite` from any thread; `tryBeginDrain`/`drain`/`endDrain`
// from whichever thread wins the drain (the audio thread or the relay); `markApplied` from
// whichever thread applied the write; the rest from anywhere.

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>

namespace pt
{

class HostParameterQueue
{
public:
    static constexpr int kCapacity = 4096;        // a power of two
    static constexpr int kNumParameters = 466;    // host indices 0..465

    struct Write
    {
        int index = 0;
        float value = 0.0f;
        std::uint32_t order = 0;   // of this parameter's writes; wraps, compared as a difference
    };

    HostParameterQueue();

    /** True for an index this queue carries. */
    static bool carries (int index) noexcept { return index >= 0 && index < kNumParameters; }

    /** Numbers a write and records it as its parameter's latest; the caller applies it
        itself (the message thread's direct path). */
    Write noteWrite (int index, float value) noexcept;

    /** Numbers, records and queues a write; a full ring keeps it as the latest value only. */
    void push (int index, float value) noexcept;

    /** One consumer at a time: false while another thread drains. */
    bool tryBeginDrain() noexcept { return ! draining.exchange (true, std::memory_order_acquire); }
    void endDrain() noexcept { draining.store (false, std::memory_order_release); }

    /** Hands the queued writes, oldest first, to `take` (bool take (const Write&)), then
        the latest value of every parameter that overflowed. `take` returns false to stop:
        that write stays first in line for the next drain. Only between tryBeginDrain and
        endDrain. */
    template <typename Take>
    void drain (Take&& take)
    {
        for (;;)
        {
            auto& cell = cells[std::size_t (tail & (kCapacity - 1))];
            if (cell.turn.load (std::memory_order_acquire) != tail + 1)
                break;   // empty, or the next slot is still being written
            if (! take (cell.write))
                return;
            cell.turn.store (tail + kCapacity, std::memory_order_release);
            taken.store (++tail, std::memory_order_release);
        }

        if (! overflowed.exchange (false, std::memory_order_acq_rel))
            return;
        for (int index = 0; index < kNumParameters; ++index)
        {
            const auto w = latestWrite (index);
            if (isNewer (w) && ! take (w))
            {
                overflowed.store (true, std::memory_order_release);   // the rest next time
                return;
            }
        }
    }

    /** True when `w` is newer than the last write applied to its parameter. */
    bool isNewer (const Write& w) const noexcept
    {
        return after (w.order, applied[std::size_t (w.index)].load (std::memory_order_acquire));
    }

    /** The order of the last write applied to `index`. */
    std::uint32_t appliedOrder (int index) const noexcept
    {
        return applied[std::size_t (index)].load (std::memory_order_acquire);
    }

    /** Records that `w` has been applied (an older one never lowers the record). */
    void markApplied (const Write& w) noexcept;

    /** The last value written to `index` while it has not been applied yet. */
    bool pendingValue (int index, float& value) const noexcept;

    /** True while writes wait in the ring or as overflowed latest values. */
    bool hasWaitingWrites() const noexcept;

    /** Writes that found the ring full and were kept as latest values only. */
    std::uint64_t overflowCount() const noexcept { return overflows.load (std::memory_order_relaxed); }

    /** Whether order `a` comes after `b` in a parameter's wrapping sequence. */
    static bool after (std::uint32_t a, std::uint32_t b) noexcept { return std::int32_t (a - b) > 0; }

private:
    struct Cell
    {
        std::atomic<std::uint64_t> turn { 0 };
        Write write;
    };

    Write latestWrite (int index) const noexcept;
    Write record (int index, float value) noexcept;

    std::array<Cell, kCapacity> cells;
    alignas (64) std::atomic<std::uint64_t> head { 0 };
    alignas (64) std::uint64_t tail = 0;            // the draining thread's, handed on by `draining`
    std::atomic<std::uint64_t> taken { 0 };          // `tail`, for other threads to look at
    std::atomic<bool> draining { false };
    std::atomic<bool> overflowed { false };
    std::atomic<std::uint64_t> overflows { 0 };

    std::array<std::atomic<std::uint32_t>, kNumParameters> written {};   // per-parameter sequence
    std::array<std::atomic<std::uint64_t>, kNumParameters> latest {};    // value bits << 32 | order
    std::array<std::atomic<std::uint32_t>, kNumParameters> applied {};
};

} // namespace pt
