#pragma once
// Wakes one worker thread from any thread, the audio thread included.
//
// A counting semaphore: `post` is an atomic increment plus, only when the worker sleeps,
// one futex wake; it takes no lock and never blocks, so a real-time thread may call it. A
// condition variable could lose a wake-up unless the poster held its mutex, which a
// real-time thread must not take. Posts add up; the worker re-checks its own state after
// every wake-up, so extra ones are harmless.

#include <cerrno>
#include <ctime>
#include <semaphore.h>

namespace pt
{

class WakeSignal
{
public:
    WakeSignal() noexcept { sem_init (&count, 0, 0); }
    ~WakeSignal() { sem_destroy (&count); }

    WakeSignal (const WakeSignal&) = delete;
    WakeSignal& operator= (const WakeSignal&) = delete;

    void post() noexcept { sem_post (&count); }

    /** Sleeps until a post arrives (returns at once for every post already made). */
    void wait() noexcept
    {
        while (sem_wait (&count) != 0 && errno == EINTR)
            {}
    }

    /** As `wait`, but gives up after `milliseconds`; true when a post arrived. */
    bool waitFor (int milliseconds) noexcept
    {
        timespec until {};
        clock_gettime (CLOCK_REALTIME, &until);
        until.tv_sec += milliseconds / 1000;
        until.tv_nsec += long (milliseconds % 1000) * 1000000L;
        if (until.tv_nsec >= 1000000000L)
        {
            until.tv_sec += 1;
            until.tv_nsec -= 1000000000L;
        }
        for (;;)
        {
            if (sem_timedwait (&count, &until) == 0)
                return true;
            if (errno != EINTR)
                return false;
        }
    }

private:
    sem_t count;
};

} // namespace pt
