#pragma once
// Where the browser's commands go (Playlist Up .. File Browser Preview): the engine knows
// no library, so whoever owns one installs a BrowserControl (the processor, the command-
// line renderer) and the command set hands it those commands.
//
// Threads: called on control threads (the host relay, MIDI and script threads, the
// editor), never the audio thread; the engine serialises calls with the install.

#include "engine/CommandTable.h"

namespace pt
{

class BrowserControl
{
public:
    virtual ~BrowserControl() = default;
    /** A browser command: its family, its deck (0..3 for the load commands, else -1) and
        for steppers the direction (+1 down, -1 up). */
    virtual void browserCommand (CommandFamily family, int deckIndex, int direction) = 0;
};

} // namespace pt
