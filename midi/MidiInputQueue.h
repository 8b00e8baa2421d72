#pragma once
// The one bounded queue (512 packed words) between MIDI producers and InMidiThread.
//
// Producers: the host's audio thread (host MIDI events, one word per three-byte event) and
// the system's MIDI callbacks (hardware ports). Consumer: InMidiThread only.
//
// The audio thread must never wait, so the queue is a lock-free ring (one sequence number
// per cell) with a counting semaphore for the consumer's wake-up: posting a semaphore never
// blocks. A full queue makes `tryPush` drop the word and count it. Device callbacks use
// `tryPush` too: the ports of a process may share one system MIDI thread, and a callback
// that waited would stall every other port (and a script's) behind this queue. `push`,
// which waits in 1 ms steps for room, is for producers that own their thread (an offline
// render).

#include "common/WakeSignal.h"

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>

namespace pt
{

class MidiInputQueue
{
public:
    static constexpr std::size_t kCapacity = 512;

    MidiInputQueue();
    ~MidiInputQueue();

    MidiInputQueue (const MidiInputQueue&) = delete;
    MidiInputQueue& operator= (const MidiInputQueue&) = delete;

    /** Never blocks; safe on the audio thread. Returns false (and counts) when full. */
    bool tryPush (std::uint32_t word) noexcept;

    /** Waits for room in 1 ms steps; never from a device callback. */
    void push (std::uint32_t word) noexcept;

    /** Waits up to timeoutMs for a word. Returns false when none arrived in time. */
    bool pop (std::uint32_t& word, int timeoutMs) noexcept;

    /** Words dropped by tryPush because the queue was full. */
    std::uint64_t droppedCount() const noexcept { return dropped.load (std::memory_order_relaxed); }

private:
    bool enqueue (std::uint32_t word) noexcept;
    bool dequeue (std::uint32_t& word) noexcept;

    struct Cell
    {
        std::atomic<std::size_t> sequence { 0 };
        std::uint32_t word = 0;
    };

    static constexpr std::size_t kMask = kCapacity - 1;
    static_assert ((kCapacity & kMask) == 0, "capacity must be a power of two");

    std::array<Cell, kCapacity> cells;
    alignas (64) std::atomic<std::size_t> enqueuePos { 0 };
    alignas (64) std::atomic<std::size_t> dequeuePos { 0 };
    std::atomic<std::uint64_t> dropped { 0 };
    WakeSignal available;   // one post per queued word
};

} // namespace pt
