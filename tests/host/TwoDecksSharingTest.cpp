// Two decks in one host share the data folder and the music library, and the
// command-line tool imports into that library while both play: the database stays whole,
// every imported file is there, and both decks close promptly with their settings kept.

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

constexpr int kPlayPauseA = 1;
constexpr int kMasterVolume = 297;
constexpr int kPlaylistSelect = 413;
constexpr int kPlaylistLoadA = 414;

void writeTone (const std::string& path, double seconds, double hz)
{
    const std::uint32_t rate = 44100, frames = std::uint32_t (rate * seconds), bytes = frames * 4;
    std::ofstream out (path, std::ios::binary);
    auto u32 = [&] (std::uint32_t v) { out.write (reinterpret_cast<const char*> (&v), 4); };
    auto u16 = [&] (std::uint16_t v) { out.write (reinterpret_cast<const char*> (&v), 2); };
    out.write ("RIFF", 4); u32 (36 + bytes); out.write ("WAVEfmt ", 8);
    u32 (16); u16 (1); u16 (2); u32 (rate); u32 (rate * 4); u16 (4); u16 (16);
    out.write ("data", 4); u32 (bytes);
    for (std::uint32_t i = 0; i < frames; ++i)
    {
        const auto s = std::int16_t (std::lround (9000.0 * std::sin (2.0 * M_PI * hz * i / rate)));
        u16 (std::uint16_t (s)); u16 (std::uint16_t (s));
    }
}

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
    sqlite3_close (db);
    return answer;
}

TEST (TwoDecksSharing, BothPlayWhileTheToolImportsAndBothCloseWithTheirSettings)
{
    TempFolder data { "platterama-two-decks" };
    const std::string libraryDir = data / "library", db = libraryDir + "/pt_music_library.sqlite";
    const std::string music = data / "music";
    std::system (("mkdir -p '" + music + "'").c_str());

    // Two songs for the decks first, then 200 short files for the tool to import.
    const std::string firstImport = "PLATTERAMA_DATA_DIR='" + data.path() + "' PLATTERAMA_LIBRARY_DIR='" + libraryDir
                                  + "' '" PT_CLI_PATH "' library import '" + (data / "a.wav") + "' '" + (data / "b.wav")
                                  + "' > /dev/null 2>&1";
    writeTone (data / "a.wav", 8.0, 220.0);
    writeTone (data / "b.wav", 8.0, 330.0);
    ASSERT_EQ (std::system (firstImport.c_str()), 0);
    constexpr int kImported = 200;
    for (int i = 0; i < kImported; ++i)
        writeTone (music + "/t" + std::to_string (i) + ".wav", 0.2, 200.0 + i);

    setenv ("PLATTERAMA_DATA_DIR", data.path().c_str(), 1);
    setenv ("PLATTERAMA_LIBRARY_DIR", libraryDir.c_str(), 1);
    {
        VstTestHost deckA (builtPluginPath()), deckB (builtPluginPath());
        ASSERT_TRUE (deckA.loaded() && deckB.loaded());
        deckA.start (44100.0, 256);
        deckB.start (44100.0, 256);
        const std::vector<float> silence (256, 0.0f);

        deckA.setParameter (kPlaylistSelect, 0.0f);
        deckB.setParameter (kPlaylistSelect, 1.0f);
        deckA.setParameter (kPlaylistLoadA, 1.0f);
        deckB.setParameter (kPlaylistLoadA, 1.0f);
        for (int i = 0; i < 40; ++i)
        {
            deckA.process (silence, silence);
            deckB.process (silence, silence);
            std::this_thread::sleep_for (std::chrono::milliseconds (10));
        }
        deckA.setParameter (kPlayPauseA, 1.0f);
        deckB.setParameter (kPlayPauseA, 1.0f);

        const std::string import = "PLATTERAMA_DATA_DIR='" + data.path() + "' PLATTERAMA_LIBRARY_DIR='" + libraryDir
                                 + "' '" PT_CLI_PATH "' library import '" + music + "' > /dev/null 2>&1";
        auto tool = std::async (std::launch::async, [&] { return std::system (import.c_str()); });

        float peakA = 0.0f, peakB = 0.0f;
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

        deckA.setParameter (kMasterVolume, 0.42f);
        deckB.setParameter (kMasterVolume, 0.42f);
        for (auto* deck : { &deckA, &deckB })
        {
            const auto t0 = std::chrono::steady_clock::now();
            deck->close();
            const double seconds = std::chrono::duration<double> (std::chrono::steady_clock::now() - t0).count();
            // Promptness is the point, but a shared machine under the sanitizer is slow:
            // this catches a close that waits on the import or the other deck, not jitter.
            EXPECT_LT (seconds, 5.0) << "a deck took " << seconds << " s to close";
        }
    }

    EXPECT_EQ (query (db, "PRAGMA integrity_check"), "ok");
    EXPECT_EQ (query (db, "SELECT COUNT(*) FROM songs"), std::to_string (kImported + 2)) << "every file is in the library once";

    VstTestHost again (builtPluginPath());
    ASSERT_TRUE (again.loaded());
    again.start (44100.0, 256);
    EXPECT_NEAR (again.getParameter (kMasterVolume), 0.42f, 1e-4f) << "the settings were saved at close";
    again.close();

    unsetenv ("PLATTERAMA_LIBRARY_DIR");
    unsetenv ("PLATTERAMA_DATA_DIR");
}

} // namespace
} // namespace pt::test
