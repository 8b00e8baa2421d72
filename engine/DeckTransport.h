#pragma once
// The transport and tempo operations of a deck: play, cue, hot cues, loops and leaps,
// moves, seek, start point, nudge, jog, tempo, tap, grid editing and the master
// hand-over.
//
// Each operation runs on the calling control thread (commands, editor, MIDI, scripts)
// under the engine lock and only changes deck fields; the audio thread acts on them at
// its next frame. Operations on an empty deck slot do nothing. Resetting the ring
// buffers and stretcher is a request the audio thread carries out, never done here.
//
// The engine keeps a second instance for the audio thread itself: host writes of the
// transport, cue, loop and sync commands are applied there at the start of a block, so
// they take effect in exactly the block after the write (a start request set while a
// block runs would be cleared unseen at its end). That instance takes no lock and reads
// the beat grid through the audio thread's own lock-free view; every operation it runs
// is a handful of stores to the deck's atomic fields.

#include <cstdint>
#include <optional>

namespace juce { class CriticalSection; }

namespace pt
{

class Engine;
class Deck;
class BeatGrid;

class DeckTransport
{
public:
    static constexpr double kCueProximityFrames = 588.0;
    static constexpr int kTapSequenceMs = 2000;

    enum class Locking
    {
        engineLock,   // control threads: each operation under the engine lock
        blockStart    // the audio thread at the start of a block: no lock, no allocation
    };

    explicit DeckTransport (Engine& engine, Locking locking = Locking::engineLock);

    // Play and cue ----------------------------------------------------------------------
    void playPause (int deck);
    void cue (int deck, bool pressed);
    void setHotCue (int deck, int number);       // 1..8
    void deleteHotCue (int deck, int number);
    void cuePlay (int deck, bool pressed);

    // Loops and moves -------------------------------------------------------------------
    void loop (int deck, bool asLeap);
    void loopHalf (int deck);
    void loopDouble (int deck);
    void loopSize (int deck, int index);
    void loopIn (int deck);
    void loopOut (int deck);
    void reloop (int deck);
    void loopMove (int deck, int direction);     // -1 backward, +1 forward
    void loopMoveSize (int deck, int index);

    // Position --------------------------------------------------------------------------
    void seek (int deck, double value);
    void rewind (int deck);
    void startPoint (int deck);

    // Nudge and jog ---------------------------------------------------------------------
    void pitchBendNudge (int deck, int direction, bool pressed);
    void jog (int deck, double value, double w1, double w2);
    void jogScratch (int deck, bool touched, bool withTimer = false);

    // Tempo and grid --------------------------------------------------------------------
    void setTempo (int deck, double bpm);
    void halfTempo (int deck);
    void doubleTempo (int deck);
    void tapTempo (int deck, std::uint32_t nowMs);
    void setGridMode (int deck, bool constant);
    void moveGrid (int deck, int direction);     // -512 or +512 frames
    void downbeat (int deck);

    /** After play, pause, cue and at the end of a track. Lock-free: the audio thread
        calls it too. Acts only while the automix lock is set. */
    void masterHandOver (int deck) noexcept;

    /** The position snapped to the nearest whole beat when quantise is on and the deck
        has a grid (nothing when no beat is near), else clamped to the track. */
    std::optional<double> snappedPosition (const Deck& deck, double position) const;

private:
    /** The engine lock for an operation, or nothing on the audio thread's instance. */
    class ControlScope
    {
    public:
        explicit ControlScope (const DeckTransport& transport);
        ~ControlScope();
        ControlScope (const ControlScope&) = delete;
        ControlScope& operator= (const ControlScope&) = delete;

    private:
        juce::CriticalSection* section;
    };

    /** Calls `f (const BeatGrid&)` with the deck's current grid, read the way this
        instance's thread may read it. */
    template <typename F>
    auto withGrid (const Deck& deck, F&& f) const;

    std::optional<double> snappedPosition (const Deck& deck, const BeatGrid& grid, double position) const;

    Deck* deckAt (int index) const;
    bool quantise (const Deck& deck) const;
    void jump (Deck& deck, double target, bool declick = true);
    void requestStretchReset (Deck& deck);
    void endLoop (Deck& deck);

    Engine& engine;
    const Locking locking;
};

} // namespace pt
