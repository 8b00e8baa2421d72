// `platterama analyze`: the batch analysis run from the command line, with its two CSVs.

#include "tests/support/AudioFixtures.h"
#include "tests/support/SyntheticCadence.h"
#include "tests/support/SyntheticGroove.h"
#include "tests/cli/CliRun.h"
#include "tests/support/TempFolder.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <regex>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <vector>

namespace pt::test
{
namespace
{


// Joins "analyze " to the arguments and runs the command line with dataDir as its data folder;
// callers wrap each path in single quotes so it stays one argument inside that string.
Run analyze (const std::string& arguments, const std::string& dataDir)
{
    return runCli ("analyze " + arguments, dataDir);
}

// Returns the file's lines without their newlines; a file that cannot be opened gives an empty
// vector, because the first getline already fails.
std::vector<std::string> lines (const std::string& path)
{
    std::ifstream in (path);
    std::vector<std::string> out;
    for (std::string line; std::getline (in, line);)
        out.push_back (line);
    return out;
}

// A stereo 16-bit WAV of a steady groove at 44.1 kHz.
bool writeGrooveWav (const std::string& path, double bpm, double firstBeat, double seconds)
{
    const auto g = makeGroove (44100, seconds, steadyBeats (bpm, firstBeat, seconds), 2);
    // The groove's two channels are interleaved into left, right frames so writeWav can take them
    // as one 2-channel buffer.
    std::vector<float> interleaved (g.left.size() * 2);
    for (size_t i = 0; i < g.left.size(); ++i)
    {
        interleaved[2 * i] = g.left[i];
        interleaved[2 * i + 1] = g.right[i];
    }
    // The result is writeWav's own success flag, which the tests assert before they run the
    // analysis.
    return writeWav (path, interleaved, 2, 44100, WavSampleType::int16);
}

TEST (AnalyzeCli, PrintsResultsAndWritesBothCsvs)
{
    TempFolder data ("platterama-analyze");
    const double bpm = 124.0, start = 0.3;
    const auto wav = data.path() + "/groove.wav";
    ASSERT_TRUE (writeGrooveWav (wav, bpm, start, 30.0));
    const auto beatsCsv = data.path() + "/beats.csv", bpmCsv = data.path() + "/bpm.csv";

    const auto run = analyze ("'" + wav + "' --beats-csv '" + beatsCsv + "' --bpm-csv '" + bpmCsv + "'", data.path());
    ASSERT_EQ (run.exitCode, 0) << run.output;
    EXPECT_NE (run.output.find ("groove.wav: 124.00 BPM, "), std::string::npos) << run.output;
    EXPECT_NE (run.output.find ("(4 a bar), autogain "), std::string::npos) << run.output;

    // The BPM CSV holds a header and then one row for each analysed file, with the tempo given to
    // two decimals.
    const auto bpmLines = lines (bpmCsv);
    ASSERT_EQ (bpmLines.size(), 2u);
    EXPECT_EQ (bpmLines[0], "file,bpm");
    EXPECT_EQ (bpmLines[1], "groove.wav,124.00");

    const auto beatLines = lines (beatsCsv);
    ASSERT_GT (beatLines.size(), 50u);
    EXPECT_EQ (beatLines[0], "file,time,downbeat");
    int downbeats = 0, beats = 0;
    for (size_t i = 1; i < beatLines.size(); ++i)
    {
        std::istringstream row (beatLines[i]);
        std::string file, time, down;
        std::getline (row, file, ',');
        std::getline (row, time, ',');
        std::getline (row, down, ',');
        EXPECT_EQ (file, "groove.wav");
        const double t = std::stod (time);
        // k is the index of the nearest grid beat: for t = 0.3 + 10 * 60 / 124 ≈ 5.139 s, (5.139 -
        // 0.3) * 124 / 60 = 10.0, so k = 10.
        const double k = std::round ((t - start) * bpm / 60.0);
        // Only beats between 3 s and 29 s of the 30 s file are checked against the ideal grid, but
        // every row still counts toward the totals below.
        if (t > 3.0 && t < 29.0)
        {
            EXPECT_NEAR (t, start + k * 60.0 / bpm, 0.015) << beatLines[i];
            // Bars start at beat 2 of the groove, so beat k is a downbeat when k - 2 is a
            // multiple of four.
            const bool barStart = (int (k) - 2) % 4 == 0;
            EXPECT_EQ (down, barStart ? "1" : "0") << beatLines[i];
        }
        downbeats += down == "1";
        ++beats;
    }
    // About one beat in four is a downbeat, give or take one for a partial bar at either end.
    EXPECT_NEAR (downbeats, beats / 4.0, 1.0);
    // The printed summary's beat count must equal the number of data rows in the beats CSV.
    EXPECT_NE (run.output.find (", " + std::to_string (beats) + " beats,"), std::string::npos);

    // The analysis file went to the data folder as the library's "Analyze" writes it.
    bool found = false;
    // directory_iterator throws if the beatmarks folder was never created, and gtest then reports
    // the exception as a failure.
    for (const auto& e : std::filesystem::directory_iterator (data.path() + "/beatmarks"))
        found |= e.path().filename().string().rfind ("groove_", 0) == 0;
    EXPECT_TRUE (found);
}

TEST (AnalyzeCli, PrintsTheKeyAndWritesTheKeysCsv)
{
    TempFolder data ("platterama-analyze-key");
    const auto tonal = data.path() + "/tonal.wav", drums = data.path() + "/drums.wav";
    const auto mono = cadence (musicalkey::parse ("G minor"), 25.0, 2);
    std::vector<float> stereo (mono.size() * 2);
    for (size_t i = 0; i < mono.size(); ++i)
        stereo[2 * i] = stereo[2 * i + 1] = mono[i];
    ASSERT_TRUE (writeWav (tonal, stereo, 2, 44100, WavSampleType::int16));
    ASSERT_TRUE (writeGrooveWav (drums, 120.0, 0.0, 12.0));
    const auto keysCsv = data.path() + "/keys.csv";

    // Two files with two workers; the drums file is there to show a file with little tonal content
    // still gets a row.
    const auto run = analyze ("-j 2 '" + tonal + "' '" + drums + "' --keys-csv '" + keysCsv + "'", data.path());
    ASSERT_EQ (run.exitCode, 0) << run.output;
    EXPECT_NE (run.output.find (" BPM, key G minor, "), std::string::npos) << run.output;
    const auto keyLines = lines (keysCsv);
    ASSERT_EQ (keyLines.size(), 3u);
    EXPECT_EQ (keyLines[0], "file,key");
    EXPECT_EQ (keyLines[1], "tonal.wav,G minor");
    // Only the drums row's file name is checked, not the key found for it.
    EXPECT_EQ (keyLines[2].rfind ("drums.wav,", 0), 0u);

    // The analysis file keeps it for the library and the decks.
    bool stored = false;
    for (const auto& e : std::filesystem::directory_iterator (data.path() + "/beatmarks"))
        if (e.path().filename().string().rfind ("tonal_", 0) == 0)
        {
            std::ifstream in (e.path());
            const std::string text ((std::istreambuf_iterator<char> (in)), std::istreambuf_iterator<char>());
            // If several files start with "tonal_", stored reflects only the last one read.
            stored = text.find ("detected=\"G minor\"") != std::string::npos;
        }
    EXPECT_TRUE (stored);
}

// The text of the one file in the data folder's beatmarks folder ("" unless exactly one).
std::string onlyAnalysisFile (const std::string& dataDir)
{
    std::vector<std::filesystem::path> found;
    for (const auto& e : std::filesystem::directory_iterator (dataDir + "/beatmarks"))
        found.push_back (e.path());
    // Zero files or more than one both return empty, so a later non-empty result proves that
    // exactly one file exists.
    if (found.size() != 1)
        return {};
    std::ifstream in (found.front());
    return std::string (std::istreambuf_iterator<char> (in), std::istreambuf_iterator<char>());
}

// Cue positions in file order (cue values are the ones with a name).
std::vector<std::string> cuePositions (const std::string& xml)
{
    std::vector<std::string> positions;
    // Captures the pos attribute of each value element whose next attribute is name, which skips
    // values without a name.
    const std::regex cue (R"re(<value id="\d+" pos="([^"]*)" name=)re");
    for (std::sregex_iterator it (xml.begin(), xml.end(), cue), end; it != end; ++it)
        positions.push_back ((*it)[1].str());
    return positions;
}

TEST (AnalyzeCli, AnalysingATrackAgainKeepsItsHotCues)
{
    TempFolder data ("platterama-analyze");
    const auto wav = data.path() + "/groove.wav";
    ASSERT_TRUE (writeGrooveWav (wav, 120.0, 0.1, 8.0));

    // Play the track and set hot cues 1 and 2 on the way; the deck writes them at the end.
    const auto played = runCli ("render --track '" + wav + "' --seconds 1 --out '" + data.path() + "/out.wav'"
                                    " --set PLAY_PAUSE_A=1 --at 0.3 HOT_CUE_1_A=1 --at 0.6 HOT_CUE_2_A=1",
                                data.path());
    ASSERT_EQ (played.exitCode, 0) << played.output;
    const auto before = onlyAnalysisFile (data.path());
    const auto cuesBefore = cuePositions (before);
    // The first two positions must be positive and rising, as hot cue 1 was set at 0.3 s and hot
    // cue 2 at 0.6 s.
    ASSERT_EQ (cuesBefore.size(), 16u) << before;
    ASSERT_GT (std::stod (cuesBefore[0]), 0.0) << before;
    ASSERT_GT (std::stod (cuesBefore[1]), std::stod (cuesBefore[0])) << before;

    const auto run = analyze ("'" + wav + "'", data.path());
    ASSERT_EQ (run.exitCode, 0) << run.output;

    const auto after = onlyAnalysisFile (data.path());
    ASSERT_FALSE (after.empty()) << "one file, nothing kept aside";
    // Positions are compared as text, so re-analysis must write each one exactly as it was.
    EXPECT_EQ (cuePositions (after), cuesBefore) << after;
    EXPECT_NE (after.find ("<beatgrid>"), std::string::npos) << after;
}

TEST (AnalyzeCli, FilesWithoutResultAndBadArguments)
{
    TempFolder data ("platterama-analyze");
    const auto missing = analyze ("'" + data.path() + "/missing.wav'", data.path());
    // Exit code 1 means a file gave no result; 2 is for bad usage: no files, an unknown option, or
    // a -j value that is missing, zero, not a number or negative ("-j-3").
    EXPECT_EQ (missing.exitCode, 1);
    EXPECT_NE (missing.output.find ("missing.wav: no result"), std::string::npos) << missing.output;
    EXPECT_EQ (analyze ("", data.path()).exitCode, 2);
    EXPECT_EQ (analyze ("--frobnicate x.wav", data.path()).exitCode, 2);
    for (const char* workers : { "-j 0", "-j x", "-j", "-j-3" })
        EXPECT_EQ (analyze (std::string ("x.wav ") + workers, data.path()).exitCode, 2) << workers;
}

} // namespace
} // namespace pt::test
