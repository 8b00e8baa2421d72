#pragma once
// The popup menu of a ZezezEvav knob: the factory presets under "Presets:" in their three
// groups, the user's preset files under "User files" (the ZezezEvav folder of the
// settings), and the entries that need a window or a chooser (edit, import, export),
// which the caller handles. Message thread only.

#include "engine/Engine.h"

#include <juce_gui_basics/juce_gui_basics.h>

namespace pt
{

class ZezezEvavKnobMenu
{
public:
    enum Id { kEdit = 320, kImport = 350, kExport = 360, kFactoryBase = 10000, kUserBase = 30000 };

    static juce::Array<juce::File> userFiles (Engine& engine);
    static juce::PopupMenu build (Engine& engine, int deckIndex, int knob);
    /** Loads a factory preset or user file; false for edit, import, export and unknown ids. */
    static bool apply (Engine& engine, int deckIndex, int knob, int id);
    static bool loadFile (Engine& engine, int deckIndex, int knob, const juce::File& file);
    static bool exportKnob (Engine& engine, int deckIndex, int knob, const juce::File& file);
};

} // namespace pt
