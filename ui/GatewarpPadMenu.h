#pragma once
// The popup menu of a Gatewarp pad: the factory presets under "Presets:" in their
// submenus, the user's preset files under "User files" (the Gatewarp folder of the
// settings), the pad's play mode and "Rolling / March", and the entries that need a
// window or a file chooser (edit, rename, import, export), which the caller handles.
//
// Menu building and the choices that need nothing more are here, so they are testable
// without a display. Message thread only.

#include "engine/Engine.h"

#include <juce_gui_basics/juce_gui_basics.h>

namespace pt
{

class GatewarpPadMenu
{
public:
    enum Id
    {
        kPlayModeBase = 301,   // + mode 0..2
        kAdvance = 310,
        kEdit = 320,
        kRename = 330,
        kClear = 340,
        kImport = 350,
        kExport = 360,
        kFactoryBase = 10000,  // + preset id
        kUserBase = 30000      // + index into userFiles()
    };

    static constexpr const char* kRenameQuestion = "Please enter preset name for the pad.";
    static constexpr const char* kRenameTitle = "Enter Preset Name";

    /** The preset files of the Gatewarp folder, sorted by name. */
    static juce::Array<juce::File> userFiles (Engine& engine);

    static juce::PopupMenu build (Engine& engine, int deckIndex, int pad);

    /** Carries out a choice that needs nothing more (presets, files, modes, clear);
        false for the others (edit, rename, import, export) and unknown ids. */
    static bool apply (Engine& engine, int deckIndex, int pad, int id);

    /** Loads a preset file into the pad, keeping its play and advance modes unless the
        file gives them; false when the file is not a Gatewarp preset. */
    static bool loadFile (Engine& engine, int deckIndex, int pad, const juce::File& file);
    static bool exportPad (Engine& engine, int deckIndex, int pad, const juce::File& file);
    static void rename (Engine& engine, int deckIndex, int pad, const juce::String& name);
};

} // namespace pt
