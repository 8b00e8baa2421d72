// The control CD written by `platterama timecode-cd` and played back into a render's
// input with `render --input`, as a DJ's CD player would give it: pitched, and through an
// MP3 encoder and decoder. The deck plays a 441 Hz tone; with key lock off under timecode
// control its pitch is the deck's speed.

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
#include <vector>

namespace pt::test
{
namespace
{

/** The left channel of a PCM WAV (16 or 24 bits), as floats. */
std::vector<float> readLeft (const std::string& path, int* sampleRate = nullptr)
{
    std::ifstream in (path, std::ios::binary);
    const std::vector<unsigned char> wav { std::istreambuf_iterator<char> (in), std::istreambuf_iterator<char>() };
    std::vector<float> left;
    if (wav.size() < 12 || std::memcmp (wav.data(), "RIFF", 4) != 0)
        return left;
    int channels = 0, bits = 0;
    for (size_t pos = 12; pos + 8 <= wav.size();)
    {
        std::uint32_t size = 0;
        std::memcpy (&size, wav.data() + pos + 4, 4);
        if (std::memcmp (wav.data() + pos, "fmt ", 4) == 0)
        {
            std::uint16_t ch = 0, b = 0;
            std::uint32_t rate = 0;
            std::memcpy (&ch, wav.data() + pos + 10, 2);
            std::memcpy (&rate, wav.data() + pos + 12, 4);
            std::memcpy (&b, wav.data() + pos + 22, 2);
            channels = ch;
            bits = b;
            if (sampleRate != nullptr)
                *sampleRate = int (rate);
        }
        else if (std::memcmp (wav.data() + pos, "data", 4) == 0 && channels > 0)
        {
            const size_t bytes = size_t (bits / 8), frame = bytes * size_t (channels);
            const size_t end = std::min (wav.size(), pos + 8 + size);
            for (size_t at = pos + 8; at + frame <= end; at += frame)
            {
                std::int32_t v = 0;
                if (bytes == 2)
                    v = std::int16_t (wav[at] | wav[at + 1] << 8);
                else
                    v = std::int32_t (std::uint32_t (wav[at]) << 8 | std::uint32_t (wav[at + 1]) << 16
                                      | std::uint32_t (wav[at + 2]) << 24) >> 8;
                left.push_back (float (v) / float (bytes == 2 ? 32768 : 8388608));
            }
            break;
        }
        pos += 8 + size + (size & 1);
    }
    return left;
}

/** Rising zero crossings per second of `x` between `from` and `to` seconds. */
double frequency (const std::vector<float>& x, double from, double to)
{
    int crossings = 0;
    for (size_t i = size_t (from * 44100); i < size_t (to * 44100) && i < x.size(); ++i)
        crossings += x[i - 1] < 0.0f && x[i] >= 0.0f ? 1 : 0;
    return crossings / (to - from);
}

class TimecodeCli : public testing::Test
{
protected:
    void SetUp() override
    {
        std::vector<float> tone (size_t (44100) * 60 * 2);
        for (size_t i = 0; i < tone.size() / 2; ++i)
            tone[2 * i] = tone[2 * i + 1] = float (0.5 * std::sin (2.0 * M_PI * 441.0 * double (i) / 44100.0));
        ASSERT_TRUE (writeWav (track, tone, 2, 44100, WavSampleType::int16));
    }

    /** Renders the tone track with the deck in `mode`, `input` on the plug-in's input. */
    std::vector<float> render (const std::string& input, const std::string& mode = "DVS_RELATIVE_MODE_A")
    {
        const auto out = data / "out.wav";
        const auto run = runCli ("render --track '" + track + "' --input '" + input + "' --seconds 8 --out '" + out
                                     + "' --set " + mode + "=1", data.path());
        EXPECT_EQ (run.exitCode, 0) << run.output;
        return readLeft (out);
    }

    TempFolder data { "platterama-timecode-cli" };
    const std::string track = data / "tone.wav";
};

TEST_F (TimecodeCli, WritesTheControlCdWithAProgressLine)
{
    const auto cd = data / "control_cd.wav";
    const auto run = runCli ("timecode-cd '" + cd + "' --seconds 20", data.path());
    ASSERT_EQ (run.exitCode, 0) << run.output;
    EXPECT_NE (run.output.find ("Generating: "), std::string::npos);
    EXPECT_NE (run.output.find (" Time -> "), std::string::npos);
    int rate = 0;
    const auto left = readLeft (cd, &rate);
    EXPECT_EQ (rate, 44100);
    EXPECT_EQ (left.size(), size_t (3063) * 288);   // 20 s, rounded up to whole frames

    EXPECT_NE (runCli ("timecode-cd", data.path()).exitCode, 0);
    EXPECT_NE (runCli ("timecode-cd '" + cd + "' --seconds -3", data.path()).exitCode, 0);
}

TEST_F (TimecodeCli, TheDeckFollowsAPitchedControlCdFedThroughTheInput)
{
    const auto cd = data / "cd.wav";
    ASSERT_EQ (runCli ("timecode-cd '" + cd + "' --seconds 12", data.path()).exitCode, 0);

    // Without timecode control the deck stays where it is: silence.
    const auto still = render (cd, "DVS_INTERNAL_MODE_A");
    EXPECT_EQ (frequency (still, 1.0, 8.0), 0.0);

    for (const double pitch : { 0.92, 1.08 })
    {
        SCOPED_TRACE (pitch);
        // The CD player's pitch: the same samples played faster or slower.
        const auto pitched = data / "pitched.wav";
        ASSERT_TRUE (convertWithFfmpeg (cd, pitched, { "-af", "asetrate=" + std::to_string (44100.0 * pitch) + ",aresample=44100",
                                                       "-c:a", "pcm_s16le" }));
        const auto out = render (pitched);
        EXPECT_NEAR (frequency (out, 1.0, 7.0), 441.0 * pitch, 441.0 * pitch * 0.002);
    }
}

TEST_F (TimecodeCli, AnMp3RoundTripOfTheControlCdStillDrivesTheDeck)
{
    if (! ffmpegAvailable())
        GTEST_SKIP() << "no ffmpeg";
    const auto cd = data / "cd.wav", mp3 = data / "cd.mp3", decoded = data / "decoded.wav";
    ASSERT_EQ (runCli ("timecode-cd '" + cd + "' --seconds 12", data.path()).exitCode, 0);
    ASSERT_TRUE (convertWithFfmpeg (cd, mp3, { "-c:a", "libmp3lame", "-b:a", "192k" }));
    ASSERT_TRUE (convertWithFfmpeg (mp3, decoded, { "-c:a", "pcm_s16le" }));
    for (const char* mode : { "DVS_RELATIVE_MODE_A", "DVS_ABSOLUTE_MODE_A" })
    {
        SCOPED_TRACE (mode);
        const auto out = render (decoded, mode);
        EXPECT_NEAR (frequency (out, 1.0, 7.0), 441.0, 441.0 * 0.002);
    }
}

} // namespace
} // namespace pt::test
