/*
 * Describes every command index once at construction from `CommandTable`: how a mapped message
 * drives it, its script constant and its name. `set` and `get` go to the `CommandSet` passed in.
 * With the default constructor they do nothing and read zero.
 */
#include "engine/EngineMappedCommands.h"

#include "engine/CommandSet.h"
#include "engine/CommandTable.h"

namespace pt
{

namespace
{
    // Family is checked first, so pitch, pitch reset, key tuning and seek commands take their own
    // kind whatever their command kind. Other commands map by kind, and a kind outside those
    // listed gives `None`.
    MappedKind mappedKindOf (const CommandInfo& c)
    {
        switch (c.family)
        {
            case CommandFamily::Pitch:      return MappedKind::Pitch;
            case CommandFamily::PitchReset: return MappedKind::PitchReset;
            case CommandFamily::KeyTuning:  return MappedKind::KeyTuning;
            case CommandFamily::Seek:       return MappedKind::Seek;
            default: break;
        }
        switch (c.kind)
        {
            case CommandKind::Button:     return MappedKind::Button;
            case CommandKind::Toggle:     return MappedKind::Toggle;
            case CommandKind::Hold:       return MappedKind::Hold;
            case CommandKind::Continuous: return MappedKind::Continuous;
            case CommandKind::Stepper:    return MappedKind::Stepper;
            case CommandKind::Jog:        return MappedKind::Jog;
        }
        return MappedKind::None;
    }
} // namespace

EngineMappedCommands::EngineMappedCommands (CommandSet& c) : EngineMappedCommands()
{
    commandSet = &c;
}

EngineMappedCommands::EngineMappedCommands()
{
    for (const auto& command : CommandTable::all())
    {
        // The table's index goes straight into the fixed array of 466 entries. Indices the table
        // never lists keep a default-constructed info.
        auto& info = infos[size_t (command.index)];
        info.kind = mappedKindOf (command);
        info.name = command.name;
        info.constant = command.constant;
        if (command.family == CommandFamily::PitchReset)   // no constant of its own: it sets Pitch X
            info.constant = CommandTable::find (CommandIndex::Pitch + command.deck)->constant;
    }
}

const MappedCommandInfo& EngineMappedCommands::info (int index) const
{
    // An index out of range, such as -1 or 466, returns this shared default info instead of
    // reading outside the array.
    static const MappedCommandInfo none;
    return index >= 0 && index < int (infos.size()) ? infos[size_t (index)] : none;
}

void EngineMappedCommands::set (int index, float value, float param2, float param3)
{
    if (commandSet != nullptr)
        commandSet->set (index, value, param2, param3);
}

float EngineMappedCommands::get (int index) const
{
    // Built without a command set, every read gives 0 and every `set` is dropped.
    return commandSet != nullptr ? commandSet->get (index) : 0.0f;
}

} // namespace pt
