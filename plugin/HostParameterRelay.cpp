#include "plugin/HostParameterRelay.h"

#include <chrono>
#include <pthread.h>

namespace pt
{

HostParameterRelay::HostParameterRelay (Apply applyWrite) : apply (std::move (applyWrite))
{
    thread = std::thread ([this] { run(); });
}

HostParameterRelay::~HostParameterRelay()
{
    quit = true;
    wake.post();
    thread.join();
}

bool HostParameterRelay::push (int index, float value) noexcept
{
    const auto head = pushed.load (std::memory_order_relaxed);
    if (head - applied.load (std::memory_order_acquire) >= std::uint64_t (kCapacity))
    {
        dropped.fetch_add (1, std::memory_order_relaxed);
        return false;
    }
    ring[size_t (head & (kCapacity - 1))] = { index, value };
    pushed.store (head + 1, std::memory_order_release);
    wake.post();
    return true;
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

    for (;;)
    {
        wake.wait();

        // Everything pushed before the end is still applied: a host's last automation
        // values are not lost when it closes us.
        for (auto tail = applied.load (std::memory_order_relaxed); tail != pushed.load (std::memory_order_acquire); ++tail)
        {
            const Write w = ring[size_t (tail & (kCapacity - 1))];
            apply (w.index, w.value);
            applied.store (tail + 1, std::memory_order_release);
        }
        {
            std::lock_guard<std::mutex> g (drainLock);
        }
        drained.notify_all();

        if (quit.load())
            return;
    }
}

} // namespace pt
