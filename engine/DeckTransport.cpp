/*
 * Turns play, cue, hot cue, loop, position, jog, tempo and grid commands into stores on a deck's
 * atomic fields, which the renderer acts on at its next block. Most operations look the deck up
 * through the engine, return at once on an empty slot, and hold a ControlScope, which takes the
 * engine lock only on an engineLock instance. Position changes go through jump, which records the
 * old position for a declick before storing the new one; a stopped deck also gets a stretch reset
 * request. Cue, loop and start points come from snappedPosition, and play, pause and cue end with
 * masterHandOver, which may pass the master role while the automix lock is set.
 */
#include "engine/DeckTransport.h"

#include "deck/BeatGrid.h"
#include "deck/Deck.h"
#include "deck/PlaybackCore.h"
#include "engine/DeckLoader.h"
#include "engine/Engine.h"

#include <algorithm>
#include <cmath>

namespace pt
{

namespace
{
    // Frames per beat in the file's own rate, e.g. 60 * 44100 / 120 BPM = 22050. A tempo of zero
    // or below gives 0, which setHotCue treats as no beat and loopMove as a zero move.
    double beatFrames (const Deck& d) noexcept
    {
        const double tempo = d.tempo.load();
        return tempo > 0.0 ? 60.0 * d.fileSampleRate.load() / tempo : 0.0;
    }

    // The upper bound is frames() itself, the position playPause and the engine's end-of-track
    // check both treat as the end.
    double clampToTrack (const Deck& d, double position) noexcept
    {
        return std::clamp (position, 0.0, double (d.frames()));
    }

