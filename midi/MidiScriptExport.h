#pragma once
// Writes a mapping as a MIDI script: one callback that tests each bound note and control
// change and runs the same command, plus the script's three empty callbacks.
//
// Lines end with CR LF. The file is replaced whole (written beside it and renamed), never
// appended to: a second export into the same file would otherwise hold every function
// twice, and the script would no longer build.
//
// Message thread (or any control thread); reads the mapping's rows as they are.

#include "midi/MappedCommands.h"
#include "midi/MidiMapping.h"

#include <juce_core/juce_core.h>

namespace pt::MidiScriptExport
{

/** The script text for `mapping`; `scriptFileName` is the name shown in the header and
    `created` the date and time after "MIDI script created: ". */
juce::String text (const MidiMapping& mapping, const MappedCommands& commands,
                   const juce::String& scriptFileName, const juce::String& created);

/** The statement for one command under one control type ("if(value > 0) set(PLAY_PAUSE_A);"). */
juce::String statement (const MappedCommandInfo& command, ControlType type);

/** Writes the script into `file` (replacing it), dated now. */
bool write (const juce::File& file, const MidiMapping& mapping, const MappedCommands& commands);

} // namespace pt::MidiScriptExport
