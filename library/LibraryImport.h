#pragma once
// The import of music files into the library ("Importing Music Files"): dropped or chosen
// files and folders, folders walked recursively, each file kept when its name matches the
// audio filter (case-insensitively) and its path is not in the library yet.
//
// Tags are read with TagLib a batch ahead, on helper threads (one per core, up to four)
// and outside the database lock, while the batch before is written: each batch of kBatchFiles rows is one
// IMMEDIATE transaction. Other threads and processes that share the file wait for at most
// one batch's writing (milliseconds), never for the whole import, and a cancelled or
// killed import keeps what it had written. A file TagLib cannot open is still added, with its
// path, size, file times and format guessed from its name; its tags stay empty, its title
// is its file name. `analyzed` is 1 when the file already has an analysis file.
//
// A folder is walked once however its links turn: a directory already walked (the same
// device and inode, reached again through a link back into the tree) is skipped, real
// directories are walked before linked ones, and a file reached by several paths is
// stored once, under the path of a real entry where there is one. Only regular files are
// read (a named pipe that looks like a song would block the import). The walk and the
// reading stop at the next directory or file after a cancel.
//
// Threads: `start`, `cancel` and the progress getters from any control thread; the work
// runs on the import's own thread. `run` does the same work on the calling thread.

#include "library/SongManager.h"

#include <juce_core/juce_core.h>

#include <atomic>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace pt
{

class LibraryImport
{
public:
    static constexpr const char* kAudioFilter = "*.mp3;*.m4a;*.wav;*.aif;*.aiff;*.wma;*.flac;*.ogg;";
    static constexpr int kBatchFiles = 200;

    struct Summary
    {
        int added = 0;
        int alreadyPresent = 0;
        int withoutTags = 0;     // added with an empty tag set (TagLib could not open them)
        int failed = 0;          // refused by the database for another reason
        bool cancelled = false;
        std::vector<int> addedIds;
        /** Every audio file the items name (folders walked), in the items' order: those
            added and those already in the library. */
        juce::StringArray files;
    };

    /** `beatmarksFolder`: where analysis files are looked up for `analyzed`; may be none.
        `stop` (optional, outliving the import): an owner's flag that, once set, cancels
        this import and every later run, as cancel() does for the one running. */
    explicit LibraryImport (SongManager& manager, juce::File beatmarksFolder = {},
                            const std::atomic<bool>* stop = nullptr);
    ~LibraryImport();

    /** Starts importing on the import thread; false while one is still running. */
    bool start (const juce::StringArray& items);
    /** Stops after the current file; what was added stays. */
    void cancel() noexcept { cancelRequested = true; }
    bool waitUntilDone (int timeoutMs);
    bool isRunning() const noexcept { return running.load(); }

    /** Items done / items, refined by the files done inside the current folder. */
    double progress() const noexcept { return progressValue.load(); }
    int filesAdded() const noexcept { return addedCount.load(); }
    Summary summary() const;

    /** The import itself, on the calling thread. */
    Summary run (const juce::StringArray& items);
    /** Imports `items` (files and folders) on the calling thread and gives the library ids
        of every audio file they name that is in the library afterwards (added now or
        already there), folders walked, in the order given. Empty when cancelled. */
    std::vector<int> runAndFindIds (const juce::StringArray& items);

    /** "Reload Tags": reads each song's file again and lays what its tags and the file
        give over the song's row. A field the tags do not give keeps what the library
        knows (an analysed tempo when the file has no tempo tag, a typed or detected key,
        the grouping, ratings, play counts, dates, cue data); the library's own counters
        are never taken from the file. Songs whose file is gone are left alone. Returns
        how many songs were updated. */
    static int reloadTags (SongManager& manager, const std::vector<int>& songIds, const juce::File& beatmarksFolder);
    /** The row `reloadTags` writes for `old` from `file`. */
    static SongRecord reloadedRecord (const SongRecord& old, const juce::File& file, const juce::File& beatmarksFolder);

    /** Every audio file below `folder`, walked as described above, sorted. `stop`
        (optional) ends the walk early. */
    static std::vector<std::string> audioFilesBelow (const std::string& folder, const std::function<bool()>& stop = {});

    static bool matchesFilter (const juce::File& file);
    /** The record an import writes for `file` (before the database sets id and date). */
    static SongRecord recordForFile (const juce::File& file, const juce::File& beatmarksFolder, bool* tagsRead = nullptr);

private:
    struct Batch
    {
        std::vector<SongRecord> records;
        int withoutTags = 0;
    };
    Summary importItems (const juce::StringArray& items);
    void write (const Batch& batch, Summary& s);
    bool stopping() const noexcept { return cancelRequested.load() || (ownerStop != nullptr && ownerStop->load()); }

    SongManager& manager;
    juce::File beatmarks;
    const std::atomic<bool>* ownerStop = nullptr;
    std::thread worker;
    std::atomic<bool> running { false }, cancelRequested { false };
    std::atomic<double> progressValue { 0.0 };
    std::atomic<int> addedCount { 0 };
    mutable std::mutex summaryLock;
    Summary lastSummary;
};

} // namespace pt
