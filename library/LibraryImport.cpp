#include "library/LibraryImport.h"

#include "analysis/TrackAnalysisFile.h"
#include "library/SongTagReader.h"

#include <chrono>

namespace pt
{

namespace
{
    /** The format a file's name suggests, for files whose contents TagLib could not read. */
    juce::String formatFromName (const juce::File& file)
    {
        const auto ext = file.getFileExtension().toLowerCase();
        if (ext == ".mp3")  return "MP3";
        if (ext == ".m4a")  return "AAC";
        if (ext == ".wav")  return "WAV";
        if (ext == ".aif" || ext == ".aiff") return "AIFF";
        if (ext == ".wma")  return "WMA";
        if (ext == ".flac") return "FLAC";
        if (ext == ".ogg")  return "Ogg Vorbis";
        return {};
    }
} // namespace

LibraryImport::LibraryImport (SongManager& m, juce::File b) : manager (m), beatmarks (std::move (b)) {}

LibraryImport::~LibraryImport()
{
    cancel();
    if (worker.joinable())
        worker.join();
}

bool LibraryImport::matchesFilter (const juce::File& file)
{
    static const auto patterns = []
    {
        auto p = juce::StringArray::fromTokens (kAudioFilter, ";", {});
        p.removeEmptyStrings();
        return p;
    }();
    const auto name = file.getFileName();
    for (const auto& p : patterns)
        if (name.matchesWildcard (p, true))
            return true;
    return false;
}

SongRecord LibraryImport::recordForFile (const juce::File& file, const juce::File& beatmarksFolder, bool* tagsRead)
{
    SongRecord r;
    const bool read = readSongTags (file, r);
    if (tagsRead != nullptr)
        *tagsRead = read;
    if (r[SongColumn::title].isEmpty())
        r[SongColumn::title] = file.getFileNameWithoutExtension();
    if (r[SongColumn::format].isEmpty())
        r[SongColumn::format] = formatFromName (file);
    r[SongColumn::filename] = file.getFullPathName();
    r[SongColumn::filesize] = juce::String (file.getSize());
    r[SongColumn::datecreated] = juce::String (file.getCreationTime().toMilliseconds() / 1000);
    r[SongColumn::datemodified] = juce::String (file.getLastModificationTime().toMilliseconds() / 1000);
    const bool analysed = beatmarksFolder != juce::File()
                          && analysisFileFor (beatmarksFolder, file.getFullPathName()).existsAsFile();
    r[SongColumn::analyzed] = analysed ? "1" : "0";
    return r;
}

bool LibraryImport::start (const juce::StringArray& items)
{
    if (running.exchange (true))
        return false;
    if (worker.joinable())
        worker.join();
    cancelRequested = false;
    progressValue = 0.0;
    addedCount = 0;
    worker = std::thread ([this, items]
    {
        juce::Thread::setCurrentThreadName ("LibraryImport");
        const auto s = run (items);
        {
            std::lock_guard<std::mutex> g (summaryLock);
            lastSummary = s;
        }
        running = false;
    });
    return true;
}

bool LibraryImport::waitUntilDone (int timeoutMs)
{
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds (timeoutMs);
    while (running.load())
    {
        if (std::chrono::steady_clock::now() >= end)
            return false;
        std::this_thread::sleep_for (std::chrono::milliseconds (5));
    }
    if (worker.joinable())
        worker.join();
    return true;
}

LibraryImport::Summary LibraryImport::summary() const
{
    std::lock_guard<std::mutex> g (summaryLock);
    return lastSummary;
}

LibraryImport::Summary LibraryImport::run (const juce::StringArray& items)
{
    Summary s;
    if (! manager.isOpen())
        return s;

    Pending pending;
    const int total = items.size();
    for (int i = 0; i < total && ! cancelRequested.load(); ++i)
    {
        const juce::File item (items[i]);
        if (! item.isDirectory())
        {
            if (matchesFilter (item) && item.existsAsFile())
                importFile (item, pending, s);
        }
        else
        {
            juce::Array<juce::File> files;
            for (const auto& entry : juce::RangedDirectoryIterator (item, true, "*", juce::File::findFiles))
                files.add (entry.getFile());
            files.sort();   // a stable order: the library's ids follow it
            for (int k = 0; k < files.size() && ! cancelRequested.load(); ++k)
            {
                if (matchesFilter (files[k]))
                    importFile (files[k], pending, s);
                progressValue = (i + double (k + 1) / files.size()) / total;
            }
        }
        progressValue = double (i + 1) / total;
    }
    flush (pending, s);
    s.cancelled = cancelRequested.load();
    return s;
}

void LibraryImport::importFile (const juce::File& file, Pending& pending, Summary& s)
{
    const auto path = file.getFullPathName();
    if (manager.songExists (path))
    {
        ++s.alreadyPresent;
        return;
    }
    for (const auto& r : pending.records)
        if (r[SongColumn::filename] == path)
            return;   // named twice in one import

    bool tagsRead = false;
    if (pending.records.empty())
        pending.startedMs = juce::Time::getMillisecondCounter();
    pending.records.push_back (recordForFile (file, beatmarks, &tagsRead));
    if (! tagsRead)
        ++s.withoutTags;

    if (int (pending.records.size()) >= kBatchFiles
        || juce::Time::getMillisecondCounter() - pending.startedMs >= juce::uint32 (kBatchMilliseconds))
        flush (pending, s);
}

void LibraryImport::flush (Pending& pending, Summary& s)
{
    if (pending.records.empty())
        return;
    {
        const SongManager::Transaction t (manager);
        for (const auto& r : pending.records)
        {
            int id = -1;
            const int result = manager.addSong (r, &id);
            if (result == 0)
            {
                ++s.added;
                s.addedIds.push_back (id);
            }
            else if (manager.songExists (r[SongColumn::filename]))
                ++s.alreadyPresent;   // another process or thread added it meanwhile
            else
                ++s.failed;
        }
    }
    addedCount = s.added;
    pending.records.clear();
}

} // namespace pt
