#pragma once
// Carries host parameter writes that arrive on the host's audio thread over to a thread
// of their own, where they run as commands.
//
// Commands take the engine lock and may touch files (a grid edit writes the track's
// analysis file). Hosts commonly send automation from their audio callback, which must
// never wait for a lock the editor or a loader holds, nor touch the disk. So a write
// made on the audio thread only goes into a fixed ring (no allocation, no lock) and
// wakes the relay thread, which applies it a moment later, in order. Writes from any
// other thread do not come here: they run at once, as before.
//
// Threads: `push` from one producer at a time (the host's audio thread); `apply` on the
// relay's own thread; `waitUntilDrained` from anywhere else.

#include "common/WakeSignal.h"

#include <array>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <thread>

namespace pt
{

class HostParameterRelay
{
public:
    static constexpr int kCapacity = 4096;   // a power of two

    using Apply = std::function<void (int index, float value)>;

    explicit HostParameterRelay (Apply apply);
    ~HostParameterRelay();

    HostParameterRelay (const HostParameterRelay&) = delete;
    HostParameterRelay& operator= (const HostParameterRelay&) = delete;

    /** Queues a write; false (and the write dropped, counted) when the ring is full. */
    bool push (int index, float value) noexcept;

    /** Writes dropped because the ring was full. */
    std::uint64_t droppedWrites() const noexcept { return dropped.load(); }

    /** Waits until every write pushed so far has been applied; false on time-out. */
    bool waitUntilDrained (int timeoutMs);

private:
    struct Write
    {
        int index;
        float value;
    };

    void run();

    Apply apply;
    std::array<Write, kCapacity> ring {};
    std::atomic<std::uint64_t> pushed { 0 }, applied { 0 }, dropped { 0 };
    std::atomic<bool> quit { false };
    WakeSignal wake;

    std::mutex drainLock;
    std::condition_variable drained;

    std::thread thread;
};

} // namespace pt
