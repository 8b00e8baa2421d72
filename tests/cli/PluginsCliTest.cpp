// `platterama plugins scan|list` and `render --slot`, run as a user runs them.

#include "tests/support/AudioFixtures.h"
#include "tests/cli/CliRun.h"
#include "tests/support/TempFolder.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace pt::test
{
namespace
{

Run run (const std::string& arguments, const std::string& dataDir)
{
    // Each run points the plug-in library at its own data folder's library folder through
    // PLATTERAMA_LIBRARY_DIR, so runs in different tests do not share a library.
    return runCommand ("PLATTERAMA_LIBRARY_DIR='" + dataDir + "/library' " + cliCommand (arguments, dataDir));
}

/** Peak of the left channel of a 24-bit stereo WAV between two frames. */
double peakBetween (const std::string& wav, int fromFrame, int toFrame)
{
    std::ifstream in (wav, std::ios::binary);
    const std::vector<unsigned char> bytes { std::istreambuf_iterator<char> (in), std::istreambuf_iterator<char>() };
    // Like the parser above, this walks the chunks from offset 12 to find where the data chunk's
    // samples start, stepping over odd-size pad bytes.
    size_t pos = 12, data = 0;
    while (pos + 8 <= bytes.size())
    {
        std::uint32_t size = 0;
        std::memcpy (&size, bytes.data() + pos + 4, 4);
        if (std::memcmp (bytes.data() + pos, "data", 4) == 0)
        {
            data = pos + 8;
            break;
        }
        pos += 8 + size + (size & 1);
    }
    double peak = 0.0;
    // A frame is six bytes and only its first three bytes, the left sample, are read. Frames past
    // the end of the file are not read, so a range that runs over the end stops early.
    for (int f = fromFrame; f < toFrame && data + size_t (f) * 6 + 3 <= bytes.size(); ++f)
    {
        const size_t at = data + size_t (f) * 6;
        const std::int32_t v = std::int32_t (std::uint32_t (bytes[at]) << 8 | std::uint32_t (bytes[at + 1]) << 16
                                             | std::uint32_t (bytes[at + 2]) << 24) >> 8;
        // The magnitude is scaled by 2^23, so full scale is 1.0.
        peak = std::max (peak, std::abs (double (v)) / 8388608.0);
    }
    return peak;
}

TEST (PluginsCli, ScanListsAndKeepsThePluginsFound)
{
    TempFolder data ("platterama-plugins-cli");
    TempFolder folder ("platterama-plugins-dir");
    // The scan folder holds symlinks to two plug-ins installed on the system, so the scan sees
    // exactly two files.
    for (const char* name : { "3BandEQ-vst.so", "MVerb-vst.so" })
        ASSERT_EQ (symlink ((std::string ("/usr/lib/vst/") + name).c_str(), (folder / name).c_str()), 0);

    const auto scan = run ("plugins scan '" + folder.path() + "'", data.path());
    ASSERT_EQ (scan.exitCode, 0) << scan.output;
    // Progress is printed per file as [n/total].
    EXPECT_NE (scan.output.find ("[1/2] scanning 3BandEQ-vst.so"), std::string::npos) << scan.output;
    EXPECT_NE (scan.output.find ("Name"), std::string::npos);
    EXPECT_NE (scan.output.find ("2 plug-ins, list in"), std::string::npos) << scan.output;

    // The scan writes its results to setup/vst_plugins_list.xml in the data folder.
    std::ifstream listFile (data / "setup/vst_plugins_list.xml");
    const std::string list { std::istreambuf_iterator<char> (listFile), std::istreambuf_iterator<char>() };
    EXPECT_NE (list.find ("<pluginList"), std::string::npos);
    EXPECT_NE (list.find ("MVerb-vst.so"), std::string::npos);

    const auto listed = run ("plugins list", data.path());
    ASSERT_EQ (listed.exitCode, 0);
    // The list shows each plug-in's display name, its verification state and its channel counts.
    for (const char* text : { "Verified", "Inputs/Outputs", "3 Band EQ", "MVerb", " OK ", "2/2" })
        EXPECT_NE (listed.output.find (text), std::string::npos) << text << " in\n" << listed.output;

    // A known plug-in is then found by name for the slot.
    const auto wav = data / "eq.wav";
    // The slot is given by the display name from the list, not by a file path.
    const auto render = run ("render --seconds 0.2 --out '" + wav + "' --slot '3 Band EQ' --slot-param1 0", data.path());
    EXPECT_EQ (render.exitCode, 0) << render.output;
}

TEST (PluginsCli, AReverbInTheSlotRingsOnAfterTheDeckStops)
{
    TempFolder data ("platterama-plugins-cli");
    const auto track = data / "burst.wav";
    // The track is written as a 16-bit WAV.
    ASSERT_FALSE (writeTestWav (track, 44100, 2, 44100, WavSampleType::int16).empty());

    // Play one second, pause at 1.0 s: without a slot the deck is silent 50 ms later.
    const std::string common = "render --track '" + track + "' --seconds 2 --set PLAY_PAUSE_A=1 --at 1.0 'Play/Pause A=1'";
    const auto dry = run (common + " --out '" + (data / "dry.wav") + "'", data.path());
    ASSERT_EQ (dry.exitCode, 0) << dry.output;
    // Frames 48510 to 88200 run from 1.1 s to the end of the 2 s render: once paused, the dry deck
    // is exactly silent there.
    EXPECT_EQ (peakBetween (data / "dry.wav", 44100 + 4410, 88200), 0.0);

    const auto wet = run (common + " --slot /usr/lib/vst/MVerb-vst.so --set 'VST Dry/Wet Slot A=0.5' --out '"
                          + (data / "wet.wav") + "'", data.path());
    ASSERT_EQ (wet.exitCode, 0) << wet.output;
    // From 1.1 s to 1.5 s, half dry and half wet, the reverb keeps sounding after the deck has
    // stopped.
    EXPECT_GT (peakBetween (data / "wet.wav", 44100 + 4410, 44100 + 22050), 0.001) << "the tail goes on";

    const auto missing = run ("render --seconds 0.1 --out '" + (data / "x.wav") + "' --slot 'No Such Plugin'", data.path());
    // A slot that is neither a file nor a known name is a usage error and exits with 2.
    EXPECT_EQ (missing.exitCode, 2);
    EXPECT_NE (missing.output.find ("no plug-in file or known plug-in named No Such Plugin"), std::string::npos);
}

TEST (PluginsCli, AShellLibraryGivesARowPerPluginAndTheSlotTakesOneByName)
{
    TempFolder data ("platterama-plugins-cli");
    TempFolder folder ("platterama-plugins-dir");
    const std::string shell = PT_TEST_VST_SHELL;
    ASSERT_EQ (symlink (shell.c_str(), (folder / "shell.so").c_str()), 0);

    const auto scan = run ("plugins scan '" + folder.path() + "'", data.path());
    ASSERT_EQ (scan.exitCode, 0) << scan.output;
    // One shell library file yields three rows in the list, one for each plug-in it holds.
    EXPECT_NE (scan.output.find ("3 plug-ins, list in"), std::string::npos) << scan.output;
    const auto listed = run ("plugins list", data.path());
    // The rows differ in their channel counts, inputs/outputs, as in 2/1 and 1/2.
    for (const char* text : { "Shell Halver", "Shell Mono Sum", "Shell Inverter", "2/1", "1/2" })
        EXPECT_NE (listed.output.find (text), std::string::npos) << text << " in\n" << listed.output;

    struct Case { std::string slot; int exitCode; };
    // A slot can be named in three ways: by display name, by uid, or as path:name. A name the file
    // does not hold exits with 2.
    const Case cases[] = {
        { "'Shell Inverter'", 0 },                        // a known plug-in, by name
        { "50745362", 0 },                                // by uid
        { "'" + shell + ":Shell Mono Sum'", 0 },          // straight from the file
        { "'" + shell + ":Shell Doubler'", 2 },           // a plug-in the shell does not hold
    };
    for (const auto& c : cases)
    {
        const auto render = run ("render --seconds 0.1 --out '" + (data / "x.wav") + "' --slot " + c.slot, data.path());
        EXPECT_EQ (render.exitCode, c.exitCode) << c.slot << "\n" << render.output;
    }
}

std::string readList (const TempFolder& data)
{
    std::ifstream in (data / "setup/vst_plugins_list.xml");
    // This reads the list file the tool keeps in the data folder; a missing file gives an empty
    // string.
    return { std::istreambuf_iterator<char> (in), std::istreambuf_iterator<char>() };
}

TEST (PluginsCli, ASlotNamedByItsFileIsScannedOutOfProcessFirst)
{
    TempFolder data ("platterama-plugins-cli");
    struct Case { std::string slot; int exitCode; const char* says; const char* listed; };
    // An empty `says` is found at position 0 of any output, so only the crash case checks the
    // message.
    const Case cases[] = {
        { PT_TEST_VST_CRASH, 2, "CRASHED", "verified=\"CRASHED\"" },   // the tool lives to say so
        { "/usr/lib/vst/3BandEQ-vst.so", 0, "", "verified=\"OK\"" },
    };
    for (const auto& c : cases)
    {
        // Naming a slot by its file makes the tool scan that file in a separate process before
        // loading it, so a crashing plug-in leaves the tool running with exit code 2.
        const auto render = run ("render --seconds 0.1 --out '" + (data / "x.wav") + "' --slot '" + c.slot + "'", data.path());
        EXPECT_EQ (render.exitCode, c.exitCode) << c.slot << "\n" << render.output;
        EXPECT_NE (render.output.find (c.says), std::string::npos) << render.output;
        const auto list = readList (data);
        // The row is cut out by searching back from the file attribute to "<PLUGIN" and forward to
        // "/>", so the verified attribute is checked in that row only.
        const auto row = list.find ("file=\"" + c.slot + "\"");
        ASSERT_NE (row, std::string::npos) << "the check's scan is kept in the list\n" << list;
        const auto rowEnd = list.find ("/>", row);
        const auto rowStart = list.rfind ("<PLUGIN", row);
        EXPECT_NE (list.substr (rowStart, rowEnd - rowStart).find (c.listed), std::string::npos) << list;
    }
}

TEST (PluginsCli, ARescanWithoutTheScannerKeepsTheList)
{
    TempFolder data ("platterama-plugins-cli");
    TempFolder folder ("platterama-plugins-dir");
    ASSERT_EQ (symlink ("/usr/lib/vst/3BandEQ-vst.so", (folder / "3BandEQ-vst.so").c_str()), 0);
    // A first scan with the real scanner fills the list with a verified row.
    ASSERT_EQ (run ("plugins scan '" + folder.path() + "'", data.path()).exitCode, 0);
    const auto before = readList (data);
    ASSERT_NE (before.find ("verified=\"OK\""), std::string::npos);

    // PLATTERAMA_SCANNER points at a scanner path that does not exist; the library folder is set
    // as in `run`.
    const auto rescan = runCommand ("PLATTERAMA_SCANNER=/nonexistent/CX-plugin-scanner PLATTERAMA_LIBRARY_DIR='"
                                    + data.path() + "/library' " + cliCommand ("plugins scan '" + folder.path() + "'", data.path()));
    EXPECT_EQ (rescan.exitCode, 1) << rescan.output;
    EXPECT_NE (rescan.output.find ("scanner is missing"), std::string::npos) << rescan.output;
    // The failed rescan exits with 1 and leaves the earlier list byte for byte as it was.
    EXPECT_EQ (readList (data), before);
}

} // namespace
} // namespace pt::test
