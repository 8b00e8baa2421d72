// What a big collection costs a host when it adds a deck:
//
//   instantiate_big_library_vs_empty   constructing the plug-in's processor with a
//                              50,000-song library and a 20 MB iTunes library file present /
//                              the same with an empty library and no iTunes file. Wall-clock
//                              time of the constructor (what the host's loading thread
//                              waits for); the iTunes file is read on a thread of the deck's
//                              own, and the teardown is left out of the timing.

#include "bench/FigureReporter.h"
#include "library/SongManager.h"
#include "plugin/CPlatterama.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <unistd.h>

namespace
{
constexpr int kLibrarySongs = 50000;
constexpr int kItunesTracks = 30000;   // about 20 MB of property list

struct Setup
{
    std::string folder, data, music, bigLibrary, emptyLibrary;

    Setup()
    {
        // The process id in the folder name keeps two runs at once from sharing or deleting each
        // other's files; the destructor removes the whole tree again.
        folder = (std::filesystem::temp_directory_path() / ("pt-instantiate-bench-" + std::to_string (getpid()))).string();
        data = folder + "/data";
        music = folder + "/music";
        bigLibrary = folder + "/big";
        emptyLibrary = folder + "/empty";
        // Both data roots, the iTunes folder under music and both library folders are made here.
        // The empty library folder never gets rows, and the "no-music" folder used by the empty
        // variant is never created.
        for (const auto& d : { data + "/big", data + "/empty", music + "/iTunes", bigLibrary, emptyLibrary })
            std::filesystem::create_directories (d);
        fillLibrary();
        writeItunesFile();
    }

    ~Setup() { std::filesystem::remove_all (folder); }

    // Writes 50,000 rows into the big library's song file, all inside one transaction held for the
    // whole loop. The generator's fixed seed gives the same titles on every run. For i = 1234, bpm
    // is 90 + 434/10 = 133.4 and duration is 180 + 34 = 214; artists repeat every 977 songs.
    void fillLibrary()
    {
        pt::SongManager manager { juce::File (juce::String (bigLibrary)).getChildFile (pt::SongManager::kFileName) };
        std::mt19937 random (11);
        const pt::SongManager::Transaction t (manager);
        for (int i = 0; i < kLibrarySongs; ++i)
        {
            pt::SongRecord r;
            r[pt::SongColumn::filename] = "/music/" + juce::String (i) + ".mp3";
            r[pt::SongColumn::title] = "Title " + juce::String (int (random() % 100000));
            r[pt::SongColumn::artist] = "Artist " + juce::String (i % 977);
            r[pt::SongColumn::bpm] = juce::String (90.0 + (i % 800) / 10.0);
            r[pt::SongColumn::duration] = juce::String (180 + i % 300);
            manager.addSong (r);
        }
    }

    // Writes a property list with 30,000 track dictionaries (IDs from 1), then one master
    // "Library" playlist that lists every track ID again.
    void writeItunesFile()
    {
        std::ofstream out (music + "/iTunes/iTunes Music Library.xml");
        out << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
               "<!DOCTYPE plist PUBLIC \"-//Apple Computer//DTD PLIST 1.0//EN\" \"http://www.apple.com/DTDs/PropertyList-1.0.dtd\">\n"
               "<plist version=\"1.0\">\n<dict>\n\t<key>Major Version</key><integer>1</integer>\n\t<key>Tracks</key>\n\t<dict>\n";
        for (int i = 1; i <= kItunesTracks; ++i)
            out << "\t\t<key>" << i << "</key>\n\t\t<dict>\n"
                << "\t\t\t<key>Track ID</key><integer>" << i << "</integer>\n"
                << "\t\t\t<key>Name</key><string>Imported Song Number " << i << "</string>\n"
                << "\t\t\t<key>Artist</key><string>Some Artist " << (i % 500) << "</string>\n"
                << "\t\t\t<key>Album</key><string>An Album of Songs " << (i % 2000) << "</string>\n"
                << "\t\t\t<key>Genre</key><string>House</string>\n"
                << "\t\t\t<key>Total Time</key><integer>" << (200000 + i) << "</integer>\n"
                << "\t\t\t<key>Size</key><integer>" << (5000000 + i) << "</integer>\n"
                << "\t\t\t<key>BPM</key><integer>" << (100 + i % 40) << "</integer>\n"
                << "\t\t\t<key>Date Added</key><date>2020-01-02T03:04:05Z</date>\n"
                << "\t\t\t<key>Location</key><string>file://localhost/Music/Artist%20" << (i % 500)
                << "/Album%20" << (i % 2000) << "/Imported%20Song%20Number%20" << i << ".mp3</string>\n"
                << "\t\t</dict>\n";
        out << "\t</dict>\n\t<key>Playlists</key>\n\t<array>\n"
               "\t\t<dict><key>Name</key><string>Library</string><key>Master</key><true/>"
               "<key>Playlist Items</key><array>";
        for (int i = 1; i <= kItunesTracks; ++i)
            out << "<dict><key>Track ID</key><integer>" << i << "</integer></dict>";
        out << "</array></dict>\n\t</array>\n</dict>\n</plist>\n";
    }
};

// A function static, so the first benchmark to run builds the fixtures (before its timing loop),
// and they are removed at process exit.
Setup& setup()
{
    static Setup s;
    return s;
}

void instantiate (benchmark::State& state, bool big)
{
    auto& s = setup();
    // Set with overwrite on, so each variant replaces the other's value before any processor in
    // its loop is built.
    setenv ("PLATTERAMA_LIBRARY_DIR", (big ? s.bigLibrary : s.emptyLibrary).c_str(), 1);
    for (auto _ : state)
    {
        pt::Engine::Options o;
        // Separate data roots per variant, so settings written by one variant are not seen by the
        // other.
        o.dataRoot = s.data + (big ? "/big" : "/empty");   // each its own settings (the iTunes path)
        o.userMusicFolder = big ? s.music : s.folder + "/no-music";
        o.startMidiThreads = false;
        auto processor = std::make_unique<pt::CPlatterama> (o);
        // Destruction happens while timing is paused, so each iteration counts only the
        // constructor.
        state.PauseTiming();
        processor.reset();
        state.ResumeTiming();
    }
}

void instantiateWithBigLibrary (benchmark::State& state) { instantiate (state, true); }
void instantiateWithEmptyLibrary (benchmark::State& state) { instantiate (state, false); }

// 8 timed constructions per repetition, 3 repetitions, measured in wall-clock time so work on
// threads other than the calling one is counted.
BENCHMARK (instantiateWithEmptyLibrary)->Unit (benchmark::kMillisecond)->Iterations (8)->Repetitions (3)->UseRealTime();
BENCHMARK (instantiateWithBigLibrary)->Unit (benchmark::kMillisecond)->Iterations (8)->Repetitions (3)->UseRealTime();

} // namespace

int main (int argc, char** argv)
{
    // Keeps a JUCE message manager alive for the whole run, before any processor is built and
    // until every benchmark has finished.
    juce::ScopedJuceInitialiser_GUI messageManager;   // a host has one
    // Prints big-library wall time over empty-library wall time; for example, 120 ms over 40 ms
    // prints "3.000". Nothing is printed if either time is missing or the empty time is zero.
    return pt::bench::runBenchmarksAndPrintFigures (argc, argv, {
        { "instantiate_big_library_vs_empty", "instantiateWithBigLibrary", "instantiateWithEmptyLibrary",
          pt::bench::Figure::Kind::RealTimeRatio },
    });
}
