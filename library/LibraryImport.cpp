#include "library/LibraryImport.h"

#include "analysis/TrackAnalysisFile.h"
#include "library/SongTagReader.h"

#include <algorithm>
#include <cctype>
#include <deque>
#include <chrono>
#include <filesystem>
#include <future>
#include <map>
#include <set>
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

LibraryImport::LibraryImport (SongManager& m, juce::File b, const std::atomic<bool>* stop)
    : manager (m), beatmarks (std::move (b)), ownerStop (stop) {}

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

    bool isRegularFile (const std::string& path)
    {
        struct stat info {};
        return ::stat (path.c_str(), &info) == 0 && S_ISREG (info.st_mode);
    }
} // namespace

// Directories are known by device and inode, so a link back into the tree (or two links
// into each other) is entered at most once. Every real directory is walked before any
// linked one, so a file keeps the path a real walk gives it; a file reached again (a
// linked file, or a folder outside the tree linked twice) keeps its first good path.
std::vector<std::string> LibraryImport::audioFilesBelow (const std::string& folder, const std::function<bool()>& stop)
{
    namespace fs = std::filesystem;
    using Identity = std::pair<dev_t, ino_t>;
    const auto stopped = [&stop] { return stop && stop(); };

    struct Found
    {
        std::string path;
        bool viaLink;
    };
    std::map<Identity, Found> files;
    std::set<Identity> walked;
    struct Pending
    {
        std::string path;
        bool viaLink;
    };
    std::vector<Pending> realDirs;
    std::deque<Pending> linkedDirs;

    struct stat rootInfo {};
    if (::stat (folder.c_str(), &rootInfo) != 0 || ! S_ISDIR (rootInfo.st_mode))
        return {};
    walked.insert ({ rootInfo.st_dev, rootInfo.st_ino });
    realDirs.push_back ({ folder, false });

    while (! stopped())
    {
        Pending dir;
        if (! realDirs.empty())
        {
            dir = std::move (realDirs.back());
            realDirs.pop_back();
        }
        else if (! linkedDirs.empty())
        {
            dir = std::move (linkedDirs.front());
            linkedDirs.pop_front();
            // Every real directory is known by now: a link to one of them, or to one
            // walked through another link, adds nothing.
            struct stat info {};
            if (::stat (dir.path.c_str(), &info) != 0 || ! walked.insert ({ info.st_dev, info.st_ino }).second)
                continue;
        }
        else
            break;

        std::error_code error;
        std::vector<fs::directory_entry> entries;
        for (fs::directory_iterator it (dir.path, fs::directory_options::skip_permission_denied, error), end;
             ! error && it != end && ! stopped(); it.increment (error))
            entries.push_back (*it);
        std::sort (entries.begin(), entries.end(), [] (const auto& a, const auto& b) { return a.path() < b.path(); });

        for (const auto& entry : entries)
        {
            if (stopped())
                break;
            const auto path = entry.path().string();
            struct stat own {}, target {};
            if (::lstat (path.c_str(), &own) != 0 || ::stat (path.c_str(), &target) != 0)
                continue;   // a dangling link, or gone meanwhile
            const bool link = S_ISLNK (own.st_mode);
            const Identity id { target.st_dev, target.st_ino };
            if (S_ISDIR (target.st_mode))
            {
                if (link || dir.viaLink)
                    linkedDirs.push_back ({ path, true });   // looked at once the real ones are walked
                else if (walked.insert (id).second)
                    realDirs.push_back ({ path, false });
            }
            else if (S_ISREG (target.st_mode) && nameMatchesFilter (entry.path().filename().string()))
            {
                const bool viaLink = link || dir.viaLink;
                const auto known = files.find (id);
                if (known == files.end())
                    files.emplace (id, Found { path, viaLink });
                else if (known->second.viaLink && ! viaLink)
                    known->second = { path, false };
            }
        }
    }

    std::vector<std::string> paths;
    paths.reserve (files.size());
    for (auto& [id, found] : files)
        paths.push_back (std::move (found.path));
    std::sort (paths.begin(), paths.end());
    return paths;
}

