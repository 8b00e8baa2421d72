#pragma once
// The browser's commands acting on a library browser and a file browser: a controller
// scrolls the list or the folders, selects, previews and loads without the mouse, and a
// host's automation of "Playlist Load A" loads the selected song, with or without an
// editor open.
//
// Preview: the selected song or file plays in the engine's preview player, which the
// engine mixes into the plug-in's output only while it plays (see Engine::processBlock).
//
// Threads: the engine calls `browserCommand` on control threads; never the audio thread.

#include "engine/BrowserControl.h"
#include "library/FolderBrowser.h"
#include "library/LibraryBrowser.h"

namespace pt
{

class Engine;

class LibraryBrowserCommands final : public BrowserControl
{
public:
    /** Installs itself as the engine's browser control until destroyed. */
    LibraryBrowserCommands (Engine& engine, LibraryBrowser& songs, FolderBrowser& files);
    ~LibraryBrowserCommands() override;

    void browserCommand (CommandFamily family, int deckIndex, int direction) override;

    /** Plays `file` in the preview player (stops the one playing); false when unreadable. */
    bool preview (const juce::File& file);

private:
    Engine& engine;
    LibraryBrowser& songs;
    FolderBrowser& files;
};

} // namespace pt
