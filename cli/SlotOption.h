#pragma once
// `render --slot NAME_OR_FILE [--slot-param1 N --slot-param2 M]`: puts a VST plug-in in
// deck A's slot for an offline render, switched on, in insert and fully wet (a later
// --set may change that), with "Param 1" and "Param 2" mapped to parameters N and M.

#include "engine/Engine.h"

namespace pt::cli
{

struct SlotChoice
{
    juce::String nameOrFile;   // empty: no slot
    int param1 = -1, param2 = -1;
};

/** Loads the choice into deck A's slot. A name is looked up in the known-plugins list of
    the data folder; a path to a `.so` file names that file, and "FILE.so:NAME_OR_UID" one
    named plug-in of a shell library. Either way the plug-in is loaded only when the known
    list holds it as OK (a file it does not know is scanned out of process first). */
bool loadSlot (Engine& engine, const SlotChoice& choice, juce::String& error);

} // namespace pt::cli
