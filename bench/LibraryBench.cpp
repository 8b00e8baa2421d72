// The music library against the libraries it is built on, in the same run:
//
//   library_import_vs_taglib   importing 2000 small tagged MP3 files into a new library
//                              (folder walk, duplicate check, tags and properties, rows
//                              written in batches) / reading the same files' tags and
//                              properties, every field the library keeps, as text, with
//                              TagLib alone. Wall-clock time (what the user waits for;
//                              the import reads tags on a helper thread while it writes).
//   library_import_cpu_vs_taglib   the same by the processor time of all threads: the
//                              work the import adds to the tag reading.
//   library_search_vs_sqlite   an "All" search with a sort over a 100,000-song library
//                              through SongManager / the same statement prepared, bound and
//                              stepped bare with the sqlite3 library.
//   browser_search_keystroke_vs_sqlite   a keystroke in the browser's search box ("lov"
//                              to "love" and back) in the 100,000-song library, until the
//                              table's first screen of rows (30) is ready with its records
//                              read afresh / the bare search statement with the browser's
//                              sort (artist), stepped with the sqlite3 library.
//   browser_scroll_records_per_shown_row   records read while a view pages through 3,000
//                              rows of that library, 30 at a time, each screen painted
//                              three times, per row shown: 1 means only what is visible
//                              is read, and each row once.

#include "bench/FigureReporter.h"
#include "library/LibraryBrowser.h"
#include "library/LibraryImport.h"
#include "library/SongManager.h"
#include "tests/support/AudioFixtures.h"

#include <sqlite3.h>
#include <taglib/fileref.h>
#include <taglib/tag.h>

#include <filesystem>
#include <random>
#include <unistd.h>

namespace
{
constexpr int kImportFiles = 2000;
constexpr int kLibrarySongs = 100000;

struct Fixtures
{
    std::string folder, music, searchDb;

    Fixtures()
    {
        folder = (std::filesystem::temp_directory_path() / ("pt-library-bench-" + std::to_string (getpid()))).string();
        music = folder + "/music";
        std::filesystem::create_directories (music);
        pt::test::writeTestWav (folder + "/tone.wav", 4410, 2, 44100, pt::test::WavSampleType::int16);
        const auto source = folder + "/source.mp3";
        pt::test::convertWithFfmpeg (folder + "/tone.wav", source,
                                     { "-metadata", "title=Night Drive", "-metadata", "artist=Someone",
                                       "-metadata", "album=Roads", "-metadata", "TBPM=124",
                                       "-c:a", "libmp3lame", "-b:a", "64k" });
        for (int i = 0; i < kImportFiles; ++i)
            std::filesystem::copy_file (source, music + "/track" + std::to_string (i) + ".mp3");
        std::filesystem::remove (source);

        searchDb = folder + "/search.sqlite";
    }

    /** The search library, made when a search benchmark first asks for it. */
    const std::string& searchLibrary()
    {
        if (! searchMade)
            makeSearchLibrary();
        searchMade = true;
        return searchDb;
    }

    void makeSearchLibrary()
    {
        // The search library: titles, artists and comments of random words, a few with "love".
        pt::SongManager manager { juce::File (juce::String (searchDb)) };
        const char* words[] = { "night", "drive", "deep", "sun", "echo", "river", "glass", "city", "lovely",
                                "fire", "moon", "bass", "storm", "velvet", "rain", "gold" };
        std::mt19937 random (7);
        const auto word = [&] { return juce::String (words[random() % std::size (words)]); };
        const pt::SongManager::Transaction t (manager);
        for (int i = 0; i < kLibrarySongs; ++i)
        {
            pt::SongRecord r;
            r[pt::SongColumn::filename] = "/music/" + juce::String (i) + ".mp3";
            r[pt::SongColumn::title] = word() + " " + word();
            r[pt::SongColumn::artist] = word() + " " + juce::String (i % 977);
            r[pt::SongColumn::album] = word();
            r[pt::SongColumn::comment] = i % 50 == 0 ? "LOVE it" : "";
            r[pt::SongColumn::bpm] = juce::String (90.0 + (i % 800) / 10.0);
            r[pt::SongColumn::duration] = juce::String (180 + i % 300);
            r[pt::SongColumn::filesize] = juce::String (3000000 + i);
            manager.addSong (r);
        }
    }

    bool searchMade = false;

