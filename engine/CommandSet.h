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
// Threads: any control thread, and the audio thread when a host automates parameters
// from its callback; nothing here waits except for the engine lock.

#include <juce_core/juce_core.h>

#include <cstdint>

namespace pt
{

class Engine;
class Deck;
struct CommandInfo;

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

private:
    void dispatch (const CommandInfo& command, float value, float param2, float param3, int direction);
    float read (const CommandInfo& command) const;
    float readStatus (int index) const;

    bool refuseWhileAutomix (int deckIndex);
    void askToStopAutomix();
    void toggleSync (Deck& deck, bool lockToHost);
    void playSynchronized (Deck& deck);
    void setCrossfaderMode (int deckIndex, std::uint8_t mode);

    Deck* deckFor (const CommandInfo& command) const;

    Engine& engine;
};

} // namespace pt
