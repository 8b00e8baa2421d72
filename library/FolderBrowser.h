#pragma once
// The file browser beside the lists, without a window: a current folder with its
// sub-folders (the folder tree the Directory commands move in) and its entries, sub-folders
// first and then the audio files (the list the File Browser commands move in). Entering a
// folder selects its first entry; leaving one selects the folder left.
//
// Threads: any thread but the audio thread; one lock guards the model. A change bumps
// `generation()`, which views poll.

#include <juce_core/juce_core.h>

#include <atomic>
#include <mutex>

namespace pt
{

class FolderBrowser
{
public:
    explicit FolderBrowser (const juce::File& startFolder);

    juce::File folder() const;
    void setFolder (const juce::File& folder);

    /** The sub-folders of the current folder and the one selected (-1 none). */
    juce::Array<juce::File> subfolders() const;
    int selectedSubfolder() const;
    void moveSubfolder (int delta);
    /** Directory Enter: into the selected sub-folder. Directory Exit: to the parent. */
    void enterSubfolder();
    void exitFolder();

    /** Sub-folders, then files the decks can play, each sorted by name. */
    juce::Array<juce::File> entries() const;
    int selectedEntry() const;
    void selectEntry (int index);
    void moveEntry (int delta);
    /** File Browser Enter: into the selected entry when it is a folder. */
    void enterEntry();
    /** The selected entry when it is a file; an empty file otherwise. */
    juce::File selectedFile() const;

    std::uint64_t generation() const noexcept { return changes.load(); }

    /** The extensions listed: the formats the decks load. */
    static bool isListedFile (const juce::File& file);

private:
    void scan();   // under lock

    mutable std::recursive_mutex lock;
    juce::File current;
    juce::Array<juce::File> dirs, items;
    int dirSelected = -1, itemSelected = -1;
    std::atomic<std::uint64_t> changes { 1 };
};

} // namespace pt
