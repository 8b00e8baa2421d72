#pragma once
// The thread that applies host parameter writes which may not run on the audio thread.
//
// Most writes are a few atomic stores, and the audio thread applies them itself at the
// start of a block. The rest take the engine lock for several fields at once, touch files,
// allocate or ask the user (see CommandSet::canApplyLockFree); the block hands those over
// through a fixed ring (no allocation, no lock) and this thread applies them a moment
// later, in the order they were written. While no block runs (before the first one, or
// when the host stops calling), this thread also applies the writes still waiting in the
// host queue: the processor's idle callback does that after each wake-up.
//
// Threads: `push` from the thread that holds the host queue's drain (one at a time);
// `wake` from any thread, the audio thread included (it never blocks); `applyInbox` only
// on the relay's own thread (from the idle callback); `waitUntilDrained` from anywhere else.

#include "common/WakeSignal.h"
#include "plugin/HostParameterQueue.h"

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
    static constexpr int kPollMs = 20;       // while host writes wait for a block

    using Write = HostParameterQueue::Write;
    using Apply = std::function<void (const Write&)>;
    /** Runs on the relay's thread after every wake-up; true while host writes still wait
        (the relay then looks again after kPollMs). `ending` is set for the last call. */
    using Idle = std::function<bool (bool ending)>;

    HostParameterRelay (Apply apply, Idle idle);
    /** Stops the thread if `stop` was not called. */
    ~HostParameterRelay();

    /** Applies what was written so far (the idle callback's last call, `ending` set), then
        ends the thread. The owner calls it before anything the callbacks touch goes; later
        calls, and `wake` after it, do nothing. Not from the relay's own thread. */
    void stop();

    HostParameterRelay (const HostParameterRelay&) = delete;
    HostParameterRelay& operator= (const HostParameterRelay&) = delete;

    /** Queues a write for this thread; false when the ring is full (the caller keeps it). */
    bool push (const Write& write) noexcept;

    /** Wakes the relay: writes were handed over, or host writes wait. */
    void wake() noexcept { signal.post(); }

    /** True while writes handed over wait to be applied. */
    bool hasPending() const noexcept
    {
        return applied.load (std::memory_order_acquire) != pushed.load (std::memory_order_acquire);
    }

    /** Applies what was handed over so far; relay thread only. */
    void applyInbox();

    /** Waits until every write handed over so far has been applied; false on time-out. */
    bool waitUntilDrained (int timeoutMs);

private:
    void run();

    Apply apply;
    Idle idle;
    std::array<Write, kCapacity> ring {};
    std::atomic<std::uint64_t> pushed { 0 }, applied { 0 };
    std::atomic<bool> quit { false };
    std::once_flag stopped;
    WakeSignal signal;

    std::mutex drainLock;
    std::condition_variable drained;

    std::thread thread;
};

} // namespace pt
