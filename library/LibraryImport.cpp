#include "library/LibraryImport.h"

#include "analysis/TrackAnalysisFile.h"
#include "library/SongTagReader.h"

#include <algorithm>
#include <cctype>
#include <chrono>
#include <filesystem>
#include <future>
#include <sys/stat.h>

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

namespace
{
    /** The filter's rule on a bare name: its extension is one of the filter's, in any case. */
    bool nameMatchesFilter (const std::string& name)
    {
        static const std::vector<std::string> extensions = []
        {
            std::vector<std::string> e;
            for (const auto& p : juce::StringArray::fromTokens (LibraryImport::kAudioFilter, ";", {}))
                if (p.startsWith ("*."))
                    e.push_back (p.substring (2).toLowerCase().toStdString());
            return e;
        }();
        const auto dot = name.find_last_of ('.');
        if (dot == std::string::npos)
            return false;
        std::string ext = name.substr (dot + 1);
        for (auto& c : ext)
            c = char (std::tolower (static_cast<unsigned char> (c)));
        return std::find (extensions.begin(), extensions.end(), ext) != extensions.end();
    }

    /** Every file below `folder` that passes the filter, sorted: the library's ids follow
        the order of the walk. Folders that cannot be read are passed over. */
    std::vector<std::string> audioFilesBelow (const std::string& folder)
    {
        namespace fs = std::filesystem;
        std::vector<std::string> files;
        std::error_code error;
        const auto options = fs::directory_options::follow_directory_symlink | fs::directory_options::skip_permission_denied;
        for (fs::recursive_directory_iterator it (folder, options, error), end; ! error && it != end; it.increment (error))
            if (it->is_regular_file (error) && nameMatchesFilter (it->path().filename().string()))
                files.push_back (it->path().string());
        std::sort (files.begin(), files.end());
        return files;
    }
} // namespace

bool LibraryImport::matchesFilter (const juce::File& file)
{
    return nameMatchesFilter (file.getFileName().toStdString());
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
    // One stat for size and times (the times JUCE reports: change and modification).
    struct stat info {};
    if (::stat (file.getFullPathName().toRawUTF8(), &info) == 0)
    {
        r[SongColumn::filesize] = juce::String (juce::int64 (info.st_size));
        r[SongColumn::datecreated] = juce::String (juce::int64 (info.st_ctime));
        r[SongColumn::datemodified] = juce::String (juce::int64 (info.st_mtime));
    }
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
        const auto s = importItems (items);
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

std::vector<int> LibraryImport::runAndFindIds (const juce::StringArray& files)
{
    run (files);
    std::vector<int> ids;
    for (const auto& f : files)
        if (const int id = manager.songId (f); id >= 0)
            ids.push_back (id);
    return ids;
}

LibraryImport::Summary LibraryImport::run (const juce::StringArray& items)
{
    cancelRequested = false;   // a cancel stops the import that runs, not the next one
    return importItems (items);
}

LibraryImport::Summary LibraryImport::importItems (const juce::StringArray& items)
{
    Summary s;
    if (! manager.isOpen())
        return s;

    // The files to add, in the order of the items: a folder's files sorted, and what the
    // library holds below a folder read in one query rather than one for each file. A
    // song that another process adds meanwhile is refused by the unique index.
    std::vector<juce::File> todo;
    for (const auto& text : items)
    {
        const juce::File item (text);
        if (! item.isDirectory())
        {
            if (matchesFilter (item) && item.existsAsFile())
            {
                if (manager.songExists (item.getFullPathName()))
                    ++s.alreadyPresent;
                else
                    todo.push_back (item);
            }
            continue;
        }
        const auto known = manager.pathsUnder (item.getFullPathName());
        for (const auto& path : audioFilesBelow (item.getFullPathName().toStdString()))
        {
            if (known.count (path) != 0)
                ++s.alreadyPresent;
            else
                todo.push_back (juce::File (juce::String::fromUTF8 (path.c_str())));
        }
        if (cancelRequested.load())
            break;
    }

    // Tags are read a batch ahead while the batch before is written. Reading is the long
    // part (opening and parsing every file), so a batch is read by as many threads as the
    // machine has cores, each taking every n-th file; the rows keep the folder's order.
    const auto readers = size_t (std::clamp (int (std::thread::hardware_concurrency()), 1, 4));
    const auto readBatch = [this, &todo, readers] (size_t begin)
    {
        const size_t end = std::min (todo.size(), begin + size_t (kBatchFiles));
        std::vector<SongRecord> records (end - begin);
        std::vector<char> tagsRead (end - begin, 0);
        const auto readEvery = [&] (size_t first)
        {
            for (size_t i = begin + first; i < end && ! cancelRequested.load(); i += readers)
            {
                bool read = false;
                records[i - begin] = recordForFile (todo[i], beatmarks, &read);
                tagsRead[i - begin] = read ? 1 : 0;
            }
        };
        std::vector<std::future<void>> others;
        for (size_t r = 1; r < readers && begin + r < end; ++r)
            others.push_back (std::async (std::launch::async, readEvery, r));
        readEvery (0);
        for (auto& f : others)
            f.wait();

        Batch b;
        for (size_t i = 0; i < records.size(); ++i)
        {
            if (records[i][SongColumn::filename].isEmpty())
                continue;   // not reached before a cancel
            b.records.push_back (std::move (records[i]));
            b.withoutTags += tagsRead[i] != 0 ? 0 : 1;
        }
        return b;
    };
    std::future<Batch> next;
    if (! todo.empty())
        next = std::async (std::launch::async, readBatch, size_t (0));
    for (size_t begin = 0; begin < todo.size(); begin += size_t (kBatchFiles))
    {
        Batch batch = next.get();
        const size_t following = begin + size_t (kBatchFiles);
        if (following < todo.size() && ! cancelRequested.load())
            next = std::async (std::launch::async, readBatch, following);
        write (batch, s);
        progressValue = double (std::min (following, todo.size())) / double (todo.size());
        if (cancelRequested.load())
            break;
    }
    if (next.valid())
        next.wait();   // a batch read ahead of a cancel is not written

    if (! cancelRequested.load())
        progressValue = 1.0;
    s.cancelled = cancelRequested.load();
    return s;
}

void LibraryImport::write (const Batch& batch, Summary& s)
{
    s.withoutTags += batch.withoutTags;
    if (batch.records.empty())
        return;
    {
        const SongManager::Transaction t (manager);
        for (const auto& r : batch.records)
        {
            int id = -1;
            const int result = manager.addSong (r, &id);
            if (result == 0)
            {
                ++s.added;
                s.addedIds.push_back (id);
            }
            else if (manager.songExists (r[SongColumn::filename]))
                ++s.alreadyPresent;   // named twice, or added by another process meanwhile
            else
                ++s.failed;
        }
    }
    addedCount = s.added;
}

} // namespace pt
