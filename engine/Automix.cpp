/*
 * Runs automix for one deck with two voices. The constructor builds the second voice and starts a
 * controller thread. That thread runs step every kStepMs milliseconds or on wake, and step moves
 * the spare voice through Empty, Loading, Ready and Planned, handing each plan to the shared
 * AutomixTransition. The audio thread calls beginBlock, mix and endBlock for each block; endBlock
 * flips the atomic front index when a transition completes. The next step takes that hand-over and
 * copies the spare's entry and bounds to the front. After each step the thread publishes
 * settledFlag, lastSong and frontMusicEnd for other threads.
 */
#include "engine/Automix.h"

#include "deck/BeatGrid.h"
#include "deck/Deck.h"
#include "deck/DeckRenderer.h"
#include "engine/DeckLoader.h"
#include "engine/Engine.h"

#include <algorithm>
#include <chrono>

namespace pt
{

namespace
{
    constexpr const char* kSkipNotice = "*** Load Error ***|File not found|or DRM protected";
}

Automix::Automix (Engine& e, Deck& deckA, DeckLoader& loaderA, DeckRenderer& rendererA, double sampleRate)
    : engine (e)
{
    // Voice 0 wraps the engine's own deck A objects. The second deck is built with deck A's index,
    // so index-based notices and loads name deck A whichever voice is in front.
    voices[0] = { &deckA, &loaderA, &rendererA };
    secondDeck = std::make_unique<Deck> (deckA.index());
    secondLoader = std::make_unique<DeckLoader> (engine, *secondDeck);
    secondRenderer = std::make_unique<DeckRenderer> (sampleRate);
    voices[1] = { secondDeck.get(), secondLoader.get(), secondRenderer.get() };
    transition.prepare (sampleRate);
    // The thread starts last, once the voices and the transition it reads are ready.
    thread = std::thread ([this] { run(); });
}

Automix::~Automix()
{
    shutDown();
}

void Automix::shutDown()
{
    {
        const std::lock_guard<std::mutex> g (wakeLock);
        // quit is set under the lock so the wait predicate in run cannot miss it between checks.
        quit = true;
    }
    wakeUp.notify_all();
    if (thread.joinable())
        thread.join();
    // After the controller has joined, the second voice's loader is cancelled and given a bounded
    // wait; deck A's own loader is left alone.
    if (secondLoader != nullptr)
    {
        secondLoader->loaderThread().cancel();
        secondLoader->waitUntilIdle (5000);
    }
}

DeckRenderer& Automix::rendererOf (const Deck& deck) noexcept
{
    // Any deck other than voice 1's deck gets voice 0's renderer.
    return voices[1].deck == &deck ? *voices[1].renderer : *voices[0].renderer;
}

void Automix::prepare (double sampleRate)
{
    // Only the second renderer is prepared here; voice 0's renderer is not prepared in this
    // method.
    secondRenderer->prepare (sampleRate);
    transition.prepare (sampleRate);
}

void Automix::setListSource (AutomixListSource* s)
{
    const std::lock_guard<std::mutex> g (sourceLock);
    source = s;
}

std::vector<automix::ListEntry> Automix::readList()
{
    const std::lock_guard<std::mutex> g (sourceLock);
    // The entries are read under sourceLock, so setListSource cannot swap the source mid-read; no
    // source gives an empty list.
    return source != nullptr ? source->entries() : std::vector<automix::ListEntry> {};
}

bool Automix::canStart()
{
    if (! readList().empty())
        return true;
    engine.notifyNotice (frontDeck().index(), kEmptyListNotice);
    return false;
}

void Automix::wake()
{
    {
        const std::lock_guard<std::mutex> g (wakeLock);
        // The flag is set under the lock so a wake that arrives while step runs still triggers
        // another pass.
        wakeRequested = true;
    }
    wakeUp.notify_all();
}

//==============================================================================
// Audio thread

void Automix::beginBlock (double rangeFactor) noexcept
{
    transition.beginBlock (frontDeck(), rendererOf (frontDeck()), spareDeck(), rangeFactor);
}

void Automix::mix (Deck& deck, AntiDenormalTable& antiDenormal, float* left, float* right, int n, double hostRate) noexcept
{
    // Only the call for the front deck mixes; a call for any other deck returns untouched.
    if (&deck != &frontDeck())
        return;
    Deck& in = spareDeck();
    // The incoming voice's beat grid and render block are built once per block and shared by every
    // piece.
    const auto beatList = in.beatGrid.read();
    const BeatGrid grid (beatList.get(), in);
    const auto block = engine.makeRenderBlock (in, &grid);
    // The block is cut into pieces of at most kMaxFrames; n of 2.5 × kMaxFrames gives two full
    // pieces and one half piece.
    for (int done = 0; done < n; done += AutomixTransition::kMaxFrames)
    {
        const int piece = std::min (AutomixTransition::kMaxFrames, n - done);
        transition.mix (deck, rendererOf (deck), in, rendererOf (in), block, antiDenormal, left + done, right + done,
                        piece, hostRate);
    }
}

void Automix::endBlock() noexcept
{
    // A true result flips front between 0 and 1, so frontDeck names the incoming voice from then
    // on.
    if (transition.endBlock (frontDeck(), spareDeck()))
        front.store (1 - front.load());
}

//==============================================================================
// Controller thread

void Automix::run()
{
    for (;;)
    {
        {
            std::unique_lock<std::mutex> g (wakeLock);
            // Wakes on timeout, quit or wake. wakeRequested is cleared under the lock before step,
            // so a later wake is kept for the next round.
            wakeUp.wait_for (g, std::chrono::milliseconds (kStepMs), [this] { return quit || wakeRequested; });
            if (quit)
                return;
            wakeRequested = false;
        }
        step();
        settledFlag = computeSettled();
        lastSong = on.load() && listEnded && spare == Spare::Empty && ! transition.running();
        frontMusicEnd = frontBounds.end;
    }
}

bool Automix::settled() const noexcept
{
    // Live checks are added to the stored flag, so a switch or pending hand-over since the last
    // step reads as unsettled.
    return settledFlag.load() && ! transition.handOverPending() && engine.isAutomixActive() == on.load();
}

bool Automix::computeSettled() const
{
    if (engine.isAutomixActive() != on)
        return false;   // switched on or off: the next step acts on it
    if (! on)
        return true;
    if (frontStarting || transition.handOverPending())
        return false;
    switch (spare)
    {
        case Spare::Planned: return true;
        case Spare::Empty:   return listEnded || transition.running();
        case Spare::Loading:
        case Spare::Ready:   break;
    }
    return false;
}

void Automix::step()
{
    // Whatever this step starts, an offline render must not run on before it is done.
    if (engine.isAutomixActive() != on.load() || transition.handOverPending())
        settledFlag = false;

    // The spare has become the front: its entry and bounds move over, and the spare state starts
    // empty for the next song.
    if (transition.takeHandOver())
    {
        frontBounds = spareBounds;
        frontEntry = spareEntry;
        playing = on.load() ? frontEntry.entryId : -1;
        spare = Spare::Empty;
        plannedWith = {};
        ++handOverCount;
        announceNewDeck();
    }

    if (! engine.isAutomixActive())
    {
        if (on)
            finish();
        return;
    }
    if (! on)
    {
        begin();
        return;
    }

    Deck& deck = frontDeck();
    // The first song is loading on the deck itself; the loader is polled without waiting. On
    // success the song starts at its measured music start, set under the engine lock.
    if (frontStarting)
    {
        if (! frontLoader().waitUntilIdle (0))
            return;
        frontStarting = false;
        if (deck.loaded.load() != 0 && deck.holdsFrames())
        {
            frontBounds = automix::MusicBounds::measure (deck.samples().frames(), deck.frames());
            playing = frontEntry.entryId;
            {
                const juce::ScopedLock sl (engine.lock());
                deck.position = std::max (0.0, frontBounds.start);
                deck.playing = 1;
                deck.startRequest = 1;
            }
        }
        else
            begin();   // skipped (the loader told why): on to the next entry
        return;
    }

    switch (spare)
    {
        case Spare::Empty:
            if (! transition.running())
                pickNextForSpare (readList());
            break;
        case Spare::Loading:
            checkSpareLoaded();
            break;
        case Spare::Ready:
        case Spare::Planned:
            planTransition();
            break;
    }

    // The audio thread may have handed the deck over since this step began: the rest
    // waits for the next step, which sees the new deck.
    if (transition.handOverPending() || &deck != &frontDeck())
        return;
    // A stopped deck with no transition running ends automix only when the list has nothing left.
    // While the spare is still Loading, step waits.
    if (! transition.running() && deck.playing.load() <= 0)
    {
        if (spare == Spare::Empty || spare == Spare::Loading)
        {
            // The last song played out: automix ends with the list.
            if (spare == Spare::Empty)
                engine.requestAutomix (false);
        }
        else
        {
            // The deck stopped before the transition could begin (a song shorter than
            // the planning margin): the next song starts on the deck itself.
            transition.withdraw();
            // The spare voice's copy is dropped, and the same file is loaded again on the front
            // deck.
            spare = Spare::Empty;
            frontEntry = spareEntry;
            frontStarting = true;
            engine.loadTrack (deck.index(), juce::File (juce::String::fromUTF8 (spareEntry.path.c_str())));
        }
    }
}

void Automix::begin()
{
    on = true;
    listEnded = false;
    spare = Spare::Empty;
    plannedWith = {};
    frontStarting = false;

    const auto list = readList();
    Deck& deck = frontDeck();
    // The cursor is placed on the deck's own song, found by path, so cursor.next yields the entry
    // after it.
    const auto held = entryOfDeck (list, deck);
    if (held.entryId >= 0)
        cursor.moveTo (list, held);
    else
        cursor.clear();

    // A playing deck is adopted as the first song, and its music bounds are measured now.
    if (deck.playing.load() > 0)
    {
        frontEntry = held;
        playing = held.entryId;
        frontBounds = automix::MusicBounds::measure (deck.samples().frames(), deck.frames());
        return;
    }

    // A stopped deck takes the next song itself; songs that cannot be loaded are skipped.
    for (auto next = cursor.next (list); next; next = cursor.next (list))
    {
        cursor.moveTo (list, *next);
        const juce::File file (juce::String::fromUTF8 (next->path.c_str()));
        // Each entry is tried in turn; an entry that fails shows the notice and the loop moves on.
        // If every entry fails, automix is switched off.
        if (engine.loadTrack (deck.index(), file) == Engine::LoadOutcome::Started)
        {
            frontEntry = *next;
            frontStarting = true;
            return;
        }
        engine.notifyNotice (deck.index(), kSkipNotice);
    }
    engine.requestAutomix (false);
}

void Automix::finish()
{
    on = false;
    // A plan not yet started is withdrawn; a running transition plays to its end.
    if (transition.armed() && ! transition.running())
        transition.withdraw();
    spare = Spare::Empty;
    frontStarting = false;
    playing = -1;
}

void Automix::announceNewDeck()
{
    const int index = frontDeck().index();
    const double bpm = frontDeck().tempo.load();
    // Listeners hear a load and a tempo for the deck, because the deck changed without going
    // through an engine load.
    engine.notifyPluginListeners ([&] (PTPluginListener& l)
    {
        l.deckLoadingStarted (index);
        l.deckLoadingFinished (index);
        l.deckTempoFound (index, bpm);
    });
}

void Automix::pickNextForSpare (const std::vector<automix::ListEntry>& list)
{
    // A plan left from before automix was switched off again must be gone before the
    // second voice takes a new song.
    if (transition.armed())
    {
        if (! transition.running())
            transition.withdraw();
        return;
    }
    const auto next = cursor.next (list);
    // listEnded is set before anything is loaded.
    listEnded = ! next.has_value();
    if (! next)
        return;
    cursor.moveTo (list, *next);
    spareEntry = *next;
    const juce::File file (juce::String::fromUTF8 (next->path.c_str()));
    // The cursor has already moved past this entry and spare stays Empty, so the next step tries
    // the entry after it.
    if (! DeckLoader::isSupportedFile (file))
    {
        engine.notifyNotice (spareDeck().index(), kSkipNotice);
        return;   // the next step tries the entry after it
    }
    // The load runs on the loader thread; checkSpareLoaded polls it on later steps.
    spareLoader().loaderThread().load (next->path);
    spare = Spare::Loading;
}

bool Automix::checkSpareLoaded()
{
    if (! spareLoader().waitUntilIdle (0))
        return false;
    Deck& in = spareDeck();
    if (in.loaded.load() == 0 || ! in.holdsFrames())
    {
        spare = Spare::Empty;   // the loader showed the load error; the next entry follows
        return false;
    }
    spareBounds = automix::MusicBounds::measure (in.samples().frames(), in.frames());
    spare = Spare::Ready;
    return true;
}

void Automix::planTransition()
{
    if (transition.running())
        return;

    const auto& live = engine.live();
    // The current settings are compared with the ones the plan was made with; the crossfade is
    // truncated to whole seconds.
    const PlannedWith now { int (live.automixCrossfadeSeconds.load()), live.djStyleAutomix.load() != 0,
                            live.automixBassCrossfade.load() != 0 };
    if (spare == Spare::Planned)
    {
        if (now == plannedWith)
            return;
        // Settings act on the next transition at once: plan it again (once the audio
        // thread has let go of the old plan).
        if (transition.armed())
        {
            // A withdrawal and a new plan are never made in one step: the new plan waits for the
            // next step, once the transition is no longer armed.
            transition.withdraw();
            return;
        }
        spare = Spare::Ready;
    }
    if (transition.armed())
        return;

    Deck& out = frontDeck();
    Deck& in = spareDeck();
    automix::TransitionSettings s;
    s.crossfadeSeconds = now.crossfade;
    s.djStyle = now.dj;
    s.bassSwap = now.bass;
    s.tempoRange = engine.pitchRange();
    const double ratio = out.tempoRatio.load();
    s.outgoingRatio = ratio > 0.0 ? ratio : 1.0;
    // Example: position 1,000,000, file rate 44100 and ratio 1.0 give notBefore 1,011,025 frames.
    s.notBefore = out.position.load() + kPlanMarginSeconds * out.fileSampleRate.load() * s.outgoingRatio;

    AutomixTransition::Plan p;
    const auto outTiming = timingOf (out, frontBounds), inTiming = timingOf (in, spareBounds);
    p.transition = automix::TransitionPlanner::plan (outTiming, inTiming, s);
    p.outTempo = outTiming.tempo > 0.0 ? outTiming.tempo : out.tempo.load();
    p.inTempo = inTiming.tempo > 0.0 ? inTiming.tempo : in.tempo.load();
    const double outGain = out.trackGain.load();
    // Example: outgoing gain 0.5 and incoming gain 1.0 give ratio 2.0; an outgoing gain of zero or
    // below gives 1.
    p.gainRatio = outGain > 0.0 ? in.trackGain.load() / outGain : 1.0;
    // If offer returns false, spare stays Ready and the next step plans again.
    if (transition.offer (p))
    {
        ++planCount;
        spare = Spare::Planned;
        plannedWith = now;
    }
}

automix::TrackTiming Automix::timingOf (const Deck& deck, const automix::MusicBounds& bounds) const
{
    automix::TrackTiming t;
    t.fileRate = deck.fileSampleRate.load();
    t.tempo = deck.tempo.load();
    t.musicStart = bounds.start;
    t.musicEnd = bounds.end;

    const auto list = deck.beatGrid.current();
    const BeatGrid grid (list.get(), deck);
    // With fewer than two grid points or no tempo, the timing carries only the rate, tempo and
    // music bounds.
    if (grid.count() < 2 || ! (t.tempo > 0.0))
        return t;
    // Analysed markers stand one on every beat; a constant grid has points every half
    // beat. The spacing tells which, and the beats are taken from the downbeat on.
    const double spacing = (grid.point (grid.count() - 1) - grid.point (0)) / (grid.count() - 1);
    // The average spacing picks the stride. At 120 BPM with beatFrames() 22050, a half-beat
    // spacing of 11025 is below 16537.5, so every second point is taken.
    const int stride = spacing < 0.75 * t.beatFrames() ? 2 : 1;
    const int downbeat = std::clamp (grid.downbeatIndex(), 0, grid.count() - 1);
    // Starting at downbeat % stride keeps the downbeat itself: downbeat 5 with stride 2 takes 1,
    // 3, 5 and so on, and the downbeat becomes beats[2].
    for (int i = downbeat % stride; i < grid.count(); i += stride)
    {
        if (i == downbeat)
            t.downbeat = int (t.beats.size());
        t.beats.push_back (grid.point (i));
    }
    if (t.downbeat < 0 && ! t.beats.empty())
        t.downbeat = 0;
    return t;
}

automix::ListEntry Automix::entryOfDeck (const std::vector<automix::ListEntry>& list, const Deck& deck) const
{
    const auto path = deck.trackInfo().path;
    // The first entry with the same path wins; an empty path matches nothing.
    if (! path.empty())
        for (const auto& e : list)
            if (e.path == path)
                return e;
    return {};
}

} // namespace pt
