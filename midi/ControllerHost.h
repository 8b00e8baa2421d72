#pragma once
// What the built-in controller support needs from the engine: the command set's `set`
// and `get` (status values 1001..1011 included), the automix state with its notice, a
// timed jog touch for wheels without a touch sensor, a few deck states that no command
// reads back (loop, hot cues, cue preview), and the MIDI outputs.
//
// The input handler calls it on InMidiThread, the output refresher on OutMidiThread;
// implementations answer from atomics and the command set, never waiting for more than
// the engine lock that `set` takes.

#include <cstdint>

namespace pt
{

class ControllerHost
{
public:
    virtual ~ControllerHost() = default;

    virtual void set (int index, float value, float param2 = 1.0f, float param3 = 1.0f) = 0;
    virtual float get (int index) const = 0;

    virtual bool automixActive() const = 0;
    /** Shows the notice of a transport button refused while automix runs. */
    virtual void playLockedNotice() = 0;

    /** Holds the deck for scratching until shortly after the last jog event (wheels that
        have no touch sensor, in software scratch mode). */
    virtual void timedJogTouch() = 0;

    enum class DeckState { LoopActive, LoopInSet, LoopOutSet, HotCueSet, CueHeld, JogTouched, PitchBend, TrackPosition };
    /** State of this instance's deck; `number` is the hot cue for HotCueSet. Flags are
        0 or 1, PitchBend -1..1, TrackPosition 0..1. */
    virtual float deckState (DeckState which, int number = 0) const = 0;

    /** Writes one message to every open output. */
    virtual void send (const std::uint8_t* bytes, int numBytes) = 0;
    /** The pause between LED messages of units that drop faster ones. */
    virtual void pauseBetweenMessages (int milliseconds) = 0;
};

} // namespace pt
