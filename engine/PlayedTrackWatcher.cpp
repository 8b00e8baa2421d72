/*
 * Counts a load as a play once the deck's played-samples counter has moved far enough past its
 * value at load. `trackLoaded` only raises a per-deck atomic flag. `poll` takes that flag, records
 * a baseline and arms the watch, then disarms it and reports once enough seconds have passed. The
 * destructor sets `stopping` under `wakeLock` and wakes `run`, so the thread ends before the
 * members go.
 */
#include "engine/PlayedTrackWatcher.h"

#include "engine/Engine.h"

#include <algorithm>

namespace pt
{

static_assert (PlayedTrackWatcher::kDecks == Engine::kNumDeckSlots, "one watch per deck slot");

PlayedTrackWatcher::PlayedTrackWatcher (Engine& e, Report r, int pollMs) : engine (e), report (std::move (r))
{
    if (pollMs > 0)
        thread = std::thread ([this, pollMs] { run (pollMs); });
}

PlayedTrackWatcher::~PlayedTrackWatcher()
{
    {
        const std::lock_guard<std::mutex> g (wakeLock);
        stopping = true;
    }
    wake.notify_all();
    if (thread.joinable())
        thread.join();
}

void PlayedTrackWatcher::trackLoaded (int deckIndex) noexcept
{
    if (deckIndex >= 0 && deckIndex < kDecks)
        loadedSinceLastPoll[size_t (deckIndex)].store (true);
}

void PlayedTrackWatcher::run (int pollMs)
{
    std::unique_lock<std::mutex> g (wakeLock);
    while (! wake.wait_for (g, std::chrono::milliseconds (pollMs), [this] { return stopping; }))
    {
        g.unlock();
        poll();
        g.lock();
    }
}

void PlayedTrackWatcher::poll()
{
    const double hostRate = std::max (1.0, engine.sampleRate());
    for (int i = 0; i < kDecks; ++i)
    {
        const auto* deck = engine.deck (i);
        if (deck == nullptr)
            continue;

        auto& watch = watches[size_t (i)];
        const auto played = deck->playedSamples.load();
        if (loadedSinceLastPoll[size_t (i)].exchange (false))
            watch = { played, deck->loaded.load() != 0 };
        if (! watch.armed)
            continue;

        const double trackSeconds = double (deck->frames()) / std::max (1.0, deck->fileSampleRate.load());
        // A 40-second track, being shorter than 60 seconds, needs 20 seconds of play; a 3-minute
        // track needs 30.
        const double needed = trackSeconds < 2.0 * kSecondsToCount ? 0.5 * trackSeconds : kSecondsToCount;
        if (double (played - watch.baseline) / hostRate < needed)
            continue;

        // The watch is disarmed before reporting, so each load reports at most once.
        watch.armed = false;
        const auto path = juce::String::fromUTF8 (deck->trackInfo().path.c_str());
        if (path.isNotEmpty() && report)
            report (i, path);
    }
}

} // namespace pt
