#pragma once
// What the MIDI mapping needs to know about the command set, and how it drives it.
//
// The mapping lives below the engine: it does not know the command table itself. The
// engine describes each command index once (how a mapped message's value is read, the
// script constant, the display name) and lends its `set` and `get`, so that a mapped
// message goes through exactly the refusals and clamps that every other control path
// meets.

#include <string>

namespace pt
{

/** How a mapped message drives a command (the command's kind, with the commands whose
    mapped reading differs singled out). */
enum class MappedKind
{
    None,        // index 0: no command
    Button,
    Toggle,
    PitchReset,  // a button that the script writes as set(PITCH_X, 0.5)
    Hold,
    Continuous,
    Pitch,       // continuous, stored inverted; encoders move it by 0.0005
    KeyTuning,   // continuous; encoders move the key shift by 0.1 semitone
    Seek,        // continuous; encoders do nothing
    Stepper,
    Jog
};

struct MappedCommandInfo
{
    MappedKind kind = MappedKind::None;
    std::string constant;   // script constant; for PitchReset the constant of the Pitch it resets
    std::string name;       // display name
};

class MappedCommands
{
public:
    virtual ~MappedCommands() = default;
    /** Index 0..465; index 0 is kind None. */
    virtual const MappedCommandInfo& info (int index) const = 0;
    virtual void set (int index, float value, float param2, float param3) = 0;
    virtual float get (int index) const = 0;
};

} // namespace pt
