// The browser's commands through the VST 2 entry: a host that can only write parameters
// selects a library song ("Playlist Select"), loads it ("Playlist Load A") and plays it.

#include "tests/host/HostTestFiles.h"
#include "tests/host/VstTestHost.h"
#include "tests/support/TempFolder.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <string>
#include <thread>

namespace pt::test
{
namespace
{

/** A 440 Hz tone. */
void writeTone (const std::string& path, int seconds)
{
    writeHostTone (path, seconds, 440.0, 12000.0 / 32767.0);
}

/** Imports `files` (quoted paths, each after a space) into a library kept in `data`
    with the command-line tool, and points the plug-in's data and library folders there. */
void importAndUseLibrary (const TempFolder& data, const std::string& libraryDir, const std::string& files)
{
    const std::string import = cliImportCommand (data.path(), libraryDir, files);
    ASSERT_EQ (std::system (import.c_str()), 0);
    setenv ("PLATTERAMA_DATA_DIR", data.path().c_str(), 1);
    setenv ("PLATTERAMA_LIBRARY_DIR", libraryDir.c_str(), 1);
}

float peakOf (const std::array<std::vector<float>, 2>& block)
{
    float peak = 0.0f;
    for (const auto& channel : block)
        for (const float v : channel)
            peak = std::max (peak, std::abs (v));
    return peak;
}

TEST (BrowserCommandsInHost, PlaylistSelectAndLoadALoadTheSelectedSongAndItPlays)
{
    TempFolder data { "platterama-browser-host" };
    const std::string libraryDir = data / "library", track = data / "tone.wav";
    writeTone (track, 20);
    importAndUseLibrary (data, libraryDir, " '" + track + "'");
    if (HasFatalFailure())
        return;
    {
        VstTestHost host (builtPluginPath());
        ASSERT_TRUE (host.loaded()) << host.loadError();
        host.start (44100.0, 512);
        const std::vector<float> silence (512, 0.0f);

        for (int i = 0; i < 20; ++i)
            EXPECT_EQ (peakOf (host.process (silence, silence)), 0.0f) << "an empty deck is silent";

        host.setParameter (413, 1.0f);   // Playlist Select
        host.setParameter (414, 1.0f);   // Playlist Load A
        // The load runs on the deck's loader thread while blocks go on.
        for (int i = 0; i < 50; ++i)
        {
            host.process (silence, silence);
            std::this_thread::sleep_for (std::chrono::milliseconds (20));
        }
        host.setParameter (1, 1.0f);     // Play/Pause A

        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds (20);
        float peak = 0.0f;
        while (peak < 0.05f && std::chrono::steady_clock::now() < until)
        {
            for (int i = 0; i < 8; ++i)
                peak = std::max (peak, peakOf (host.process (silence, silence)));
            std::this_thread::sleep_for (std::chrono::milliseconds (10));
        }
        EXPECT_GT (peak, 0.05f) << "the selected song plays after Playlist Load A and Play/Pause A";
    }
    unsetenv ("PLATTERAMA_LIBRARY_DIR");
    unsetenv ("PLATTERAMA_DATA_DIR");
}

TEST (BrowserCommandsInHost, PlaylistSelectFromAHostIsAPlaceInTheListAndMovesBothWays)
{
    TempFolder data { "platterama-browser-host-select" };
    const std::string libraryDir = data / "library";
    std::string files;
    for (const char* name : { "a.wav", "b.wav", "c.wav" })
    {
        writeTone (data / name, 1);
        files += " '" + (data / name) + "'";
    }
    importAndUseLibrary (data, libraryDir, files);
    if (HasFatalFailure())
        return;
    {
        VstTestHost host (builtPluginPath());
        ASSERT_TRUE (host.loaded()) << host.loadError();
        host.start (44100.0, 512);
        const std::vector<float> silence (512, 0.0f);
        const auto select = [&] (float value)
        {
            host.setParameter (413, value);   // Playlist Select
            // Applied at the next block, by the relay thread a moment later; until then
            // the host reads back what it wrote.
            for (int i = 0; i < 4; ++i)
            {
                host.process (silence, silence);
                std::this_thread::sleep_for (std::chrono::milliseconds (25));
            }
            return host.getParameter (413);
        };
        // Last, first, middle and back to the last: a lane of automation goes both ways.
        EXPECT_FLOAT_EQ (select (1.0f), 1.0f);
        EXPECT_FLOAT_EQ (select (0.0f), 0.0f);
        EXPECT_FLOAT_EQ (select (0.45f), 0.5f) << "the nearest row";
        EXPECT_FLOAT_EQ (select (0.9f), 1.0f);
    }
    unsetenv ("PLATTERAMA_LIBRARY_DIR");
    unsetenv ("PLATTERAMA_DATA_DIR");
}

} // namespace
} // namespace pt::test
