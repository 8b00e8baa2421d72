#pragma once
// The automatic mixer of one instance: plays a list through deck A as a DJ would.
//
// It owns a second playback voice of deck A (a deck with its own sample store, loader
// thread and renderer) and walks the list with a cursor. On its own thread ("Automix") it
// loads the next song into whichever voice is not the deck, measures where its music
// starts and ends, plans the transition from the two beat grids and hands the plan to the
// audio thread. There `AutomixTransition` starts the incoming voice on the planned frame,
// crossfades and swaps the basses, and at the end the incoming voice becomes the deck:
// `Engine::deck (0)` names it from then on, and the other voice waits for the next song.
//
// Threads: `beginBlock`, `mix` and `endBlock` on the audio thread (no allocation, no
// lock); `canStart`, `setListSource` on control threads; the rest on its own thread.
// Engine wires it in and stops it before the decks go.

#include "automix/AutomixCursor.h"
#include "automix/MusicBounds.h"
#include "common/AntiDenormal.h"
#include "engine/AutomixListSource.h"
#include "engine/AutomixTransition.h"

#include <juce_core/juce_core.h>

#include <array>
#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>

namespace pt
{

class Deck;
class DeckLoader;
class DeckRenderer;
class Engine;

class Automix
{
public:
    static constexpr const char* kEmptyListNotice = "*** Automix ***|The Automix List|is empty";
    static constexpr int kStepMs = 20;
    /** A plan never starts sooner than this after it is made (seconds of the outgoing song). */
    static constexpr double kPlanMarginSeconds = 0.25;

    /** Voice 0 is the engine's deck A; the second voice is made here. */
    Automix (Engine& engine, Deck& deckA, DeckLoader& loaderA, DeckRenderer& rendererA, double sampleRate);
    ~Automix();

    /** Stops the controller thread and the second voice's loader (engine shutdown). */
    void shutDown();

    // Voices (any thread) -------------------------------------------------------------------
    Deck& frontDeck() noexcept { return *voices[size_t (front.load())].deck; }
    DeckLoader& frontLoader() noexcept { return *voices[size_t (front.load())].loader; }
    Deck& spareDeck() noexcept { return *voices[size_t (1 - front.load())].deck; }
    DeckLoader& spareLoader() noexcept { return *voices[size_t (1 - front.load())].loader; }
    DeckRenderer& rendererOf (const Deck& deck) noexcept;
    /** Off the audio thread, no block running. */
    void prepare (double sampleRate);

    // Control threads -------------------------------------------------------------------
    /** Where the list comes from (nullptr: no list). The source must outlive its use. */
    void setListSource (AutomixListSource* source);
    /** Whether the list has a song to play; shows the notice when it is empty. */
    bool canStart();
    /** Wakes the controller (automix switched, settings changed). */
    void wake();
    /** The list entry the deck plays (-1: none from the list); the list view marks it. */
    int playingEntry() const noexcept { return playing.load(); }
    /** Whether the next transition is planned and waiting for its moment (or running). */
    bool transitionPlanned() const noexcept { return transition.armed(); }
    /** Whether a transition is under way (audio thread's view). */
    bool inTransition() const noexcept { return transition.running(); }
    /** Whether the controller has nothing to do before the deck plays on: the next
        transition is planned (or running), the list has no next song, or automix is off.
        An offline render waits for it before each block, so that what a live deck would
        have had time to load is there in time. */
    bool settled() const noexcept;
    /** Whether the deck plays the list's last song (nothing follows it). */
    bool playingLastSong() const noexcept { return lastSong.load(); }
    /** Where the music of the song the deck plays ends (frames of that song). */
    double musicEndOfDeck() const noexcept { return frontMusicEnd.load(); }
    /** Transitions started so far (a cut starts and ends within one block). */
    int transitionsStarted() const noexcept { return transition.startedCount(); }
    /** Plans handed to the audio thread so far (a new one follows a settings change). */
    int plansOffered() const noexcept { return planCount.load(); }
    /** Hand-overs so far (tests and the CLI wait on it). */
    int handOvers() const noexcept { return handOverCount.load(); }

    /** The audio side, for tests and benchmarks that hand it plans of their own (with
        automix off, nothing else offers one). */
    AutomixTransition& transitionStage() noexcept { return transition; }

    // Audio thread ------------------------------------------------------------------------
    void beginBlock (double rangeFactor) noexcept;
    /** After deck A's voice rendered its block, before its channel strip. */
    void mix (Deck& deck, AntiDenormalTable& antiDenormal, float* left, float* right, int n, double hostRate) noexcept;
    void endBlock() noexcept;

private:
    struct Voice
    {
        Deck* deck = nullptr;
        DeckLoader* loader = nullptr;
        DeckRenderer* renderer = nullptr;
    };
    enum class Spare { Empty, Loading, Ready, Planned };

    void run();
    void step();
    bool computeSettled() const;
    void begin();
    void finish();
    void announceNewDeck();
    void pickNextForSpare (const std::vector<automix::ListEntry>& list);
    bool checkSpareLoaded();
    void planTransition();
    automix::TrackTiming timingOf (const Deck& deck, const automix::MusicBounds& bounds) const;
    automix::ListEntry entryOfDeck (const std::vector<automix::ListEntry>& list, const Deck& deck) const;
    std::vector<automix::ListEntry> readList();

    Engine& engine;
    std::unique_ptr<Deck> secondDeck;
    std::unique_ptr<DeckLoader> secondLoader;
    std::unique_ptr<DeckRenderer> secondRenderer;
    std::array<Voice, 2> voices;
    std::atomic<int> front { 0 };
    AutomixTransition transition;

    // Controller thread.
    std::mutex sourceLock;
    AutomixListSource* source = nullptr;   // under sourceLock
    automix::AutomixCursor cursor;
    std::atomic<bool> on { false };   // automix as the controller last acted on it
    Spare spare = Spare::Empty;
    automix::ListEntry spareEntry;
    automix::MusicBounds frontBounds, spareBounds;
    struct PlannedWith
    {
        int crossfade = -1;
        bool dj = false, bass = false;
        bool operator== (const PlannedWith& o) const { return crossfade == o.crossfade && dj == o.dj && bass == o.bass; }
    } plannedWith;
    bool frontStarting = false;       // the deck itself is loading the first song
    automix::ListEntry frontEntry;
    std::atomic<int> playing { -1 };
    std::atomic<int> handOverCount { 0 };
    std::atomic<int> planCount { 0 };
    std::atomic<bool> settledFlag { true };
    std::atomic<bool> lastSong { false };
    std::atomic<double> frontMusicEnd { 0.0 };
    bool listEnded = false;   // the cursor found no next entry

    std::mutex wakeLock;
    std::condition_variable wakeUp;
    bool wakeRequested = false, quit = false;
    std::thread thread;
};

} // namespace pt
