#pragma once
// The command set: every outside control path (host parameters, MIDI mapping, scripts,
// controller support, the editor) changes the engine through `set` and reads it back
// through `get`, addressed by the fixed command index of `CommandTable`.
//
// `set` applies the family's kind rule (buttons and toggles act only on values above 0,
// holds act on press and release, steppers step by the 64 threshold), then the family's
// operation. Writes that the dispatcher performs itself take the engine lock for the
// write only; operations of other subsystems lock for themselves. `get` takes no lock.
// Commands whose target subsystem is not part of the engine yet do nothing.
//
// Host automation may also apply a write on the audio thread through `applyLockFree`,
// for the families whose effect is a few atomic stores (see `isLockFreeFamily`): that path
// takes no lock and turns read-modify-write toggles and steps into compare-and-swap loops,
// so a press from another thread at the same moment is never lost. The transport, cue,
// loop and sync families belong there too: they run through the engine's block-start
// transport, so a host's Play or Sync Lock acts in exactly the block after the write.
// Everything that touches files, allocates, tells listeners or asks the user (automix,
// grid edits, the library, the recorder, plug-in slots, timecode) stays on the locking path.
//
// Threads: `set` and `get` from any control thread; nothing there waits except for the
// engine lock. `canApplyLockFree` and `applyLockFree` on the audio thread only.

#include <juce_core/juce_core.h>

#include <cstdint>

namespace pt
{

class Engine;
class Deck;
struct CommandInfo;
enum class CommandFamily;

class CommandSet
{
public:
    static constexpr const char* kPlayLockedNotice = "*** Play Locked ***|Turn off Automix|for direct use";
    static constexpr const char* kAutomixQuestionTitle = "Play Locked, automix is active!";
    static constexpr const char* kAutomixQuestion = "Do you want to stop Automix?";

    explicit CommandSet (Engine& engine);

    void set (int index, float value, float param2 = 1.0f, float param3 = 1.0f);
    float get (int index) const;

    /** Display name for 1..465, empty otherwise. */
    static juce::String getName (int index);

    /** Families whose write is a few atomic stores: no file, allocation, question, listener
        or multi-field update under the engine lock. */
    static bool isLockFreeFamily (CommandFamily family) noexcept;

    /** The transport, cue, loop and sync families (lock-free through the block-start
        transport). */
    static bool isTransportFamily (CommandFamily family) noexcept;
    static bool isTransportWrite (int index) noexcept;

    /** Whether a write to `index` may run without the engine lock now: its family is
        lock-free and no macro knob drives the control (a hand on it would take the control
        over, which edits the knob's slots under the lock). Audio thread only. */
    bool canApplyLockFree (int index) const noexcept;

    /** `set` (value only) without the engine lock; only where canApplyLockFree. */
    void applyLockFree (int index, float value) noexcept;

    /** The engine lock for a write, or nothing on the lock-free path. */
    class WriteLock
    {
    public:
        WriteLock (Engine& engine, bool lockFree);
        ~WriteLock();
        WriteLock (const WriteLock&) = delete;
        WriteLock& operator= (const WriteLock&) = delete;

    private:
        juce::CriticalSection* section;
    };

private:
    void setWith (int index, float value, float param2, float param3, bool lockFree);
    void dispatch (const CommandInfo& command, float value, float param2, float param3, int direction, bool lockFree);
    float read (const CommandInfo& command) const;
    float readStatus (int index) const;

    bool refuseWhileAutomix (int deckIndex, bool lockFree = false);
    void askToStopAutomix();
    void toggleSync (Deck& deck, bool lockToHost, bool lockFree);
    void playSynchronized (Deck& deck, bool lockFree);
    void setCrossfaderMode (int deckIndex, std::uint8_t mode, bool lockFree);

    Deck* deckFor (const CommandInfo& command) const;

    Engine& engine;
};

} // namespace pt