    bool isPlaying (const Deck& d) noexcept { return d.playing.load() > 0; }
} // namespace

// The grid list is a local that lives until f returns, so the BeatGrid built over it never
// outlives its data: read() on the audio thread's instance, current() on control instances.
template <typename F>
auto DeckTransport::withGrid (const Deck& deck, F&& f) const
{
    if (locking == Locking::blockStart)
    {
        const auto scope = deck.beatGrid.read();
        return f (BeatGrid (scope.get(), deck));
    }
    const auto list = deck.beatGrid.current();
    return f (BeatGrid (list.get(), deck));
}

DeckTransport::DeckTransport (Engine& e, Locking l) : engine (e), locking (l) {}

// For index 0 the engine may return the automix front voice, so repeated calls can reach different
// Deck objects.
Deck* DeckTransport::deckAt (int index) const
{
    return engine.deck (index);
}

// Quantise lives in the engine's per-deck live settings, indexed by the deck's own index, not in
// the Deck.
bool DeckTransport::quantise (const Deck& deck) const
{
    return engine.live().decks[size_t (deck.index())].quantise.load() != 0;
}

std::optional<double> DeckTransport::snappedPosition (const Deck& deck, double position) const
{
    return withGrid (deck, [&] (const BeatGrid& grid) { return snappedPosition (deck, grid, position); });
}

// nearestBeat may return nothing, and then so does this, so callers leave their target unchanged;
// without quantise or grid, e.g. -10 becomes 0.
std::optional<double> DeckTransport::snappedPosition (const Deck& deck, const BeatGrid& grid, double position) const
{
    if (quantise (deck) && ! grid.empty())
        return grid.nearestBeat (position);
    return clampToTrack (deck, position);
}

// Only the engineLock instance gets a section; entering here and exiting in the destructor holds
// the lock for exactly the scope's life, and deleted copies keep exit from running twice.
DeckTransport::ControlScope::ControlScope (const DeckTransport& t)
    : section (t.locking == Locking::engineLock ? &t.engine.lock() : nullptr)
{
    if (section != nullptr)
        section->enter();
}

DeckTransport::ControlScope::~ControlScope()
{
    if (section != nullptr)
        section->exit();
}

// A playing deck gets no request here; renderDeck exchanges the flag back to 0 when it resets the
// renderer.
void DeckTransport::requestStretchReset (Deck& deck)
{
    if (! isPlaying (deck))
        deck.resetStretchRequest = 1;
}

// The old position and a full declick gain are stored before the new position, so the renderer has
// what it needs to crossfade from where the deck was.
void DeckTransport::jump (Deck& deck, double target, bool declick)
{
    if (declick)
    {
        deck.declickPosition = deck.position.load();
        deck.declickGain = 1.0;
    }
    deck.position = target;
}

//==============================================================================
void DeckTransport::playPause (int index)
{
    auto* d = deckAt (index);
    if (d == nullptr)
        return;

    {
        const ControlScope sl (*this);
        // Three cases: a stopped deck plays with a start request; a cue preview becomes normal
        // play without stopping; otherwise the deck stops. A deck at its end, e.g. position 1000
        // of 1000 frames, then restarts from 0.
        if (! isPlaying (*d))
        {
            d->playing = 1;
            d->startRequest = 1;
        }
        else if (d->cuePreview.load() != 0)
        {
            d->cuePreview = 0;   // a held cue turns into normal play
        }
        else
        {
            d->playing = 0;
        }

        // Play on a deck at its end starts the track again.
        if (isPlaying (*d) && d->position.load() >= double (d->frames()))
            d->position = 0.0;

        masterHandOver (index);
    }
}

void DeckTransport::cue (int index, bool pressed)
{
    auto* d = deckAt (index);
    if (d == nullptr)
        return;

    const ControlScope sl (*this);
    // The selected cue is clamped into range, and an empty (negative) cue returns to 0; speed is
    // zeroed and the stretch reset set directly, as the deck is stopped here.
    auto backToCue = [&]
    {
        const auto selected = size_t (std::clamp<int> (d->selectedCue.load(), 0, Deck::kNumCues - 1));
        const double cuePoint = d->cues[selected].load();
        jump (*d, clampToTrack (*d, cuePoint >= 0.0 ? cuePoint : 0.0));
        d->playing = 0;
        d->cuePreview = 0;
        d->speed = 0.0;
        d->resetStretchRequest = 1;
    };

    // While playing, a press, or a release during a preview, returns to the cue; a release during
    // normal play does nothing. A release on a stopped deck returns to the cue as well.
    if (isPlaying (*d))
    {
        if (pressed || d->cuePreview.load() != 0)
            backToCue();
    }
    else if (pressed)
    {
        const double position = d->position.load();
        bool nearCue = false;
        // Any set cue counts, not only the selected one: a cue at 10000 with the deck at 10300 is
        // 300 frames away, under 588, so the press previews.
        for (const auto& c : d->cues)
            if (c.load() >= 0.0 && std::abs (c.load() - position) < kCueProximityFrames)
                nearCue = true;

        // Away from every cue the press stores the snapped position in the selected cue; with no
        // beat near, the cue stays unchanged.
        if (nearCue)
        {
            d->cuePreview = 1;
            d->playing = 1;
            d->startRequest = 1;
        }
        else if (const auto snapped = snappedPosition (*d, position))
        {
            const auto selected = size_t (std::clamp<int> (d->selectedCue.load(), 0, Deck::kNumCues - 1));
            d->cues[selected] = *snapped;
        }
    }
    else
    {
        backToCue();
    }

    masterHandOver (index);
}

void DeckTransport::setHotCue (int index, int number)
{
    auto* d = deckAt (index);
    if (d == nullptr || number < 1 || number > Deck::kNumHotCues)
        return;

    // The grid is taken before the engine lock, the same order downbeat uses.
    withGrid (*d, [&] (const BeatGrid& grid)
    {
        const ControlScope sl (*this);
        const auto slot = size_t (number - 1);
        d->selectedCue = std::int8_t (number - 1);

        const double cuePoint = d->cues[slot].load();
        // An empty slot only stores the snapped position: no loop ends and the deck does not move.
        if (cuePoint < 0.0)
        {
            if (const auto snapped = snappedPosition (*d, grid, d->position.load()))
                d->cues[slot] = *snapped;
            return;
        }

        endLoop (*d);

        const auto& settings = engine.live().decks[size_t (index)];
        // With sync or hot cue quantise on a playing deck, the jump keeps the offset from the
        // beat. E.g. beat 22050, deck at 100500 (beat 100000, offset 500), cue 50000 (beat 44100):
        // target 44600.
        const bool keepPhase = (settings.sync.load() != 0 || settings.hotCueQuantise.load() != 0) && isPlaying (*d);
        double target = cuePoint;
        if (keepPhase && ! grid.empty())
        {
            // Land on the cue's beat at the phase the deck has now, so the mix stays in time.
            const double position = d->position.load();
            const auto p = grid.nearestBeat (position);
            const auto q = grid.nearestBeat (cuePoint);
            const double beat = beatFrames (*d);
            // Returning here leaves the deck where it was, though the loop has already ended and
            // the selected cue changed.
            if (! p || ! q || ! (beat > 0.0) || std::abs (position - *p) > beat)
                return;
            target = *q + (position - *p);
            // A negative offset on a cue beat at 0 gives e.g. -300, moved one beat on to 21750.
            while (target < 0.0)
                target += beat;
        }

        // The start request lets the renderer realign a synced deck to the host in the next block.
        d->startRequest = 1;
        jump (*d, clampToTrack (*d, target));
        requestStretchReset (*d);
    });
}

void DeckTransport::deleteHotCue (int index, int number)
{
    auto* d = deckAt (index);
    if (d == nullptr || number < 1 || number > Deck::kNumHotCues)
        return;
    const ControlScope sl (*this);
    d->cues[size_t (number - 1)] = Deck::kEmptyCue;
}

void DeckTransport::cuePlay (int index, bool pressed)
{
    auto* d = deckAt (index);
    if (d == nullptr)
        return;

    // setHotCue and playPause each take their own ControlScope, so the jump and the stop are two
    // separate lock holds.
    if (isPlaying (*d))
    {
        if (pressed)
        {
            setHotCue (index, std::clamp<int> (d->selectedCue.load(), 0, Deck::kNumHotCues - 1) + 1);
            playPause (index);   // the deck stops at the cue point
        }
        return;
    }

    // Stopped: a press stores the cue, the release starts playback from the current position.
    if (pressed)
    {
        const ControlScope sl (*this);
        if (const auto snapped = snappedPosition (*d, d->position.load()))
            d->cues[size_t (std::clamp<int> (d->selectedCue.load(), 0, Deck::kNumCues - 1))] = *snapped;
    }
    else
    {
        playPause (index);       // the deck starts from there
    }
}

//==============================================================================
void DeckTransport::endLoop (Deck& d)
{
    // Ending a leap jumps back to the shadow position; in every case both loop flags are cleared.
    if (d.loopMode.load() != 0 && d.leap.load() != 0)
        jump (d, clampToTrack (d, d.shadowPosition.load()));
    d.loopMode = 0;
    d.leap = 0;
}

void DeckTransport::loop (int index, bool asLeap)
{
    auto* d = deckAt (index);
    if (d == nullptr)
        return;

    const ControlScope sl (*this);
    // Mode 0 starts a beat loop (mode 1) at the snapped start; a leap also records that start as
    // shadow position. With no beat near, nothing starts.
    if (d->loopMode.load() == 0)
    {
        const auto start = snappedPosition (*d, d->position.load());
        if (! start)
            return;
        d->beatLoopStart = *start;
        if (asLeap)
        {
            d->shadowPosition = *start;
            d->leap = 1;
        }
        d->loopMode = 1;
        return;
    }

    // Any active loop ends here, a manual loop (mode 2) included; only non-leap loops with a
    // length index under 5 get a start request.
    if (d->leap.load() != 0)
        jump (*d, clampToTrack (*d, d->shadowPosition.load()));
    else if (d->loopLengthIndex.load() < 5)
        d->startRequest = 1;   // a roll shorter than a beat lands back on the phase
    d->loopMode = 0;
    d->leap = 0;
}

void DeckTransport::loopHalf (int index)
{
    if (auto* d = deckAt (index))
    {
        const ControlScope sl (*this);
        // The index stays within 0..kMaxSizeIndex; loopSize and loopMoveSize ignore sizes outside
        // that range instead of clamping.
        d->loopLengthIndex = std::int8_t (std::max (d->loopLengthIndex.load() - 1, 0));
    }
}

void DeckTransport::loopDouble (int index)
{
    if (auto* d = deckAt (index))
    {
        const ControlScope sl (*this);
        d->loopLengthIndex = std::int8_t (std::min (d->loopLengthIndex.load() + 1, Deck::kMaxSizeIndex));
    }
}

void DeckTransport::loopSize (int index, int size)
{
    auto* d = deckAt (index);
    if (d != nullptr && size >= 0 && size <= Deck::kMaxSizeIndex)
    {
        const ControlScope sl (*this);
        d->loopLengthIndex = std::int8_t (size);
    }
}

void DeckTransport::loopMoveSize (int index, int size)
{
    auto* d = deckAt (index);
    if (d != nullptr && size >= 0 && size <= Deck::kMaxSizeIndex)
    {
        const ControlScope sl (*this);
        d->moveLengthIndex = std::int8_t (size);
    }
}

void DeckTransport::loopIn (int index)
{
    auto* d = deckAt (index);
    if (d == nullptr)
        return;
    const ControlScope sl (*this);
    // Loop out and its flag are left as they were.
    if (const auto in = snappedPosition (*d, d->position.load()))
    {
        d->loopIn = *in;
        d->loopInSet = 1;
    }
}

void DeckTransport::loopOut (int index)
{
    auto* d = deckAt (index);
    if (d == nullptr)
        return;
    const ControlScope sl (*this);
    // Pressed during any loop, loop out ends it; otherwise it needs a loop in.
    if (d->loopMode.load() != 0)
    {
        endLoop (*d);
        return;
    }
    if (d->loopInSet.load() == 0)
        return;

    const auto out = snappedPosition (*d, d->position.load());
    if (! out)
        return;
    double in = d->loopIn.load(), o = *out;
    // Edges set in either order make the same loop: in 50000, out 30000 gives 30000 to 50000. The
    // deck does not jump.
    if (o < in)
        std::swap (in, o);
    d->loopIn = in;
    d->loopOut = o;
    d->loopOutSet = 1;
    d->loopMode = 2;
}

void DeckTransport::reloop (int index)
{
    auto* d = deckAt (index);
    if (d == nullptr)
        return;
    const ControlScope sl (*this);
    if (d->loopInSet.load() == 0 || d->loopOutSet.load() == 0)
        return;
    // In mode 2 this restarts at loop in (not clamped); mode 0 re-arms the loop without a jump; a
    // beat loop is left alone.
    if (d->loopMode.load() == 2)
        jump (*d, d->loopIn.load());
    else if (d->loopMode.load() == 0)
        d->loopMode = 2;
}

void DeckTransport::loopMove (int index, int direction)
{
    auto* d = deckAt (index);
    if (d == nullptr)
        return;
    const ControlScope sl (*this);

    const int sizeIndex = d->moveLengthIndex.load();
    // Move length is 2^index / 32 beats: index 0 is 1/32 beat, 5 one beat (22050 frames at 120 BPM
    // and 44.1 kHz); an index out of range moves one beat.
    const double beats = sizeIndex >= 0 && sizeIndex <= Deck::kMaxSizeIndex ? std::ldexp (1.0, sizeIndex) / 32.0 : 1.0;
    const double delta = direction * beats * beatFrames (*d);

    d->declickPosition = d->position.load();
    d->declickGain = 1.0;
    // A beat loop moves its start, a manual loop both edges. Each edge is clamped on its own, so
    // near either end the loop can shrink.
    if (d->loopMode.load() == 1)
        d->beatLoopStart = clampToTrack (*d, d->beatLoopStart.load() + delta);
    else if (d->loopMode.load() == 2)
    {
        d->loopIn = clampToTrack (*d, d->loopIn.load() + delta);
        d->loopOut = clampToTrack (*d, d->loopOut.load() + delta);
    }
    d->position = clampToTrack (*d, d->position.load() + delta);
    requestStretchReset (*d);
}

//==============================================================================
void DeckTransport::seek (int index, double value)
{
    auto* d = deckAt (index);
    if (d == nullptr || std::isnan (value))
        return;
    const ControlScope sl (*this);
    // The value is a fraction of the track: 0.5 on 1,000,000 frames is 500,000; values outside
    // 0..1 end up clamped.
    const double target = double (d->frames()) * value;
    // A seek to the exact current position sets no start request or stretch reset.
    if (target == d->position.load())
        return;
    jump (*d, clampToTrack (*d, target));
    d->startRequest = 1;
    requestStretchReset (*d);
}

void DeckTransport::rewind (int index)
{
    auto* d = deckAt (index);
    if (d == nullptr || ! d->holdsFrames())
        return;
    const ControlScope sl (*this);
    d->position = 0.0;   // no declick: the start of a track is where the music begins
    requestStretchReset (*d);
}

void DeckTransport::startPoint (int index)
{
    auto* d = deckAt (index);
    if (d == nullptr)
        return;
    const ControlScope sl (*this);
    // A toggle: pressing while on clears it; otherwise the snapped position is stored, and with no
    // beat near it stays off.
    if (d->startPointOn.load() != 0)
    {
        d->startPointOn = 0;
        return;
    }
    if (const auto p = snappedPosition (*d, d->position.load()))
    {
        d->startPoint = *p;
        d->startPointOn = 1;
    }
}

//==============================================================================
void DeckTransport::pitchBendNudge (int index, int direction, bool pressed)
{
    auto* d = deckAt (index);
    if (d == nullptr)
        return;
    const ControlScope sl (*this);
    if (pressed)
    {
        // Any direction not below zero bends up, 0 included.
        d->pitchBend = std::int8_t (direction < 0 ? -1 : 1);
    }
    else
    {
        d->pitchBend = 0;
        d->nudgeDrift = 0.0;
    }
}

void DeckTransport::jog (int index, double value, double w1, double w2)
{
    auto* d = deckAt (index);
    if (d == nullptr || ! std::isfinite (value))
        return;
    const ControlScope sl (*this);
    d->lastJogTimeMs = juce::Time::getMillisecondCounter();
    // The engine's timers release a timed touch once no jog event arrives within their timeout, so
    // each event keeps it held.
    if (d->touchTimerActive.load() != 0)
        d->scratchHold = 1;   // each event renews a timed touch

    // A compare-and-swap loop, so that another thread's add between the load and the store is not
    // overwritten.
    auto add = [] (RelaxedAtomic<double>& field, double delta)
    {
        double current = field.load();
        while (! field.compareExchange (current, current + delta)) {}
    };
    // A playing, unheld deck is nudged through the pitch offset (weight w1); otherwise the value
    // moves the platter through jog velocity (weight w2).
    if (isPlaying (*d) && d->scratchHold.load() == 0)
        add (d->temporaryPitchOffset, value * w1);
    else
        add (d->jogVelocity, value * w2);
}

void DeckTransport::jogScratch (int index, bool touched, bool withTimer)
{
    auto* d = deckAt (index);
    if (d == nullptr)
        return;
    const ControlScope sl (*this);
    if (touched)
    {
        d->scratchHold = 1;
        if (withTimer)
        {
            d->touchTimerActive = 1;
            d->lastJogTimeMs = juce::Time::getMillisecondCounter();
        }
    }
    else
    {
        d->scratchHold = 0;
        d->touchTimerActive = 0;
        // The renderer turns this into a start request once jog velocity has come to rest at 0.
        d->startAfterRelease = 1;
    }
}

//==============================================================================
void DeckTransport::setTempo (int index, double bpm)
{
    auto* d = deckAt (index);
    if (d == nullptr || std::isnan (bpm))
        return;
    const ControlScope sl (*this);
    // NaN is dropped; any other value, infinities included, is clamped to 32..256.
    d->tempo = std::clamp (bpm, 32.0, 256.0);
}

void DeckTransport::halfTempo (int index)
{
    auto* d = deckAt (index);
    if (d == nullptr)
        return;
    const ControlScope sl (*this);
    const double next = d->tempo.load() * 0.5;
    // Halving is allowed down to half the analysed tempo only: with 128 analysed, 128 gives 64,
    // then 64 to 32 is refused.
    if (next >= 30.0 && next <= 250.0 && next >= d->analysedTempo.load() * 0.5)
        d->tempo = next;
}

void DeckTransport::doubleTempo (int index)
{
    auto* d = deckAt (index);
    if (d == nullptr)
        return;
    const ControlScope sl (*this);
    const double next = d->tempo.load() * 2.0;
    // With 128 BPM, doubling gives 256, above 250, so it is refused.
    if (next >= 30.0 && next <= 250.0 && next <= d->analysedTempo.load() * 2.0)
        d->tempo = next;
}

void DeckTransport::tapTempo (int index, std::uint32_t nowMs)
{
    auto* d = deckAt (index);
    if (d == nullptr)
        return;
    const ControlScope sl (*this);
    const int count = d->tapCount.load();
    // Unsigned subtraction keeps the gap right across a counter wrap; a gap over 2000 ms starts a
    // new sequence.
    if (count <= 0 || nowMs - d->lastTapTimeMs.load() > std::uint32_t (kTapSequenceMs))
    {
        d->tapCount = 1;
        d->firstTapTimeMs = nowMs;
        d->lastTapTimeMs = nowMs;
        return;
    }

    const auto elapsed = nowMs - d->firstTapTimeMs.load();
    if (elapsed > 0)
    {
        // count is the number of intervals up to this tap: taps at 0, 500 and 1000 ms give 2 *
        // 60000 / 1000 = 120 BPM. Taps in the same millisecond set no tempo, and analysedTempo
        // follows so the half/double limits track the tapped tempo.
        const double bpm = std::clamp (double (count) * 60.0 / double (elapsed) * 1000.0, 30.0, 250.0);
        d->tempo = bpm;
        d->analysedTempo = bpm;
    }
    d->tapCount = count + 1;
    d->lastTapTimeMs = nowMs;
}

void DeckTransport::setGridMode (int index, bool constant)
{
    if (auto* d = deckAt (index))
    {
        const ControlScope sl (*this);
        d->gridMode = std::uint8_t (constant ? 1 : 0);
        // Only constant mode recomputes the downbeat index; switching back leaves it as it was.
        if (constant)
            d->downbeatIndex = BeatGrid::constantDownbeatIndex (d->downbeatPosition.load(), d->tempo.load(),
                                                                d->fileSampleRate.load());
    }
}

void DeckTransport::moveGrid (int index, int direction)
{
    auto* d = deckAt (index);
    if (d == nullptr)
        return;
    const ControlScope sl (*this);
    // Direction 0 moves forward; the upper bound falls back to 0 when frames() is negative.
    const int moved = d->downbeatPosition.load() + (direction < 0 ? -512 : 512);
    d->downbeatPosition = std::clamp (moved, 0, std::max (d->frames(), 0));
}

void DeckTransport::downbeat (int index)
{
    auto* d = deckAt (index);
    if (d == nullptr)
        return;

    {
        // The list is held before the lock and lives until the block ends, as the grid reads it.
        const auto list = d->beatGrid.current();
        const ControlScope sl (*this);
        const BeatGrid grid (list.get(), *d);
        const double position = d->position.load();
        const auto nearest = grid.nearestPoint (position);
        // Only a grid point closer than kSearchLimitFrames to the position can become the
        // downbeat.
        if (! nearest || std::abs (grid.point (*nearest) - position) >= BeatGrid::kSearchLimitFrames)
            return;
        d->downbeatIndex = *nearest;
        d->downbeatPosition = std::int32_t (grid.point (*nearest));
    }

    // The file is written on the deck's loader thread: this command may come from the
    // host's audio thread, which must not touch the disk.
    if (auto* l = engine.loader (index))
        l->loaderThread().requestAnalysisFileWrite();
}

//==============================================================================
void DeckTransport::masterHandOver (int index) noexcept
{
    // Without the automix lock the master deck never changes here. This runs without a
    // ControlScope, as the audio thread calls it at the end of a track.
    if (! engine.automixLock())
        return;
    auto* d = engine.deck (index);
    if (d == nullptr)
        return;

    auto playsBeforeEnd = [] (const Deck& other)
    {
        return other.holdsFrames() && other.playing.load() > 0 && other.position.load() < double (other.frames());
    };

    auto& master = engine.live().masterDeck;
    // A deck that plays takes the master only when no other deck plays before its end and it holds
    // frames itself.
    if (d->playing.load() > 0)
    {
        for (int i = 0; i < Engine::kNumDeckSlots; ++i)
            if (i != index)
                if (const auto* other = engine.deck (i); other != nullptr && playsBeforeEnd (*other))
                    return;
        if (d->holdsFrames())
            master = std::int8_t (index);
        return;
    }

    // A stopped deck passes the master to the lowest-indexed other deck still playing before its
    // end; with none, the master stays where it was.
    for (int i = 0; i < Engine::kNumDeckSlots; ++i)
        if (i != index)
            if (const auto* other = engine.deck (i); other != nullptr && playsBeforeEnd (*other))
            {
                master = std::int8_t (i);
                return;
            }
}

} // namespace pt
