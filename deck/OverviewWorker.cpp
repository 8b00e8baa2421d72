#include "deck/OverviewWorker.h"

#include <pthread.h>

namespace pt
{

OverviewWorker::OverviewWorker (OverviewBuilder& b, const std::int16_t* f)
    : builder (b), frames (f)
{
    thread = std::thread ([this] { run(); });
}

OverviewWorker::~OverviewWorker()
{
    {
        std::lock_guard<std::mutex> g (lock);
        quit = true;
    }
    wake.notify_all();
    thread.join();
}

void OverviewWorker::begin()
{
    finish();
    std::lock_guard<std::mutex> g (lock);
    builder.reset();
    target.store (0);
    done.store (0);
}

void OverviewWorker::advanceTo (int count) noexcept
{
    // Sequentially consistent with the worker's `sleeping` flag: either the worker sees
    // the new target before it sleeps, or this sees it asleep. A sleeping worker is woken
    // only once a batch has gathered: waking it for every small packet would cost more
    // than the overview work itself.
    target.store (count, std::memory_order_seq_cst);
    if (count - done.load (std::memory_order_relaxed) >= kWakeBatchFrames
        && sleeping.load (std::memory_order_seq_cst))
    {
        std::lock_guard<std::mutex> g (lock);
        wake.notify_one();
    }
}

void OverviewWorker::finish()
{
    std::unique_lock<std::mutex> g (lock);
    wake.notify_one(); // whatever is left of the last batch
    caughtUp.wait (g, [this] { return done.load() >= target.load(); });
}

void OverviewWorker::run()
{
    pthread_setname_np (pthread_self(), "OverviewWorker");

    for (;;)
    {
        int from = 0, to = 0;
        {
            std::unique_lock<std::mutex> g (lock);
            for (;;)
            {
                if (quit)
                    return;
                from = done.load();
                to = target.load (std::memory_order_seq_cst);
                if (to > from)
                    break;

                caughtUp.notify_all();
                sleeping.store (true, std::memory_order_seq_cst);
                if (target.load (std::memory_order_seq_cst) > from)
                {
                    sleeping.store (false);
                    continue;
                }
                wake.wait (g);
                sleeping.store (false);
            }
        }

        builder.addFrames (frames + 2 * std::size_t (from), from, to - from);
        done.store (to);
    }
}

} // namespace pt
