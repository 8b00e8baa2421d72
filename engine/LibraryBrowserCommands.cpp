/*
 * Turns each browser command family into a call on the song list, the folder browser, the engine's
 * preview player or the engine's track loader. The constructor registers the object with the
 * engine and the destructor unregisters it, so the engine must outlive it. Load and preview
 * commands both start from the selected file of the browser the family names.
 */
#include "engine/LibraryBrowserCommands.h"

#include "engine/Engine.h"

namespace pt
{

LibraryBrowserCommands::LibraryBrowserCommands (Engine& e, LibraryBrowser& s, FolderBrowser& f)
    : engine (e), songs (s), files (f)
{
    engine.setBrowserControl (this);
}

LibraryBrowserCommands::~LibraryBrowserCommands()
{
    // Hands the engine a null control so that it keeps no pointer to this object once it is gone.
    engine.setBrowserControl (nullptr);
}

bool LibraryBrowserCommands::preview (const juce::File& file)
{
    auto& player = engine.preview();
    // An empty File means nothing is selected and is refused before the player sees it; a failed
    // load skips play() and returns false.
    if (file == juce::File() || ! player.load (file))
        return false;
    player.play();
    return true;
}

void LibraryBrowserCommands::browserCommand (CommandFamily family, int deckIndex, int direction)
{
    using F = CommandFamily;
    switch (family)
    {
        case F::PlaylistUp:       songs.moveSelection (-1); break;
        case F::PlaylistDown:     songs.moveSelection (+1); break;
        case F::PlaylistPageUp:   songs.pageUp(); break;
        case F::PlaylistPageDown: songs.pageDown(); break;
        // Select commands move by one step whatever the size: direction 3 moves down one, and 0 or
        // any negative value moves up one.
        case F::PlaylistSelect:   songs.moveSelection (direction > 0 ? 1 : -1); break;
        case F::PlaylistLoad:
            // With nothing selected the deck is not asked to load an empty path.
            if (const auto file = songs.selectedFile(); file != juce::File())
                engine.loadTrack (deckIndex, file);
            break;
        case F::PlaylistPreview:  preview (songs.selectedFile()); break;
        case F::PreviewPlayPause:
        {
            auto& player = engine.preview();
            // A stopped preview resumes only when something is loaded, so before the first preview
            // this command does nothing.
            if (player.isPlaying())
                player.stop();
            else if (player.isLoaded())
                player.play();
            break;
        }

        case F::DirectoryUp:      files.moveSubfolder (-1); break;
        case F::DirectoryDown:    files.moveSubfolder (+1); break;
        case F::DirectorySelect:  files.moveSubfolder (direction > 0 ? 1 : -1); break;
        case F::DirectoryEnter:   files.enterSubfolder(); break;
        case F::DirectoryExit:    files.exitFolder(); break;
        case F::FileBrowserUp:    files.moveEntry (-1); break;
        case F::FileBrowserDown:  files.moveEntry (+1); break;
        case F::FileBrowserSelect: files.moveEntry (direction > 0 ? 1 : -1); break;
        case F::FileBrowserEnter: files.enterEntry(); break;
        case F::FileBrowserExit:  files.exitFolder(); break;
        case F::FileBrowserLoad:
            if (const auto file = files.selectedFile(); file != juce::File())
                engine.loadTrack (deckIndex, file);
            break;
        case F::FileBrowserPreview: preview (files.selectedFile()); break;
        // Families that are not browser commands are ignored.
        default: break;
    }
}

} // namespace pt
