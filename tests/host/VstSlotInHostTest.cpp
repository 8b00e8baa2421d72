// The deck's VST slot through the VST 2 entry: the host's chunk carries the slot's plug-in,
// its mapping, switches and the plug-in's own state into a fresh instance, and the slot's
// latency reaches the host as the effect's initial delay.

#include "tests/host/VstTestHost.h"
#include "tests/support/TempFolder.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <dlfcn.h>
#include <filesystem>
#include <string>

namespace pt::test
{
namespace
{

constexpr int kDryWetA = 437, kOnA = 441, kRoutingA = 445, kParam1A = 449, kParam2A = 453;

/** The framework's binary XML chunk ("VC2!", the text's length, the text and a zero),
    written by hand: the host shares no code with the plug-in. */
std::vector<std::uint8_t> xmlChunk (const std::string& xml)
{
    std::vector<std::uint8_t> out { 'V', 'C', '2', '!' };
    const auto size = std::uint32_t (xml.size() + 1);
    for (int i = 0; i < 4; ++i)
        out.push_back (std::uint8_t (size >> (8 * i)));
    out.insert (out.end(), xml.begin(), xml.end());
    out.push_back (0);
    return out;
}

std::vector<std::uint8_t> slotChunk (const std::string& file, int param1, int param2)
{
    return xmlChunk ("<platteramaDeck version=\"2000\"><vst_slot file=\"" + file + "\" param1=\""
                     + std::to_string (param1) + "\" param2=\"" + std::to_string (param2) + "\"/></platteramaDeck>");
}

class VstSlotInHost : public ::testing::Test
{
protected:
    void SetUp() override    { setenv ("PLATTERAMA_DATA_DIR", dataDir.path().c_str(), 1); }
    void TearDown() override { unsetenv ("PLATTERAMA_DATA_DIR"); }

    /** Host writes off the message thread apply with the next block. */
    static void set (VstTestHost& host, int index, float value)
    {
        host.setParameter (index, value);
        const std::vector<float> silence (512, 0.0f);
        host.process (silence, silence);
    }

    TempFolder dataDir { "platterama-slot-host" };
};

TEST_F (VstSlotInHost, ChunkCarriesThePluginItsParametersAndSwitchesIntoAFreshInstance)
{
    const std::string eq = "/usr/lib/vst/3BandEQ-vst.so";
    std::vector<std::uint8_t> chunk;
    {
        VstTestHost host (builtPluginPath());
        ASSERT_TRUE (host.loaded()) << host.loadError();
        host.start();
        EXPECT_TRUE (host.getChunk().empty()) << "an empty slot keeps nothing in the host's project";

        host.setChunk (slotChunk (eq, 0, 1));
        set (host, kParam1A, 0.2f);
        set (host, kParam2A, 0.8f);
        set (host, kDryWetA, 0.6f);
        set (host, kOnA, 1.0f);
        set (host, kRoutingA, 1.0f);
        ASSERT_NEAR (host.getParameter (kParam1A), 0.2f, 1e-3f) << "the chunk put the EQ in the slot";
        chunk = host.getChunk();
        ASSERT_FALSE (chunk.empty());
    }

    VstTestHost fresh (builtPluginPath());
    ASSERT_TRUE (fresh.loaded()) << fresh.loadError();
    fresh.start();
    EXPECT_EQ (fresh.getParameter (kParam1A), 0.0f) << "no plug-in before the chunk";
    fresh.setChunk (chunk);
    // The mapped values live only in the plug-in's own state: they prove it came back.
    EXPECT_NEAR (fresh.getParameter (kParam1A), 0.2f, 1e-3f);
    EXPECT_NEAR (fresh.getParameter (kParam2A), 0.8f, 1e-3f);
    EXPECT_NEAR (fresh.getParameter (kDryWetA), 0.6f, 1e-6f);
    EXPECT_EQ (fresh.getParameter (kOnA), 1.0f);
    EXPECT_EQ (fresh.getParameter (kRoutingA), 1.0f);

    // A chunk that names a plug-in no longer there, or none, leaves the slot as it was.
    fresh.setChunk (slotChunk ("/nonexistent/Gone-vst.so", 0, 1));
    fresh.setChunk (xmlChunk ("<platteramaDeck version=\"2000\"/>"));
    EXPECT_NEAR (fresh.getParameter (kParam1A), 0.2f, 1e-3f);
    EXPECT_FALSE (fresh.getChunk().empty());
}

TEST_F (VstSlotInHost, ALatentPluginIsReportedAsTheInitialDelay)
{
    const std::string limiter = "/usr/lib/vst/lsp-plugins/limiter-stereo.so";
    // The LSP plug-ins (a loader over one shared library) free nothing they allocated
    // when they are unloaded; kept loaded for the run, those blocks stay reachable
    // instead of being reported as leaks.
    static const bool keptLoaded = []
    {
        dlopen ("/usr/lib/vst/lsp-plugins/limiter-stereo.so", RTLD_NOW | RTLD_LOCAL);
        for (const auto& entry : std::filesystem::directory_iterator ("/usr/lib/vst/lsp-plugins"))
            if (entry.path().filename().string().rfind ("lsp-plugins-", 0) == 0)
                dlopen (entry.path().c_str(), RTLD_NOW | RTLD_LOCAL);
        return true;
    }();
    (void) keptLoaded;
    VstTestHost host (builtPluginPath());
    ASSERT_TRUE (host.loaded()) << host.loadError();
    host.start (48000.0, 512);
    EXPECT_EQ (host.fx().initialDelay, 0);

    host.setChunk (slotChunk (limiter, -1, -1));
    EXPECT_GT (host.fx().initialDelay, 0) << "the limiter's look-ahead delays the deck";
    const auto delay = host.fx().initialDelay;

    // Switching the slot off keeps the delay: the deck's timing does not move.
    set (host, kOnA, 1.0f);
    set (host, kOnA, 1.0f);
    EXPECT_EQ (host.fx().initialDelay, delay);

    // Another rate, another look-ahead in samples: reported again.
    host.dispatch (Vst2::effMainsChanged, 0, 0);
    host.dispatch (Vst2::effSetSampleRate, 0, 0, nullptr, 96000.0f);
    host.dispatch (Vst2::effMainsChanged, 0, 1);
    EXPECT_GT (host.fx().initialDelay, delay);
}

} // namespace
} // namespace pt::test
