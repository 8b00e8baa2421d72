#pragma once
// The command set as the MIDI mapping sees it: each command index described once from the
// command table (how a mapped message drives it, its script constant and name), with
// `set` and `get` passed through to the engine's command set, so that mapped messages meet
// the same refusals and clamps as every other control path.
//
// Built once, immutable afterwards; `set` and `get` from any control thread.

#include "midi/MappedCommands.h"

#include <array>

namespace pt
{

class CommandSet;

class EngineMappedCommands final : public MappedCommands
{
public:
    explicit EngineMappedCommands (CommandSet& commands);
    /** The descriptions only, for writing scripts without an engine: set and get do nothing. */
    EngineMappedCommands();

    const MappedCommandInfo& info (int index) const override;
    void set (int index, float value, float param2, float param3) override;
    float get (int index) const override;

private:
    CommandSet* commandSet = nullptr;
    std::array<MappedCommandInfo, 466> infos;
};

} // namespace pt
