// A host at its worst, through the VST 2 entry: songs loaded and played through the
// browser's commands, a new load halfway, the preview started while the deck stops,
// random values (NaN and infinities among them) written to every parameter from two
// threads while blocks run, and instances closed with writes to the browser, the
// transport, the slot and the library still queued, over and over, at several rates and
// block sizes. Nothing may crash, hang, leave a sanitizer report or send the host a sample
// beyond full scale, and every close keeps the settings.

#include "tests/host/HostTestFiles.h"
#include "tests/host/VstTestHost.h"
#include "tests/support/TempFolder.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <limits>
#include <random>
#include <string>
#include <thread>
#include <vector>

namespace pt::test
{
namespace
{

constexpr int kNumParameters = 465;
constexpr int kAutomixLockIndex = 2740;

/** A loud two-tone chord (peaks near full scale). */
void writeChord (const std::string& path, double seconds, double hz)
{
    writeHostWav (path, seconds, [hz] (double t)
    {
        return (16000.0 * std::sin (2.0 * M_PI * hz * t) + 15000.0 * std::sin (2.0 * M_PI * hz * 1.5 * t)) / 32767.0;
    });
}

/** What a careless host writes: the range, its edges, a little beyond, NaN and both
    infinities. */
float hostileValue (std::mt19937& rng)
{
    std::uniform_int_distribution<int> pick (0, 9);
    switch (pick (rng))
    {
        case 0: return std::numeric_limits<float>::quiet_NaN();
        case 1: return std::numeric_limits<float>::infinity();
        case 2: return -std::numeric_limits<float>::infinity();
        case 3: return 1.7f;
        case 4: return -0.3f;
        case 5: return 0.0f;
        case 6: return 1.0f;
        default: return std::uniform_real_distribution<float> (0.0f, 1.0f) (rng);
    }
}

struct Rig
{
    double sampleRate;
    int blockSize;
    int blocksBeforeClose;   // how long each instance lives
};

class HostTorture : public ::testing::TestWithParam<Rig>
{
protected:
    static void SetUpTestSuite()
    {
        data = new TempFolder ("platterama-torture");
        const std::string libraryDir = *data / "library";
        std::string files;
        const double tones[] = { 110.0, 220.0, 330.0 };
        for (int i = 0; i < 3; ++i)
        {
            const auto path = *data / ("song" + std::to_string (i) + ".wav");
            writeChord (path, 6.0, tones[i]);
            files += " '" + path + "'";
        }
        const std::string import = cliImportCommand (data->path(), libraryDir, files);
        ASSERT_EQ (std::system (import.c_str()), 0);
        setenv ("PLATTERAMA_DATA_DIR", data->path().c_str(), 1);
        setenv ("PLATTERAMA_LIBRARY_DIR", libraryDir.c_str(), 1);
    }

    static void TearDownTestSuite()
    {
        unsetenv ("PLATTERAMA_LIBRARY_DIR");
        unsetenv ("PLATTERAMA_DATA_DIR");
        delete data;
        data = nullptr;
    }

    static TempFolder* data;
};

TempFolder* HostTorture::data = nullptr;

TEST_P (HostTorture, OpenPlayAutomateAndCloseWithWritesQueued)
{
    const auto rig = GetParam();
    constexpr int kCycles = 4;
    std::mt19937 rng (std::uint32_t (rig.blockSize * 7919 + rig.blocksBeforeClose));
    const std::vector<float> silence (size_t (rig.blockSize), 0.0f);

    for (int cycle = 0; cycle < kCycles; ++cycle)
    {
        SCOPED_TRACE ("cycle " + std::to_string (cycle));
        const float keptVolume = 0.31f + 0.07f * float (cycle);
        {
            VstTestHost host (builtPluginPath());
            ASSERT_TRUE (host.loaded()) << host.loadError();
            host.start (rig.sampleRate, rig.blockSize);

            // Two automation threads, one of them also poking the automix lock's hook.
            std::atomic<bool> writing { true };
            auto* fx = &host.fx();
            std::vector<std::thread> writers;
            for (int w = 0; w < 2; ++w)
                writers.emplace_back ([fx, w, &writing, seed = rng()]
                {
                    std::mt19937 own (seed);
                    std::uniform_int_distribution<int> index (0, kNumParameters);
                    while (writing.load())
                    {
                        const int i = index (own);
                        fx->setParameter (fx, w == 1 && i == kNumParameters ? kAutomixLockIndex : i, hostileValue (own));
                        if ((i & 15) == 0)
                            std::this_thread::yield();
                    }
                });

            float peak = 0.0f;
            bool finite = true;
            const auto run = [&] (int blocks)
            {
                for (int b = 0; b < blocks; ++b)
                {
                    const auto out = host.process (silence, silence);
                    for (const auto& channel : out)
                        for (const float v : channel)
                        {
                            finite = finite && std::isfinite (v);
                            if (std::isfinite (v))
                                peak = std::max (peak, std::abs (v));
                        }
                }
            };

            // A song through the browser's commands, played; a new one halfway; then the
            // preview while the deck stops.
            host.setParameter (kPlaylistSelect, 0.0f);
            host.setParameter (kPlaylistLoadA, 1.0f);
            run (rig.blocksBeforeClose / 3);
            host.setParameter (kPlayPauseA, 1.0f);
            run (rig.blocksBeforeClose / 3);
            host.setParameter (kPlaylistSelect, 1.0f);
            host.setParameter (kPlaylistLoadA, 1.0f);
            host.setParameter (kPlayPauseA, 1.0f);
            host.setParameter (kPlaylistPreview, 1.0f);
            run (rig.blocksBeforeClose - 2 * (rig.blocksBeforeClose / 3));

            writing = false;
            for (auto& t : writers)
                t.join();

            // The close finds writes to the browser, the library, the transport and the
            // slot still queued; the volume written last must be what is saved.
            for (const int index : { kPlaylistSelect, kPlaylistLoadA, kPlayPauseA, kPlaylistSelect, kPlaylistPreview,
                                     kPlaylistSelect })
                host.setParameter (index, std::uniform_real_distribution<float> (0.0f, 1.0f) (rng));
            for (int i = 400; i < kNumParameters; ++i)
                host.setParameter (i, hostileValue (rng));
            host.setParameter (kMasterVolume, keptVolume);

            const auto closing = std::chrono::steady_clock::now();
            host.close();
            const auto closeSeconds = std::chrono::duration<double> (std::chrono::steady_clock::now() - closing).count();

            EXPECT_TRUE (finite) << "a NaN or infinity reached the host";
            EXPECT_LE (peak, 1.0f) << "a sample beyond full scale reached the host";
            EXPECT_LT (closeSeconds, 30.0) << "closing hung";
        }

        // Every close saved the settings: the next instance starts with the last volume.
        VstTestHost again (builtPluginPath());
        ASSERT_TRUE (again.loaded()) << again.loadError();
        again.start (rig.sampleRate, rig.blockSize);
        EXPECT_NEAR (again.getParameter (kMasterVolume), keptVolume, 1e-4f);
    }
}

INSTANTIATE_TEST_SUITE_P (Rates, HostTorture,
                          ::testing::Values (Rig { 44100.0, 512, 60 },    // a typical host
                                             Rig { 48000.0, 37, 12 },     // odd blocks, closed at once
                                             Rig { 96000.0, 2048, 30 },   // large blocks at a high rate
                                             Rig { 44100.0, 128, 3 }));   // open and close as fast as it can

} // namespace
} // namespace pt::test
