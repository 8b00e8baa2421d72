// The platterama command-line tool, run as a user runs it.

#include "tests/cli/CliRun.h"
#include "tests/support/TempFolder.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <vector>

namespace pt::test
{
namespace
{

// Reads the whole file as raw bytes; a path that cannot be opened gives an empty vector, which
// findChunk then reports as {0, 0}.
std::vector<unsigned char> readFile (const std::string& path)
{
    std::ifstream in (path, std::ios::binary);
    return { std::istreambuf_iterator<char> (in), std::istreambuf_iterator<char>() };
}

// Copies sizeof(T) bytes starting at offset into a T. memcpy avoids an unaligned read through a
// cast pointer, and offset + sizeof(T) must lie within bytes.
template <typename T>
T readLe (const std::vector<unsigned char>& bytes, size_t offset)
{
    T v {};
    std::memcpy (&v, bytes.data() + offset, sizeof (T));
    return v;
}

/** A chunk of a RIFF/WAVE file: its payload offset and size; {0, 0} when absent. */
std::pair<size_t, size_t> findChunk (const std::vector<unsigned char>& wav, const char* id)
{
    // A RIFF/WAVE file opens with a 12-byte header: "RIFF", a 4-byte size, then "WAVE". Anything
    // shorter, or marked otherwise, has no chunks to search.
    if (wav.size() < 12 || std::memcmp (wav.data(), "RIFF", 4) != 0 || std::memcmp (wav.data() + 8, "WAVE", 4) != 0)
        return { 0, 0 };
    // Each chunk is a 4-byte id and a 4-byte payload size, followed by the payload. The loop stops
    // once fewer than 8 bytes remain for another header.
    for (size_t pos = 12; pos + 8 <= wav.size();)
    {
        const auto size = readLe<std::uint32_t> (wav, pos + 4);
        if (std::memcmp (wav.data() + pos, id, 4) == 0)
            return { pos + 8, size };
        // Payloads are padded to an even length, so the next header follows the padding. A 16-byte
        // "fmt " chunk at 12 puts the next header at 36, while an odd 17-byte chunk at 12 puts it
        // at 38.
        pos += 8 + size + (size & 1);
    }
    return { 0, 0 };
}

TEST (Cli, VersionAndCommandList)
{
    TempFolder data ("platterama-cli");

    // --version must print exactly this line, newline included, and exit with 0.
    const auto version = runCli ("--version", data.path());
    EXPECT_EQ (version.exitCode, 0);
    EXPECT_EQ (version.output, "platterama 2.3.0\n");

    const auto list = runCli ("commands", data.path());
    ASSERT_EQ (list.exitCode, 0);
    std::istringstream lines (list.output);
    std::vector<std::string> rows;
    // getline drops the final newline without making an empty row, so 465 rows means 465 commands.
    for (std::string line; std::getline (lines, line);)
        rows.push_back (line);
    ASSERT_EQ (rows.size(), 465u);
    // Each row holds a number, a name, a script constant and a kind, split by tabs. Numbering
    // starts at 1, so rows[24] is command 25 and rows[296] is command 297.
    EXPECT_EQ (rows.front(), "1\tPlay/Pause A\tPLAY_PAUSE_A\tbutton");
    EXPECT_EQ (rows[24], "25\tPitch Reset A\t\tbutton"); // no script constant of its own
    EXPECT_EQ (rows[296], "297\tMaster Volume\tMASTER_VOLUME\tcontinuous");
    EXPECT_EQ (rows.back(), "465\tDisk Recorder\tDISK_RECORDER\ttoggle");
}

TEST (Cli, PresetsListsEveryFactoryPresetOfBothTools)
{
    TempFolder data ("platterama-cli");
    // Every preset row must hold four tab-separated fields: the tool, a positive number, a
    // category and a name.
    const auto run = runCli ("presets", data.path());
    ASSERT_EQ (run.exitCode, 0);
    std::istringstream lines (run.output);
    int gatewarp = 0, zezezevav = 0;
    for (std::string line; std::getline (lines, line);)
    {
        std::vector<std::string> fields;
        std::istringstream cells (line);
        for (std::string cell; std::getline (cells, cell, '\t');)
            fields.push_back (cell);
        // ASSERT leaves the test at the first malformed row and prints it, before stoi can be
        // reached with a missing field.
        ASSERT_EQ (fields.size(), 4u) << line;
        EXPECT_GT (std::stoi (fields[1]), 0) << line;
        (fields[0] == "gatewarp" ? gatewarp : zezezevav) += 1;
        // A row from any other tool is counted with zezezevav above and flagged here, so it fails
        // both this check and the count.
        EXPECT_TRUE (fields[0] == "gatewarp" || fields[0] == "zezezevav") << line;
    }
    // Factory totals are 310 for gatewarp and 52 for zezezevav, 362 rows in all.
    EXPECT_EQ (gatewarp, 310);
    EXPECT_EQ (zezezevav, 52);
    EXPECT_NE (run.output.find ("gatewarp\t201\tMomentary\t2 Beat Rpt\n"), std::string::npos);
    EXPECT_NE (run.output.find ("zezezevav\t48\tFx & Mix\tMIX - Fade To Black RP\n"), std::string::npos);
}

TEST (Cli, RenderWritesTheRequestedLengthAndAppliesSettings)
{
    TempFolder data ("platterama-cli");
    const auto wav = data / "out/render.wav";

    // --set takes a command by its name, by its script constant or by its number. A name with a
    // space needs shell quotes.
    const auto run = runCli ("render --seconds 1.5 --out '" + wav + "' --set 'Master Volume=0.5' --set PITCH_A=0.25 --set 41=1",
                             data.path());
    ASSERT_EQ (run.exitCode, 0) << run.output;

    const auto bytes = readFile (wav);
    const auto [offset, size] = findChunk (bytes, "data");
    const auto format = findChunk (bytes, "fmt ").first;
    ASSERT_GT (offset, 0u) << "not a WAV file";
    ASSERT_GT (format, 0u);
    // Inside the "fmt " payload, the format tag is at 0, the channel count at 2, the sample rate
    // at 4, the byte rate at 8, the block align at 12 and the bits per sample at 14.
    EXPECT_EQ (readLe<std::uint16_t> (bytes, format + 2), 2);       // channels
    EXPECT_EQ (readLe<std::uint32_t> (bytes, format + 4), 44100u);  // sample rate
    EXPECT_EQ (readLe<std::uint16_t> (bytes, format + 14), 24);     // bits
    // 1.5 s at 44100 Hz is 66150 frames. Each frame is 2 channels of 3 bytes, so the data chunk
    // holds 396900 bytes.
    EXPECT_EQ (size, size_t (66150) * 2 * 3);                // 1.5 s, stereo, 24-bit

    // An empty deck renders silence.
    bool silent = true;
    // The loop is also bounded by the file's length, so a data chunk whose declared size runs past
    // the end reads only the bytes present.
    for (size_t i = offset; i < offset + size && i < bytes.size(); ++i)
        silent = silent && bytes[i] == 0;
    EXPECT_TRUE (silent);

}

TEST (Cli, RenderLeavesTheSettingsFileAsItFoundItUnlessAskedToSave)
{
    TempFolder data ("platterama-cli");
    const auto settingsPath = data / "setup/platterama_mini.set";
    const auto wav = data / "render.wav";

    // No settings file: none is made.
    auto run = runCli ("render --seconds 0.1 --out '" + wav + "' --set 'Master Volume=0.3'", data.path());
    ASSERT_EQ (run.exitCode, 0) << run.output;
    // good() is false when the file cannot be opened, which here means the render did not create
    // it.
    EXPECT_FALSE (std::ifstream (settingsPath).good());

    // Asked to, it saves as the plug-in does when it closes.
    run = runCli ("render --seconds 0.1 --out '" + wav + "' --set 'Master Volume=0.5' --save-settings", data.path());
    ASSERT_EQ (run.exitCode, 0) << run.output;
    // The saved bytes are the baseline that every later render is compared against, byte for byte.
    const auto saved = readFile (settingsPath);
    // A 4-byte header followed by 11584 bytes.
    ASSERT_EQ (saved.size(), 4u + 11584u);
    // The test expects the double at header + 11264 to hold the Master Volume of 0.5 from this
    // run's --set.
    EXPECT_EQ (readLe<double> (saved, 4 + 11264), 0.5);

    // Otherwise the file stays byte for byte, whatever the render changed.
    for (const char* args : { " --set 'Master Volume=0.3'", " --set 'Master Volume=0.3' --set 'Volume A=0.1'", "" })
    {
        // Each pass renders with different --set values, or none, and the settings file must still
        // equal saved.
        run = runCli ("render --seconds 0.1 --out '" + wav + "'" + args, data.path());
        ASSERT_EQ (run.exitCode, 0) << run.output;
        EXPECT_EQ (readFile (settingsPath), saved) << args;
    }
    // Only the file is checked after analyze, not its exit code.
    run = runCli ("analyze '" + wav + "'", data.path());
    EXPECT_EQ (readFile (settingsPath), saved) << run.output;

    // Another version's file is neither changed nor moved by a render that does not save;
    // the user is told on the console.
    std::vector<unsigned char> foreign (saved);
    // Read little-endian, the first two bytes give 0x60 + 0x09 × 256 = 0x0960 = 2400, the version
    // the console message must quote.
    foreign[0] = 0x60;   // version 2400
    foreign[1] = 0x09;
    // The temporary ofstream is flushed and closed at the end of this statement, so the render
    // below sees the whole foreign file.
    std::ofstream (settingsPath, std::ios::binary).write (reinterpret_cast<const char*> (foreign.data()), std::streamsize (foreign.size()));
    run = runCli ("render --seconds 0.1 --out '" + wav + "'", data.path());
    ASSERT_EQ (run.exitCode, 0) << run.output;
    EXPECT_EQ (readFile (settingsPath), foreign);
    EXPECT_NE (run.output.find ("another version of Platterama (file version 2400)"), std::string::npos) << run.output;
}

/** A short stereo tone with tags, made with the ffmpeg command. */
std::string makeTaggedTrack (const TempFolder& folder, const std::string& name, double seconds)
{
    // Written into the test's own folder, so the file is removed with it.
    const auto path = folder / name;
    // The lavfi sine source makes a 440 Hz tone of the given length at 44100 Hz. -ac 2 makes it
    // stereo, the output format follows the file extension, and -y overwrites an existing file.
    const std::string command = "ffmpeg -nostdin -y -loglevel error -f lavfi -i 'sine=frequency=440:duration="
                              + std::to_string (seconds) + ":sample_rate=44100' -ac 2 -metadata title='Night Drive' -metadata artist='Test Artist' '"
                              + path + "'";
    // On a nonzero exit the empty string is returned, so callers assert on it before use.
    return std::system (command.c_str()) == 0 ? path : std::string();
}

TEST (Cli, InfoDescribesATrack)
{
    TempFolder data ("platterama-cli");
    // 2.0 s at 44100 Hz gives the 88200 frames the info output must report.
    const auto track = makeTaggedTrack (data, "tone.flac", 2.0);
    ASSERT_FALSE (track.empty());

    const auto run = runCli ("info '" + track + "'", data.path());
    ASSERT_EQ (run.exitCode, 0) << run.output;
    for (const char* line : { "title: Night Drive\n", "artist: Test Artist\n", "format: flac\n", "sample rate: 44100\n",
                              "channels: 2\n", "frames: 88200\n", "analysis file: no\n" })
        EXPECT_NE (run.output.find (line), std::string::npos) << line << "in:\n" << run.output;

    // A missing file is a failure with exit code 1, unlike the usage errors, which exit with 2.
    EXPECT_EQ (runCli ("info '" + (data / "missing.mp3") + "'", data.path()).exitCode, 1);
}

TEST (Cli, RenderPlaysALoadedTrackWhenAskedAndStopsOnCue)
{
    TempFolder data ("platterama-cli");
    const auto track = makeTaggedTrack (data, "tone.flac", 3.0);
    ASSERT_FALSE (track.empty());
    const auto wav = data / "played.wav";

    // Nothing plays unless a command starts it: play from the start, pause at 1.0 s.
    const auto run = runCli ("render --track '" + track + "' --seconds 2 --out '" + wav
                                 + "' --set PLAY_PAUSE_A=1 --at 1.0 'Play/Pause A=1'", data.path());
    // PLAY_PAUSE_A=1 starts the deck at time 0. At 1.0 s the same command, given by name, pauses
    // it.
    ASSERT_EQ (run.exitCode, 0) << run.output;
    // The 3.0 s track is 132300 frames at 44100 Hz.
    EXPECT_NE (run.output.find ("loaded tone.flac: 132300 frames"), std::string::npos) << run.output;

    const auto bytes = readFile (wav);
    const auto [offset, size] = findChunk (bytes, "data");
    // 2 s of output is 88200 frames of 6 bytes each (2 channels × 3 bytes).
    ASSERT_EQ (size, size_t (88200) * 6);
    // offset is copied into an init-capture because C++17 cannot capture a structured binding by
    // name. bytes and size are taken by reference.
    auto peakBetween = [&, offset = offset] (int fromFrame, int toFrame)
    {
        double peak = 0.0;
        for (int f = fromFrame; f < toFrame; ++f)
        {
            // Only the first 3 bytes of each 6-byte frame are read, which is the left channel.
            const size_t at = offset + size_t (f) * 6;
            // The little-endian 24-bit sample goes into the top three bytes of a 32-bit word. A
            // signed shift right by 8 then carries the sign down: bytes FF FF FF become
            // 0xFFFFFF00, then -1.
            const std::int32_t v = std::int32_t (std::uint32_t (bytes[at]) << 8 | std::uint32_t (bytes[at + 1]) << 16
                                                 | std::uint32_t (bytes[at + 2]) << 24) >> 8;
            // Dividing by 8388608 (2^23) scales a sample so that full scale is 1.0.
            peak = std::max (peak, std::abs (double (v)) / 8388608.0);
        }
        return peak;
    };
    // Frames 1000 to 44000 lie before the pause at frame 44100. The later window starts 2205
    // frames (50 ms at 44100 Hz) after the pause and runs to the end.
    EXPECT_GT (peakBetween (1000, 44000), 0.05);  // playing
    // Paused at 1.0 s: the deck slows to a stop over the speed glide and fades with it,
    // silent within 50 ms.
    EXPECT_EQ (peakBetween (44100 + 2205, 88200), 0.0);

    // Without a play command the deck stays silent.
    const auto silent = runCli ("render --track '" + track + "' --seconds 1 --out '" + wav + "'", data.path());
    ASSERT_EQ (silent.exitCode, 0) << silent.output;
    const auto quiet = readFile (wav);
    const auto [qOffset, qSize] = findChunk (quiet, "data");
    // Starts false when the data chunk is missing or empty, so a render with no samples cannot
    // pass as silent.
    bool allZero = qSize > 0;
    for (size_t i = qOffset; i < qOffset + qSize && i < quiet.size(); ++i)
        allZero = allZero && quiet[i] == 0;
    EXPECT_TRUE (allZero);
}

TEST (Cli, RenderReportsALoadErrorWithTheDeckMessage)
{
    TempFolder data ("platterama-cli");
    const auto broken = data / "broken.mp3";
    // Text content under an .mp3 name, so the load must fail with the deck's own message.
    std::ofstream (broken) << "this is not an mp3 file, whatever its name says";

    const auto run = runCli ("render --track '" + broken + "' --seconds 1 --out '" + (data / "x.wav") + "'", data.path());
    EXPECT_EQ (run.exitCode, 1);
    EXPECT_NE (run.output.find ("*** Load Error *** File not found or DRM protected"), std::string::npos) << run.output;

    // A track path with an .xyz extension that was never created also ends with exit code 1.
    const auto unsupported = runCli ("render --track '" + (data / "none.xyz") + "' --seconds 1 --out '" + (data / "x.wav") + "'", data.path());
    EXPECT_EQ (unsupported.exitCode, 1);
}

TEST (Cli, RejectsBadArgumentsWithUsage)
{
    TempFolder data ("platterama-cli");
    // Relative output names would land in the working folder; none may be written.
    const char* bad[] = { "", "frobnicate", "render --seconds 1", "render --out x.wav",
                          "render --seconds 0 --out x.wav", "render --seconds 1 --out x.wav --set NO_SUCH_COMMAND=1",
                          "render --seconds 1 --out x.wav --set 466=1", "render --seconds 1 --out x.wav --bogus",
                          // --seconds: a plain number above 0, at most four hours
                          "render --seconds -1 --out x.wav", "render --seconds nan --out x.wav",
                          "render --seconds inf --out x.wav", "render --seconds 1e9 --out x.wav",
                          "render --seconds 14401 --out x.wav", "render --seconds ten --out x.wav",
                          "render --seconds 1.5x --out x.wav", "render --seconds '' --out x.wav",
                          "render --seconds 0x10 --out x.wav", "render --out x.wav --seconds" };
    // Every case must exit with 2 and print usage text. 466 is one past the 465 commands, and
    // 14401 is one second over four hours (14400 s).
    for (const char* args : bad)
    {
        const auto run = runCli (args, data.path());
        EXPECT_EQ (run.exitCode, 2) << args;
        EXPECT_NE (run.output.find ("usage:"), std::string::npos) << args;
    }
}

TEST (Cli, RenderToAnUnwritablePlaceFailsWithAMessage)
{
    TempFolder data ("platterama-cli");
    // A regular file named blocker stands where the output's parent folder would be, so
    // blocker/x.wav cannot be created.
    std::ofstream (data / "blocker") << "a file where a folder should be";
    const auto run = runCli ("render --seconds 1 --out '" + (data / "blocker/x.wav") + "'", data.path());
    EXPECT_EQ (run.exitCode, 1);
    EXPECT_NE (run.output.find ("cannot write"), std::string::npos) << run.output;
}

} // namespace
} // namespace pt::test
