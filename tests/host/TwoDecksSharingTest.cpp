// Two decks in one host share the data folder and the music library, and the
// command-line tool imports into that library while both play: the database stays whole,
// every imported file is there, and both decks close promptly with their settings kept.

#include "tests/host/HostTestFiles.h"
#include "tests/host/VstTestHost.h"
#include "tests/support/TempFolder.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <future>
#include <string>
#include <thread>
#include <vector>

namespace pt::test
{
namespace
{


// Every tone peaks at 9000/32767 of full scale, about 0.27, far above the 0.01 that the playing
// checks need.
void writeTone (const std::string& path, double seconds, double hz)
{
    writeHostTone (path, seconds, hz, 9000.0 / 32767.0);
}

// Returns the first column of the first row as text, or an empty string if the open, the prepare
// or the step fails. The 5000 ms busy timeout lets a read wait out a lock still held on the file.
std::string query (const std::string& dbPath, const char* sql)
{
    sqlite3* db = nullptr;
    std::string answer;
    if (sqlite3_open_v2 (dbPath.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK)
    {
        sqlite3_busy_timeout (db, 5000);
        sqlite3_stmt* st = nullptr;
        if (sqlite3_prepare_v2 (db, sql, -1, &st, nullptr) == SQLITE_OK && sqlite3_step (st) == SQLITE_ROW)
            if (const auto* text = sqlite3_column_text (st, 0))
                answer = reinterpret_cast<const char*> (text);
        sqlite3_finalize (st);
    }
    // Closing runs even after a failed open, because sqlite can hand back a handle on failure.
    sqlite3_close (db);
    return answer;
}

TEST (TwoDecksSharing, BothPlayWhileTheToolImportsAndBothCloseWithTheirSettings)
{
    TempFolder data { "platterama-two-decks" };
    // The library folder and its database file, which both instances and the tool share.
    const std::string libraryDir = data / "library", db = libraryDir + "/pt_music_library.sqlite";
    const std::string music = data / "music";
    // The path is quoted so the shell accepts a folder with spaces.
    std::system (("mkdir -p '" + music + "'").c_str());

    // Two songs for the decks first, then 200 short files for the tool to import.
    const std::string firstImport = cliImportCommand (data.path(), libraryDir,
                                                      " '" + (data / "a.wav") + "' '" + (data / "b.wav") + "'");
    // The two deck songs are written and imported before the 200 files exist, so the library holds
    // just these two when the decks load.
    writeTone (data / "a.wav", 8.0, 220.0);
    writeTone (data / "b.wav", 8.0, 330.0);
    ASSERT_EQ (std::system (firstImport.c_str()), 0);
    constexpr int kImported = 200;
    // 200 files of 0.2 s each, at frequencies from 200 to 399 Hz.
    for (int i = 0; i < kImported; ++i)
        writeTone (music + "/t" + std::to_string (i) + ".wav", 0.2, 200.0 + i);

    // The variables are set before the hosts load the plug-in, so both instances use the temporary
    // data and library folders.
    setenv ("PLATTERAMA_DATA_DIR", data.path().c_str(), 1);
    setenv ("PLATTERAMA_LIBRARY_DIR", libraryDir.c_str(), 1);
    {
        // Two instances of the same library run in one process, sharing the folder and the
        // database.
        VstTestHost deckA (builtPluginPath()), deckB (builtPluginPath());
        ASSERT_TRUE (deckA.loaded() && deckB.loaded());
        deckA.start (44100.0, 256);
        deckB.start (44100.0, 256);
        const std::vector<float> silence (256, 0.0f);

        deckA.setParameter (kPlaylistSelect, 0.0f);
        deckB.setParameter (kPlaylistSelect, 1.0f);
        deckA.setParameter (kPlaylistLoadA, 1.0f);
        deckB.setParameter (kPlaylistLoadA, 1.0f);
        // 40 rounds of one block per deck with 10 ms sleeps, about 0.4 s in all, give the loads
        // time to finish before play is pressed.
        for (int i = 0; i < 40; ++i)
        {
            deckA.process (silence, silence);
            deckB.process (silence, silence);
            std::this_thread::sleep_for (std::chrono::milliseconds (10));
        }
        deckA.setParameter (kPlayPauseA, 1.0f);
        deckB.setParameter (kPlayPauseA, 1.0f);

        const std::string import = cliImportCommand (data.path(), libraryDir, " '" + music + "'");
        // The tool runs on its own thread so this thread can keep processing both decks while the
        // import goes on.
        auto tool = std::async (std::launch::async, [&] { return std::system (import.c_str()); });

        float peakA = 0.0f, peakB = 0.0f;
        // Each round polls the tool without waiting, then processes 8 blocks per deck, 8 × 256 =
        // 2048 frames, about 46 ms of audio at 44100 Hz, and keeps each deck's peak.
        while (tool.wait_for (std::chrono::milliseconds (0)) != std::future_status::ready)
        {
            for (int i = 0; i < 8; ++i)
            {
                for (const auto& ch : deckA.process (silence, silence)) for (float v : ch) peakA = std::max (peakA, std::abs (v));
                for (const auto& ch : deckB.process (silence, silence)) for (float v : ch) peakB = std::max (peakB, std::abs (v));
            }
            std::this_thread::sleep_for (std::chrono::milliseconds (5));
        }
        EXPECT_EQ (tool.get(), 0) << "the tool's import failed";
        EXPECT_GT (peakA, 0.01f) << "deck A played during the import";
        EXPECT_GT (peakB, 0.01f) << "deck B played during the import";

        // A value written just before close, checked by a later instance to show that close saved
        // the settings.
        deckA.setParameter (kMasterVolume, 0.42f);
        deckB.setParameter (kMasterVolume, 0.42f);
        for (auto* deck : { &deckA, &deckB })
        {
            // Each close is timed alone, so a slow one is tied to its own deck.
            const auto t0 = std::chrono::steady_clock::now();
            deck->close();
            const double seconds = std::chrono::duration<double> (std::chrono::steady_clock::now() - t0).count();
            // Promptness is the point, but a shared machine under the sanitizer is slow:
            // this catches a close that waits on the import or the other deck, not jitter.
            EXPECT_LT (seconds, 5.0) << "a deck took " << seconds << " s to close";
        }
    }

    // Both decks are closed by now, so the checks read the database after every writer has
    // stopped; 202 songs is the 200 imported plus the first 2.
    EXPECT_EQ (query (db, "PRAGMA integrity_check"), "ok");
    EXPECT_EQ (query (db, "SELECT COUNT(*) FROM songs"), std::to_string (kImported + 2)) << "every file is in the library once";

    // A third instance in the same data folder must start from the saved Master Volume.
    VstTestHost again (builtPluginPath());
    ASSERT_TRUE (again.loaded());
    again.start (44100.0, 256);
    EXPECT_NEAR (again.getParameter (kMasterVolume), 0.42f, 1e-4f) << "the settings were saved at close";
    again.close();

    // The variables are cleared only now, because the third instance also needed them.
    unsetenv ("PLATTERAMA_LIBRARY_DIR");
    unsetenv ("PLATTERAMA_DATA_DIR");
}

} // namespace
} // namespace pt::test
