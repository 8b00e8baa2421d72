// `platterama automix`: a five-song playlist of click tracks rendered offline, judged by
// the same measures as the deck's own automix: beats together in DJ-style transitions,
// nothing over full scale, no gap at a cut, and a cue sheet giving each song's start.

#include "tests/cli/CliRun.h"
#include "tests/support/AutomixTracks.h"
#include "tests/support/TempFolder.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

namespace pt::test
{
namespace
{

constexpr double kRate = 44100.0;

struct AutomixRig
{
    TempFolder data { "platterama-automix-cli" };
    std::string libraryDir = data / "library";

    Run run (const std::string& arguments) const
    {
        return runCommand ("PLATTERAMA_DATA_DIR='" + data.path() + "' PLATTERAMA_LIBRARY_DIR='" + libraryDir + "' '"
                           PT_CLI_PATH "' " + arguments + " 2>&1");
    }

    /** Song ids by title, from `library list`. */
    int idOf (const std::string& listing, const std::string& title) const
    {
        std::smatch m;
        const std::regex row ("(^|\\n)(\\d+)\\t" + title + "\\t");
        return std::regex_search (listing, m, row) ? std::stoi (m[2]) : -1;
    }
};

/** Cue sheet start times in seconds. */
std::vector<double> cueTimes (const std::string& path)
{
    std::ifstream in (path);
    std::vector<double> times;
    std::string line;
    const std::regex index ("INDEX 01 (\\d+):(\\d+):(\\d+)");
    std::smatch m;
    while (std::getline (in, line))
        if (std::regex_search (line, m, index))
            times.push_back (std::stoi (m[1]) * 60.0 + std::stoi (m[2]) + std::stoi (m[3]) / 75.0);
    return times;
}

const ClickSong kSlow { 120.0, 800.0, 55.0, 12 };
const ClickSong kFast { 126.0, 2400.0, 82.0, 12 };

TEST (AutomixCli, RendersAFiveSongPlaylistWithItsCueSheet)
{
    AutomixRig s;
    const auto music = s.data / "music";
    std::filesystem::create_directories (music);
    const char* names[] = { "one", "two", "three", "four", "five" };
    for (int i = 0; i < 5; ++i)
        ASSERT_TRUE ((i % 2 == 0 ? kSlow : kFast).write (music + "/" + names[i] + ".wav"));
    // A song that cannot be loaded stands in the list too, and is skipped.
    std::ofstream (music + "/broken.wav") << "RIFF but nothing else";

    auto r = s.run ("library import '" + music + "'");
    ASSERT_EQ (r.exitCode, 0) << r.output;
    r = s.run ("library list");
    std::string ids;
    for (int i = 0; i < 5; ++i)
    {
        const int id = s.idOf (r.output, names[i]);
        ASSERT_GE (id, 0) << names[i] << " in\n" << r.output;
        ids += " " + std::to_string (id);
        if (i == 1)
        {
            const int broken = s.idOf (r.output, "broken");
            if (broken >= 0)
                ids += " " + std::to_string (broken);
        }
    }
    ASSERT_EQ (s.run ("library playlist create 'Friday Set'").exitCode, 0);
    ASSERT_EQ (s.run ("library playlist add 'Friday Set'" + ids).exitCode, 0);

    // DJ-style, with a bass swap.
    const auto mix = s.data / "mix.wav";
    r = s.run ("automix --list 'Friday Set' --out '" + mix + "' --crossfade 8 --dj-style 1 --bass-swap 1");
    ASSERT_EQ (r.exitCode, 0) << r.output;
    EXPECT_NE (r.output.find ("5 songs"), std::string::npos) << r.output;
    const auto out = readWavLeft (mix);
    const auto starts = cueTimes (s.data / "mix.cue");
    ASSERT_EQ (starts.size(), 5u) << r.output;
    for (size_t i = 1; i < starts.size(); ++i)
        EXPECT_GT (starts[i], starts[i - 1] + 10.0);
    // The five songs' music less 8 s for each of four overlaps; a transition may start
    // up to a bar (2 s) early to land on the bar and phrase.
    const double musicSeconds = (3 * kSlow.musicFrames() + 2 * kFast.musicFrames()) / kRate;
    EXPECT_GT (out.size() / kRate, musicSeconds - 4 * (8.0 + 2.0) - 0.5);
    EXPECT_LT (out.size() / kRate, musicSeconds - 4 * 8.0 + 0.5);

    float peak = 0.0f;
    for (float v : out)
        peak = std::max (peak, std::abs (v));
    EXPECT_LE (peak, 1.0f);

    // In every transition the two songs' beats fall together while both are clearly heard.
    for (size_t t = 1; t < starts.size(); ++t)
    {
        SCOPED_TRACE (testing::Message() << "transition into song " << t + 1 << " at " << starts[t] << " s");
        const int from = int ((starts[t] - 0.5) * kRate), to = int ((starts[t] + 9.0) * kRate);
        const auto slow = clicksOf (out, kSlow.clickHz, kRate, from, to);
        const auto fast = clicksOf (out, kFast.clickHz, kRate, from, to);
        double loudSlow = 0.0, loudFast = 0.0;
        for (const auto& k : slow) loudSlow = std::max (loudSlow, k.peak);
        for (const auto& k : fast) loudFast = std::max (loudFast, k.peak);
        int together = 0;
        for (const auto& f : fast)
        {
            if (f.peak < loudFast / 3.0)
                continue;
            for (const auto& k : slow)
                if (k.peak >= loudSlow / 3.0 && std::abs (k.onset - f.onset) < 0.1 * kRate)
                {
                    // 3 ms here: these 12-bar songs' analysed grids carry a little more
                    // jitter than the engine test's, where 2 ms holds.
                    EXPECT_LT (std::abs (k.onset - f.onset), 0.003 * kRate) << "beat at " << f.onset / kRate << " s";
                    ++together;
                }
        }
        EXPECT_GE (together, 4);
    }

    // A cut: crossfade 0, no beat matching: no gap anywhere in the mix.
    const auto cutMix = s.data / "cut.wav";
    r = s.run ("automix --list 'Friday Set' --out '" + cutMix + "' --crossfade 0 --dj-style 0");
    ASSERT_EQ (r.exitCode, 0) << r.output;
    const auto cut = readWavLeft (cutMix);
    ASSERT_GT (cut.size(), size_t (4 * 20 * kRate));
    EXPECT_LE (longestSilence (cut, int (0.2 * kRate), int (cut.size()) - int (0.2 * kRate), kRate), int (0.02 * kRate));
    EXPECT_EQ (cueTimes (s.data / "cut.cue").size(), 5u);
}

TEST (AutomixCli, RefusesAnEmptyOrUnknownList)
{
    AutomixRig s;
    auto r = s.run ("automix --list automix --out '" + (s.data / "x.wav") + "'");
    EXPECT_EQ (r.exitCode, 1);
    EXPECT_NE (r.output.find ("the list is empty"), std::string::npos) << r.output;
    r = s.run ("automix --list 'No Such List' --out '" + (s.data / "x.wav") + "'");
    EXPECT_EQ (r.exitCode, 1);
    EXPECT_NE (r.output.find ("no playlist named"), std::string::npos) << r.output;
    r = s.run ("automix --list automix");
    EXPECT_EQ (r.exitCode, 2);
    r = s.run ("automix --list automix --out x.wav --crossfade 101");
    EXPECT_EQ (r.exitCode, 2);
}

} // namespace
} // namespace pt::test
