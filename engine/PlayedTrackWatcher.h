#pragma once
// Tells the library when a deck has really played the track it holds, so that its play
// count and "last played" move. A load alone is not a play (DJs load and audition many
// tracks they never use); a track counts once the deck has played it for 30 seconds, or
// for half its length when it is shorter than a minute. Each load counts at most once.
//
// The deck's played-samples counter (advanced by the audio thread while the deck plays)
// is sampled by a small thread of our own a few times a second, so the audio thread
// neither reports nor waits for anything.
//
// Threads: its own polling thread calls `report`; construction and destruction on a
// control thread. `poll` may also be called directly (tests) when no thread was started.

#include <juce_core/juce_core.h>

#include <array>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <thread>

namespace pt
{

class Engine;

class PlayedTrackWatcher
{
public:
    using Report = std::function<void (int deckIndex, const juce::String& trackPath)>;

    static constexpr double kSecondsToCount = 30.0;

    /** `pollMs` 0 starts no thread (the caller polls). */
    PlayedTrackWatcher (Engine& engine, Report report, int pollMs = 250);
    ~PlayedTrackWatcher();

    PlayedTrackWatcher (const PlayedTrackWatcher&) = delete;
    PlayedTrackWatcher& operator= (const PlayedTrackWatcher&) = delete;

    /** A deck finished loading a track: its play time counts from now. */
    void trackLoaded (int deckIndex) noexcept;

    /** One look at every deck; reports the tracks that just reached their play time. */
    void poll();

    static constexpr int kDecks = 4;   // the engine's deck slots (checked where both are known)

private:

    struct Watch
    {
        std::int64_t baseline = 0;   // played samples when the track was loaded
        bool armed = false;          // a loaded track that has not counted yet
    };

    void run (int pollMs);

    Engine& engine;
    Report report;
    std::array<std::atomic<bool>, kDecks> loadedSinceLastPoll {};
    std::array<Watch, kDecks> watches {};   // poll's own state

    std::mutex wakeLock;
    std::condition_variable wake;
    bool stopping = false;
    std::thread thread;
};

} // namespace pt
