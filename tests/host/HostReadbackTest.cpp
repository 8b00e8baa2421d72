// Every parameter through the VST 2 entry reads back in the host's own terms: in 0..1,
// and a continuous control the value the host wrote (or, where the deck moves it itself,
// the state it is in), in the direction the host wrote it.

#include "tests/host/HostTestFiles.h"
#include "tests/host/VstTestHost.h"
#include "tests/support/TempFolder.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <thread>

namespace pt::test
{
namespace
{

/** Index -> kind, from the command-line tool's table. */
std::map<int, std::string> commandKinds (const std::string& data)
{
    std::map<int, std::string> kinds;
    const std::string command = "PLATTERAMA_DATA_DIR='" + data + "' '" PT_CLI_PATH "' commands 2>/dev/null";
    if (FILE* pipe = popen (command.c_str(), "r"))
    {
        char line[512];
        while (std::fgets (line, sizeof line, pipe) != nullptr)
        {
            std::istringstream fields (line);
            std::string index, name, constant, kind;
            if (std::getline (fields, index, '\t') && std::getline (fields, name, '\t')
                && std::getline (fields, constant, '\t') && std::getline (fields, kind))
                kinds[std::atoi (index.c_str())] = kind;
        }
        pclose (pipe);
    }
    return kinds;
}

TEST (HostReadback, EveryParameterReadsBackInZeroToOneAndContinuousOnesAsWritten)
{
    TempFolder data { "platterama-readback" };
    const auto kinds = commandKinds (data.path());
    ASSERT_GT (kinds.size(), 400u);

    // Controls the deck itself moves from what was written: the seek position of an empty
    // deck stays at its start.
    const std::set<int> movedByTheDeck = { 209, 210, 211, 212 };

    setenv ("PLATTERAMA_DATA_DIR", data.path().c_str(), 1);
    {
        VstTestHost host (builtPluginPath());
        ASSERT_TRUE (host.loaded()) << host.loadError();
        host.start (44100.0, 512);
        const std::vector<float> silence (512, 0.0f);
        auto settle = [&]
        {
            for (int i = 0; i < 3; ++i)
            {
                host.process (silence, silence);
                std::this_thread::sleep_for (std::chrono::milliseconds (5));
            }
        };

        for (int index = 1; index < 465; ++index)
        {
            const auto kind = kinds.find (index);
            if (kind == kinds.end())
                continue;
            const bool continuous = kind->second == "continuous";
            const float written = continuous ? 0.3f : 1.0f;
            host.setParameter (index, written);
            EXPECT_FLOAT_EQ (host.getParameter (index), written) << index << ": right after the write";
            settle();
            const float read = host.getParameter (index);
            EXPECT_GE (read, 0.0f) << index;
            EXPECT_LE (read, 1.0f) << index;
            if (continuous && movedByTheDeck.count (index) == 0)
                EXPECT_NEAR (read, written, 0.01f) << index << " (" << kind->second << ")";
        }
    }
    unsetenv ("PLATTERAMA_DATA_DIR");
}

TEST (HostReadback, PitchReadsBackAsWrittenAndSyncLockAsTheDeckFollowsItAfterARestart)
{
    TempFolder data { "platterama-readback-sync" };
    setenv ("PLATTERAMA_DATA_DIR", data.path().c_str(), 1);
    const std::vector<float> silence (512, 0.0f);
    constexpr int kSyncLockA = 17, kPitchA = 21;
    {
        VstTestHost host (builtPluginPath());
        ASSERT_TRUE (host.loaded()) << host.loadError();
        host.start (44100.0, 512);
        host.setParameter (kPitchA, 0.3f);
        host.process (silence, silence);
        EXPECT_NEAR (host.getParameter (kPitchA), 0.3f, 1e-6f) << "not inverted";
        EXPECT_EQ (host.getParameter (kSyncLockA), 0.0f);
        host.setParameter (kSyncLockA, 1.0f);
        host.process (silence, silence);
        EXPECT_EQ (host.getParameter (kSyncLockA), 1.0f);
        host.close();
    }
    {
        // The next instance follows the host's tempo again, and says so.
        VstTestHost host (builtPluginPath());
        ASSERT_TRUE (host.loaded()) << host.loadError();
        host.start (44100.0, 512);
        host.process (silence, silence);
        EXPECT_EQ (host.getParameter (kSyncLockA), 1.0f) << "restored: the deck follows the host";
        host.setParameter (kSyncLockA, 1.0f);   // one press turns it off
        host.process (silence, silence);
        EXPECT_EQ (host.getParameter (kSyncLockA), 0.0f);
        host.close();
    }
    unsetenv ("PLATTERAMA_DATA_DIR");
}

} // namespace
} // namespace pt::test