    ~Fixtures() { std::filesystem::remove_all (folder); }
};

Fixtures& fixtures()
{
    static Fixtures f;
    return f;
}

void importIntoNewLibrary (benchmark::State& state)
{
    const auto db = fixtures().folder + "/import.sqlite";
    int added = 0;
    for (auto _ : state)
    {
        state.PauseTiming();
        for (const char* suffix : { "", "-wal", "-shm" })
            std::filesystem::remove (db + suffix);
        auto manager = std::make_unique<pt::SongManager> (juce::File (juce::String (db)));
        pt::LibraryImport import (*manager);
        state.ResumeTiming();

        added = import.run ({ juce::String (fixtures().music) }).added;

        state.PauseTiming();
        manager.reset();
        state.ResumeTiming();
    }
    if (added != kImportFiles)
        state.SkipWithError ("not every file was imported");
}

void readTagsWithTagLib (benchmark::State& state)
{
    std::vector<std::string> paths;
    for (const auto& e : std::filesystem::directory_iterator (fixtures().music))
        paths.push_back (e.path().string());
    // Every field the library keeps, as text, as a program that lists tags would.
    std::size_t sum = 0;
    for (auto _ : state)
        for (const auto& p : paths)
        {
            TagLib::FileRef f (p.c_str(), true, TagLib::AudioProperties::Average);
            if (f.isNull() || f.tag() == nullptr || f.audioProperties() == nullptr)
                continue;
            const auto* t = f.tag();
            const auto* a = f.audioProperties();
            for (const auto& text : { t->title(), t->artist(), t->album(), t->comment(), t->genre() })
                sum += text.to8Bit (true).size();
            for (const auto n : { t->year(), t->track(), unsigned (a->bitrate()), unsigned (a->sampleRate()),
                                  unsigned (a->channels()), unsigned (a->lengthInSeconds()) })
                sum += std::to_string (n).size();
        }
    benchmark::DoNotOptimize (sum);
}

const pt::ListQuery kSearch { 5, true, "love", "All" };

void searchThroughSongManager (benchmark::State& state)
{
    pt::SongManager manager { juce::File (juce::String (fixtures().searchLibrary())) };
    std::vector<pt::ListRow> rows;
    for (auto _ : state)
        manager.listSongs ({ pt::ListKind::Library }, kSearch, rows);
    if (rows.empty())
        state.SkipWithError ("the search found nothing");
    state.counters["rows"] = double (rows.size());
}

void searchBareSqlite (benchmark::State& state)
{
    sqlite3* db = nullptr;
    sqlite3_open_v2 (fixtures().searchLibrary().c_str(), &db, SQLITE_OPEN_READWRITE, nullptr);
    const char* sql = " SELECT DISTINCT id,duration,filesize FROM songs WHERE filename <> '' AND ("
                      " title LIKE ?1 OR artist LIKE ?1 OR album LIKE ?1 OR bpm LIKE ?1 OR key LIKE ?1 OR"
                      " genre LIKE ?1 OR comment LIKE ?1 OR grouping LIKE ?1 OR year LIKE ?1 OR filename LIKE ?1)"
                      " ORDER BY UPPER(title) asc";
    std::vector<pt::ListRow> rows;
    for (auto _ : state)
    {
        rows.clear();
        sqlite3_stmt* s = nullptr;
        sqlite3_prepare_v2 (db, sql, -1, &s, nullptr);
        sqlite3_bind_text (s, 1, "%love%", -1, SQLITE_TRANSIENT);
        while (sqlite3_step (s) == SQLITE_ROW)
            rows.push_back ({ sqlite3_column_int (s, 0), sqlite3_column_int (s, 1), sqlite3_column_int64 (s, 2), -1 });
        sqlite3_finalize (s);
    }
    sqlite3_close (db);
    state.counters["rows"] = double (rows.size());
}

constexpr int kScreenRows = 30;

void browserSearchKeystroke (benchmark::State& state)
{
    pt::SongManager manager { juce::File (juce::String (fixtures().searchLibrary())) };
    pt::LibraryBrowser browser (manager);
    browser.setSort (1, true);
    bool longer = false;
    std::size_t shown = 0;
    for (auto _ : state)
    {
        longer = ! longer;
        browser.invalidateRecords();   // the worst case: no record of the new rows cached
        browser.setSearch (longer ? "love" : "lov", "All");
        for (int i = 0; i < std::min (kScreenRows, browser.rowCount()); ++i)
            shown += browser.record (i)[pt::SongColumn::title].length();
    }
    benchmark::DoNotOptimize (shown);
    if (browser.rowCount() == 0)
        state.SkipWithError ("the search found nothing");
    state.counters["rows"] = double (browser.rowCount());
}

void browserSearchBareSqlite (benchmark::State& state)
{
    sqlite3* db = nullptr;
    sqlite3_open_v2 (fixtures().searchLibrary().c_str(), &db, SQLITE_OPEN_READWRITE, nullptr);
    const char* sql = " SELECT DISTINCT id,duration,filesize FROM songs WHERE filename <> '' AND ("
                      " title LIKE ?1 OR artist LIKE ?1 OR album LIKE ?1 OR bpm LIKE ?1 OR key LIKE ?1 OR"
                      " genre LIKE ?1 OR comment LIKE ?1 OR grouping LIKE ?1 OR year LIKE ?1 OR filename LIKE ?1)"
                      " ORDER BY UPPER(artist) asc";
    std::vector<pt::ListRow> rows;
    bool longer = false;
    for (auto _ : state)
    {
        longer = ! longer;
        rows.clear();
        sqlite3_stmt* s = nullptr;
        sqlite3_prepare_v2 (db, sql, -1, &s, nullptr);
        sqlite3_bind_text (s, 1, longer ? "%love%" : "%lov%", -1, SQLITE_TRANSIENT);
        while (sqlite3_step (s) == SQLITE_ROW)
            rows.push_back ({ sqlite3_column_int (s, 0), sqlite3_column_int (s, 1), sqlite3_column_int64 (s, 2), -1 });
        sqlite3_finalize (s);
    }
    sqlite3_close (db);
    state.counters["rows"] = double (rows.size());
}

void browserScrollReads (benchmark::State& state)
{
    pt::SongManager manager { juce::File (juce::String (fixtures().searchLibrary())) };
    double perRow = 0.0;
    for (auto _ : state)
    {
        pt::LibraryBrowser browser (manager);
        const auto before = browser.recordReads();
        int rowsShown = 0;
        for (int top = 0; top < 3000; top += kScreenRows)
            for (int paint = 0; paint < 3; ++paint)
                for (int i = top; i < top + kScreenRows; ++i)
                    benchmark::DoNotOptimize (browser.record (i).id), rowsShown += paint == 0 ? 1 : 0;
        perRow = double (browser.recordReads() - before) / double (rowsShown);
    }
    state.counters["records_per_row"] = perRow;
}

// Process CPU time: the import reads tags on a helper thread.
BENCHMARK (importIntoNewLibrary)->Iterations (5)->Repetitions (3)->ReportAggregatesOnly (true)
    ->UseRealTime()->MeasureProcessCPUTime()->Unit (benchmark::kMillisecond);
BENCHMARK (readTagsWithTagLib)->Iterations (5)->Repetitions (3)->ReportAggregatesOnly (true)
    ->UseRealTime()->MeasureProcessCPUTime()->Unit (benchmark::kMillisecond);
BENCHMARK (searchThroughSongManager)->Repetitions (5)->ReportAggregatesOnly (true)->Unit (benchmark::kMillisecond);
BENCHMARK (searchBareSqlite)->Repetitions (5)->ReportAggregatesOnly (true)->Unit (benchmark::kMillisecond);
BENCHMARK (browserSearchKeystroke)->Repetitions (5)->ReportAggregatesOnly (true)->Unit (benchmark::kMillisecond);
BENCHMARK (browserSearchBareSqlite)->Repetitions (5)->ReportAggregatesOnly (true)->Unit (benchmark::kMillisecond);
BENCHMARK (browserScrollReads)->Iterations (1)->Unit (benchmark::kMillisecond);
} // namespace

int main (int argc, char** argv)
{
    using Kind = pt::bench::Figure::Kind;
    fixtures();
    return pt::bench::runBenchmarksAndPrintFigures (argc, argv, {
        { "library_import_vs_taglib", "importIntoNewLibrary", "readTagsWithTagLib", Kind::RealTimeRatio },
        { "library_import_cpu_vs_taglib", "importIntoNewLibrary", "readTagsWithTagLib", Kind::CpuTimeRatio },
        { "library_search_vs_sqlite", "searchThroughSongManager", "searchBareSqlite", Kind::CpuTimeRatio },
        { "browser_search_keystroke_vs_sqlite", "browserSearchKeystroke", "browserSearchBareSqlite", Kind::CpuTimeRatio },
        { "browser_scroll_records_per_shown_row", "browserScrollReads", "records_per_row", Kind::Counter },
    });
}
