#pragma once
// What ties the music library to the engine: tempos measured by analysis land in the
// songs' `bpm` (with `analyzed` set), the deck's tempo after a load is stored with its
// song, "Analyze" hands the selected songs to the batch analysis, and the library's
// status line reads the batch's progress. A track loaded into a deck refills the
// recommendation list with what mixes after it.
//
// At start the iTunes library named in the settings is read into the iTunes tables, on a
// thread of the link's own ("iTunes Library"): a plug-in's constructor never waits for a
// large file, and the file is parsed once for every deck (ItunesParseCache). The destructor
// stops that thread (it stops waiting for the parse at once) and joins it.
//
// Threads: the listener calls come on the analysis and loader threads, and the played
// marks on the watcher's thread; they only run SongManager statements (under its lock).
// `analyze` and `statusText` from control threads. Never the audio thread.

#include "engine/PTPluginListener.h"
#include "engine/PlayedTrackWatcher.h"
#include "library/ItunesLibraryReader.h"
#include "library/SongManager.h"

#include <atomic>
#include <thread>
#include <vector>

namespace pt
{

class Engine;

class LibraryLink final : private PTPluginListener
{
public:
    /** `playedPollMs` is how often the decks' play time is looked at (0: never, the
        caller polls `playedTracks()` itself). */
    LibraryLink (Engine& engine, SongManager& library, int playedPollMs = 250);
    ~LibraryLink() override;

    LibraryLink (const LibraryLink&) = delete;
    LibraryLink& operator= (const LibraryLink&) = delete;

    /** Reads the iTunes library file that the settings name into the iTunes tables, when
        "Show iTunes Library" is on, on the calling thread (the constructor starts the same
        on the link's thread). Control threads. */
    ItunesReadResult readItunesLibrary();
    /** Waits for the read the constructor started; false on time-out. */
    bool waitForItunesLibrary (int timeoutMs);

    /** "Analyze": starts the batch analysis of these songs (a running batch is cancelled).
        Returns how many files were handed over. */
    int analyze (const std::vector<int>& songIds);
    /** "Analyzing [n/m] : name" while the batch runs; empty when it is idle. */
    juce::String statusText() const;

    /** Fills the recommendation list with the songs that mix after `playingPath` (the
        recommendation library's choice, best first); the list is emptied when there are
        none or the library is missing. Returns the number of songs in the list. */
    int fillRecommendations (const juce::String& playingPath);

    /** The watcher that marks played tracks (tests poll it by hand). */
    PlayedTrackWatcher& playedTracks() noexcept { return played; }

private:
    void trackTempoFound (const juce::String& trackPath, float bpm) override;
    void trackKeyFound (const juce::String& trackPath, int key, int previousKey) override;
    void deckTempoFound (int deckIndex, double bpm) override;
    void deckLoadingFinished (int deckIndex) override;

    ItunesReadResult readItunes (bool show, const juce::File& file);

    Engine& engine;
    SongManager& library;
    std::atomic<bool> stopping { false };
    std::atomic<bool> itunesRead { false };
    std::thread itunesReader;    // stopped and joined first in the destructor
    PlayedTrackWatcher played;   // last: its thread stops before the rest goes
};

} // namespace pt