namespace
{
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

std::vector<int> LibraryImport::runAndFindIds (const juce::StringArray& items)
{
    const auto s = run (items);
    std::vector<int> ids;
    if (s.cancelled)
        return ids;
    for (const auto& f : s.files)
    {
        if (stopping())
            return {};
        if (const int id = manager.songId (f); id >= 0)
            ids.push_back (id);
    }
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
        if (stopping())
            break;
        const juce::File item (text);
        if (! item.isDirectory())
        {
            if (matchesFilter (item) && isRegularFile (item.getFullPathName().toStdString()))
            {
                s.files.add (item.getFullPathName());
                if (manager.songExists (item.getFullPathName()))
                    ++s.alreadyPresent;
                else
                    todo.push_back (item);
            }
            continue;
        }
        const auto known = manager.pathsUnder (item.getFullPathName());
        for (const auto& path : audioFilesBelow (item.getFullPathName().toStdString(), [this] { return stopping(); }))
        {
            const auto file = juce::String::fromUTF8 (path.c_str());
            s.files.add (file);
            if (known.count (path) != 0)
                ++s.alreadyPresent;
            else
                todo.push_back (juce::File (file));
        }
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
            for (size_t i = begin + first; i < end && ! stopping(); i += readers)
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
        if (following < todo.size() && ! stopping())
            next = std::async (std::launch::async, readBatch, following);
        write (batch, s);
        progressValue = double (std::min (following, todo.size())) / double (todo.size());
        if (stopping())
            break;
    }
    if (next.valid())
        next.wait();   // a batch read ahead of a cancel is not written

    if (! stopping())
        progressValue = 1.0;
    s.cancelled = stopping();
    return s;
}

void LibraryImport::write (const Batch& batch, Summary& s)
{
    s.withoutTags += batch.withoutTags;
    if (batch.records.empty())
        return;
    {
        const SongManager::Transaction t (manager);
        if (t.beginResult() != 0)
        {
            // Statements run without their transaction would each take the shared lock.
            s.failed += int (batch.records.size());
            return;
        }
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

//==============================================================================
SongRecord LibraryImport::reloadedRecord (const SongRecord& old, const juce::File& file, const juce::File& beatmarksFolder)
{
    SongRecord fromFile;
    readSongTags (file, fromFile);
    SongRecord r = old;
    // What the library counts or the user set is the library's, whatever the file says.
    static const SongColumn kept[] = { SongColumn::dateadded, SongColumn::lastplayed, SongColumn::playcount,
                                       SongColumn::rating, SongColumn::totalplayedtime, SongColumn::autoadvancedtimes,
                                       SongColumn::colour, SongColumn::key, SongColumn::grouping, SongColumn::hashcode,
                                       SongColumn::removabledrive, SongColumn::usereserved, SongColumn::volumelabel,
                                       SongColumn::filename, SongColumn::analyzed };
    for (int i = 0; i < songs::kNumColumns; ++i)
    {
        const auto c = SongColumn (i);
        if (std::find (std::begin (kept), std::end (kept), c) == std::end (kept) && fromFile[c].isNotEmpty())
            r[c] = fromFile[c];
    }
    struct stat info {};
    if (::stat (file.getFullPathName().toRawUTF8(), &info) == 0)
    {
        r[SongColumn::filesize] = juce::String (juce::int64 (info.st_size));
        r[SongColumn::datecreated] = juce::String (juce::int64 (info.st_ctime));
        r[SongColumn::datemodified] = juce::String (juce::int64 (info.st_mtime));
    }
    if (r[SongColumn::format].isEmpty())
        r[SongColumn::format] = formatFromName (file);
    if (beatmarksFolder != juce::File() && analysisFileFor (beatmarksFolder, file.getFullPathName()).existsAsFile())
        r[SongColumn::analyzed] = "1";
    return r;
}

int LibraryImport::reloadTags (SongManager& manager, const std::vector<int>& songIds, const juce::File& beatmarksFolder)
{
    int updated = 0;
    for (const int id : songIds)
    {
        SongRecord old;
        if (manager.readSong (id, old) < 0 || ! juce::File::isAbsolutePath (old[SongColumn::filename]))
            continue;
        const juce::File file (old[SongColumn::filename]);
        if (! isRegularFile (file.getFullPathName().toStdString()))
            continue;
        if (manager.updateSong (reloadedRecord (old, file, beatmarksFolder)) == 0)
            ++updated;
    }
    return updated;
}

} // namespace pt
