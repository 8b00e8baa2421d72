#pragma once
// "OutMidiThread": controller feedback. Every 50 ms it calls the selected controller
// profile's refresher (lights and displays) and counts the pass. It only reads engine state.

#include <juce_core/juce_core.h>

#include <atomic>
#include <functional>

namespace pt
{

class OutMidiThread : private juce::Thread
{
public:
    using Refresher = std::function<void()>;

    explicit OutMidiThread (Refresher refresher);
    ~OutMidiThread() override;

    void start();
    void stop();

    bool isRunning() const { return isThreadRunning(); }
    std::uint32_t tickCount() const noexcept { return ticks.load (std::memory_order_relaxed); }

    static constexpr int kPeriodMs = 50;

private:
    void run() override;

    Refresher refresher;
    std::atomic<std::uint32_t> ticks { 0 };
};

} // namespace pt
