#pragma once
// Runs a piece of work that must end, and ends the test process when it does not: a hang
// cannot be failed and cleaned up like an ordinary check, since the stuck thread still
// uses the test's objects.

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

namespace pt::test
{

inline void mustFinish (const char* what, const std::function<void()>& work, int timeoutSeconds = 120)
{
    struct State
    {
        std::mutex lock;
        std::condition_variable done;
        bool finished = false;
    };
    auto state = std::make_shared<State>();
    std::thread ([state, &work]
    {
        work();
        const std::lock_guard<std::mutex> g (state->lock);
        state->finished = true;
        state->done.notify_all();
    }).detach();
    std::unique_lock<std::mutex> g (state->lock);
    if (! state->done.wait_for (g, std::chrono::seconds (timeoutSeconds), [&] { return state->finished; }))
    {
        std::fprintf (stderr, "\n*** hang: %s did not finish within %d s\n", what, timeoutSeconds);
        std::fflush (stderr);
        std::_Exit (1);
    }
}

} // namespace pt::test
