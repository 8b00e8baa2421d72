#pragma once
// Builds a deck's overview beside the decoder instead of after each packet.
//
// The loader stores decoded frames and says how far it got; this worker follows behind on
// its own thread, feeding the stored frames to the OverviewBuilder. On a machine with a
// second core the overview (the per-bin extremes, RMS and the band FFTs) then costs the
// load almost no time; on one core it costs what it always did.
//
// Threads: `begin`, `advanceTo` and `finish` from the loader thread only; the work on the
// worker's own thread. The frames below the count given to `advanceTo` must be stored.

#include "deck/OverviewBuilder.h"

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>

namespace pt
{

class OverviewWorker
{
public:
    /** Frames gathered before a sleeping worker is woken. */
    static constexpr int kWakeBatchFrames = 65536;

    OverviewWorker (OverviewBuilder& builder, const std::int16_t* interleavedFrames);
    ~OverviewWorker();

    OverviewWorker (const OverviewWorker&) = delete;
    OverviewWorker& operator= (const OverviewWorker&) = delete;

    /** A new load: the builder is reset and the worker starts from frame 0. */
    void begin();

    /** Frames 0 .. count-1 are stored and may be added. Cheap: it wakes the worker only
        when the worker sleeps. */
    void advanceTo (int count) noexcept;

    /** Waits until every frame given so far is in the overview. */
    void finish();

private:
    void run();

    OverviewBuilder& builder;
    const std::int16_t* frames;

    std::atomic<int> target { 0 };
    std::atomic<int> done { 0 };
    std::atomic<bool> sleeping { false };

    std::mutex lock;
    std::condition_variable wake, caughtUp;
    bool quit = false;

    std::thread thread;
};

} // namespace pt
