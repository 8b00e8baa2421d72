/*
 * Hands writes from one pushing thread to a worker thread through a single-producer ring indexed
 * by two ever-growing counters, `pushed` and `applied`. The worker sleeps on `signal`, applies
 * what is pending, runs the idle callback, then wakes `waitUntilDrained` callers; `stop` sets
 * `quit` and posts, so one last pass runs with `ending` set.
 */
#include "plugin/HostParameterRelay.h"

#include <chrono>
#include <pthread.h>

namespace pt
{

HostParameterRelay::HostParameterRelay (Apply applyWrite, Idle idleWork)
    : apply (std::move (applyWrite)), idle (std::move (idleWork))
{
    thread = std::thread ([this] { run(); });
}

HostParameterRelay::~HostParameterRelay()
{
    stop();
}

void HostParameterRelay::stop()
{
    std::call_once (stopped, [this]
    {
        quit = true;
        signal.post();
        if (thread.joinable())
            thread.join();
    });
}

bool HostParameterRelay::push (const Write& write) noexcept
{
    const auto head = pushed.load (std::memory_order_relaxed);
    // The counters never wrap back to zero, so their difference is the fill: pushed 5000 with
    // applied 904 gives 4096, which is full.
    if (head - applied.load (std::memory_order_acquire) >= std::uint64_t (kCapacity))
        return false;
    // The mask works because kCapacity is a power of two: write 4100 lands in slot 4.
    ring[size_t (head & (kCapacity - 1))] = write;
    pushed.store (head + 1, std::memory_order_release);
    return true;
}

void HostParameterRelay::applyInbox()
{
    for (auto tail = applied.load (std::memory_order_relaxed); tail != pushed.load (std::memory_order_acquire); ++tail)
    {
        apply (ring[size_t (tail & (kCapacity - 1))]);
        // Advancing after each write frees its slot at once, so push can reuse it during a long
        // batch.
        applied.store (tail + 1, std::memory_order_release);
    }
}

bool HostParameterRelay::waitUntilDrained (int timeoutMs)
{
    const auto target = pushed.load (std::memory_order_acquire);
    std::unique_lock<std::mutex> g (drainLock);
    return drained.wait_for (g, std::chrono::milliseconds (timeoutMs),
                             [&] { return applied.load (std::memory_order_acquire) >= target; });
}

void HostParameterRelay::run()
{
    pthread_setname_np (pthread_self(), "HostParamRelay");

    bool poll = false;
    for (;;)
    {
        if (poll)
            signal.waitFor (kPollMs);
        else
            signal.wait();

        // Everything written before the end is still applied: a host's last automation
        // values are not lost when it closes us.
        const bool ending = quit.load();
        applyInbox();
        poll = idle (ending);
        {
            // Taking the lock once before notifying keeps a waiter that has just checked the
            // predicate from missing this wake-up.
            std::lock_guard<std::mutex> g (drainLock);
        }
        drained.notify_all();

        if (ending)
            return;
    }
}

} // namespace pt
