#pragma once
// The command families of the channel strip and the deck effects: gain, EQ and kills,
// filter, volume, pre-listen, the effect units (select, beat parameter, on/off), the
// group dry/wet and the band switches. The command set hands every family it does not
// handle itself to `dispatch` and `read` here.
//
// Writes take the engine lock for the write only; reads take no lock. Commands for a
// deck without a channel strip (B to D) do nothing and read 0.
//
// Threads: any control thread, and the audio thread when a host automates parameters
// from its callback; nothing here allocates or waits except for the engine lock.

#include "envelopes/ZezezEvav.h"

#include <optional>

namespace pt
{

class Engine;
struct CommandInfo;

class MixerCommands
{
public:
    /** Acts on a command of the strip's or the effects' families; false for any other. The
        kind rule (buttons and toggles only above 0) has been applied by the caller.
        `lockFree`: the audio thread's path, without the engine lock (CommandSet). */
    static bool dispatch (Engine& engine, const CommandInfo& command, float value, bool lockFree = false);

    /** The command's current level or state; false for families that are not handled here. */
    static bool read (const Engine& engine, const CommandInfo& command, float& value);

    /** The macro-knob slot that drives what the command sets, if any. */
    static std::optional<ZezezEvavSlot> drivenSlot (const CommandInfo& command) noexcept;
};

} // namespace pt
