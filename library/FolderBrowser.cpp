/*
 * Keeps a browsable folder model: the current folder, its sorted sub-folders, a combined entry
 * list of sub-folders then audio files, and one selected index in each. Every change of folder
 * goes through setFolder, which rescans and resets both selections before bumping the change
 * counter. The mutex is recursive because enterSubfolder, exitFolder, enterEntry and moveEntry
 * call setFolder or selectEntry while already holding it.
 */
#include "library/FolderBrowser.h"

#include <algorithm>

namespace pt
{

using Guard = std::lock_guard<std::recursive_mutex>;

FolderBrowser::FolderBrowser (const juce::File& start)
{
    setFolder (start);
}

bool FolderBrowser::isListedFile (const juce::File& f)
{
    static const juce::StringArray extensions { ".mp3", ".m4a", ".mp4", ".aac", ".wav", ".aif", ".aiff",
                                                ".wma", ".flac", ".ogg" };
    // The extension includes its dot and is matched ignoring case, so .MP3 is listed.
    return extensions.contains (f.getFileExtension(), true);
}

juce::File FolderBrowser::folder() const { const Guard g (lock); return current; }

void FolderBrowser::setFolder (const juce::File& f)
{
    const Guard g (lock);
    current = f;
    scan();
    // A fresh folder starts on its first sub-folder and first entry, or -1 where a list is empty.
    dirSelected = dirs.isEmpty() ? -1 : 0;
    itemSelected = items.isEmpty() ? -1 : 0;
    changes.fetch_add (1);
}

void FolderBrowser::scan()
{
    dirs.clear();
    items.clear();
    juce::Array<juce::File> files;
    // One level only, hidden entries skipped; files with other extensions never appear.
    for (const auto& entry : juce::RangedDirectoryIterator (current, false, "*",
                                                            juce::File::findFilesAndDirectories | juce::File::ignoreHiddenFiles))
    {
        const auto f = entry.getFile();
        if (entry.isDirectory())
            dirs.add (f);
        else if (isListedFile (f))
            files.add (f);
    }
    // Natural order puts Track 2 before Track 10.
    auto byName = [] (const juce::File& a, const juce::File& b)
    { return a.getFileName().compareNatural (b.getFileName()) < 0; };
    std::sort (dirs.begin(), dirs.end(), byName);
    std::sort (files.begin(), files.end(), byName);
    items.addArray (dirs);
    items.addArray (files);
}

juce::Array<juce::File> FolderBrowser::subfolders() const { const Guard g (lock); return dirs; }
int FolderBrowser::selectedSubfolder() const { const Guard g (lock); return dirSelected; }
juce::Array<juce::File> FolderBrowser::entries() const { const Guard g (lock); return items; }
int FolderBrowser::selectedEntry() const { const Guard g (lock); return itemSelected; }

void FolderBrowser::moveSubfolder (int delta)
{
    const Guard g (lock);
    if (dirs.isEmpty())
        return;
    // Selection stops at the ends rather than wrapping: with three sub-folders, index 2 moved by
    // +5 stays 2.
    dirSelected = std::clamp (dirSelected + delta, 0, dirs.size() - 1);
    changes.fetch_add (1);
}

void FolderBrowser::enterSubfolder()
{
    const Guard g (lock);
    if (dirSelected >= 0 && dirSelected < dirs.size())
        setFolder (dirs[dirSelected]);
}

void FolderBrowser::exitFolder()
{
    const Guard g (lock);
    const auto left = current;
    const auto parent = current.getParentDirectory();
    // A root's parent is itself, so this ends the climb.
    if (parent == current)
        return;   // at the root
    setFolder (parent);
    // setFolder picked index 0; this reselects the folder just left, falling back to 0 when the
    // rescan no longer lists it.
    dirSelected = std::max (0, dirs.indexOf (left));
    itemSelected = std::max (0, items.indexOf (left));
}

void FolderBrowser::selectEntry (int index)
{
    const Guard g (lock);
    itemSelected = items.isEmpty() ? -1 : std::clamp (index, 0, items.size() - 1);
    changes.fetch_add (1);
}

void FolderBrowser::moveEntry (int delta)
{
    const Guard g (lock);
    if (! items.isEmpty())
        selectEntry (itemSelected + delta);
}

void FolderBrowser::enterEntry()
{
    const Guard g (lock);
    if (itemSelected >= 0 && itemSelected < items.size() && items[itemSelected].isDirectory())
        setFolder (items[itemSelected]);
}

juce::File FolderBrowser::selectedFile() const
{
    const Guard g (lock);
    if (itemSelected < 0 || itemSelected >= items.size() || items[itemSelected].isDirectory())
        return {};
    return items[itemSelected];
}

} // namespace pt
