/*
 * Tests ReplayGainAnalyser in three ways: which sample rates it accepts, that its gain follows
 * signal level, and that its track gain matches what the flac encoder writes as
 * REPLAYGAIN_TRACK_GAIN for the same WAV. Samples reach the analyser through ourGainDb, which
 * feeds it stereo blocks of 1024 frames. The reference side shells out to flac and metaflac, and
 * that test is skipped when either command is missing. readWav16Stereo gives the comparison the
 * exact 16-bit samples the encoder reads.
 */
#include "analysis/ReplayGainAnalyser.h"
#include "tests/support/AudioFixtures.h"
#include "tests/support/TempFolder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace pt
{
namespace
{

// Asks the shell whether the command exists; std::system returns 0 only when command -v succeeds.
bool haveCommand (const char* name)
{
    return std::system ((std::string ("command -v ") + name + " >/dev/null 2>&1").c_str()) == 0;
}

/** The track gain the reference encoder computes for a WAV file, in dB; NaN on failure. */
double referenceGainDb (const std::string& wav, const std::string& scratch)
{
    // Encodes into a fixed file in scratch, overwriting any earlier one with -f and adding
    // ReplayGain tags. Any failed step returns NaN.
    const auto flacPath = scratch + "/reference.flac";
    const auto command = "flac -s -f --replay-gain -o '" + flacPath + "' '" + wav + "' 2>/dev/null";
    if (std::system (command.c_str()) != 0)
        return std::nan ("");
    // metaflac prints the tag as NAME=value, and only the first line of its output is read.
    FILE* pipe = popen (("metaflac --show-tag=REPLAYGAIN_TRACK_GAIN '" + flacPath + "'").c_str(), "r");
    if (pipe == nullptr)
        return std::nan ("");
    std::array<char, 256> line {};
    const bool read = std::fgets (line.data(), int (line.size()), pipe) != nullptr;
    pclose (pipe);
    std::filesystem::remove (flacPath);
    if (! read)
        return std::nan ("");
    const std::string text (line.data());
    const auto eq = text.find ('=');
    // atof parses the number after '=' and stops at any unit text that follows it.
    return eq == std::string::npos ? std::nan ("") : std::atof (text.c_str() + eq + 1);
}

/** Our gain of 16-bit interleaved stereo samples, fed in 1024-frame blocks as the batch
    worker does. */
double ourGainDb (const std::vector<std::int16_t>& interleaved, int rate)
{
    ReplayGainAnalyser gain;
    EXPECT_TRUE (gain.prepare (rate));
    // The buffers are reused for every block. Only the first n entries are passed, so stale values
    // past a short last block are never read.
    std::vector<float> l (1024), r (1024);
    const size_t frames = interleaved.size() / 2;
    for (size_t start = 0; start < frames; start += 1024)
    {
        // The last block may be short, e.g. 220500 frames give 215 full blocks and one block of
        // 340 frames.
        const int n = int (std::min<size_t> (1024, frames - start));
        for (int i = 0; i < n; ++i)
        {
            // Samples are converted to float at 16-bit scale, not divided down to ±1.
            l[size_t (i)] = interleaved[2 * (start + size_t (i))];
            r[size_t (i)] = interleaved[2 * (start + size_t (i)) + 1];
        }
        gain.process (l.data(), r.data(), n);
    }
    return gain.titleGainDb();
}

std::vector<std::int16_t> readWav16Stereo (const std::string& path, int& rate)
{
    std::ifstream in (path, std::ios::binary);
    std::vector<char> bytes ((std::istreambuf_iterator<char> (in)), std::istreambuf_iterator<char>());
    std::vector<std::int16_t> out;
    // Skips the 12-byte RIFF header, then walks chunks made of an id, a 4-byte size and a payload.
    size_t at = 12;
    int channels = 0;
    while (at + 8 <= bytes.size())
    {
        const std::string id (bytes.data() + at, 4);
        std::uint32_t size;
        std::memcpy (&size, bytes.data() + at + 4, 4);
        if (id == "fmt ")
        {
            std::uint16_t ch;
            std::uint32_t sr;
            // In the fmt chunk, the channel count sits 2 bytes into the payload and the sample
            // rate 4 bytes in, i.e. 10 and 12 bytes from the chunk start.
            std::memcpy (&ch, bytes.data() + at + 10, 2);
            std::memcpy (&sr, bytes.data() + at + 12, 4);
            channels = ch;
            rate = int (sr);
        }
        else if (id == "data" && channels == 2)
        {
            // A data chunk is returned only once a stereo fmt chunk has been seen. size counts
            // bytes, so size / 2 gives the number of 16-bit samples.
            out.resize (size / 2);
            std::memcpy (out.data(), bytes.data() + at + 8, out.size() * 2);
            return out;
        }
        // A chunk with an odd size is followed by a pad byte.
        at += 8 + size + (size & 1);
    }
    // With no stereo data chunk the result is empty, and rate holds whatever fmt set, or else the
    // caller's value.
    return out;
}

TEST (ReplayGainAnalyser, StandardRatesOnly)
{
    for (int rate : { 8000, 11025, 12000, 16000, 22050, 24000, 32000, 44100, 48000 })
        EXPECT_TRUE (ReplayGainAnalyser::supportsRate (rate)) << rate;
    for (int rate : { 0, 88200, 96000, 37800 })
        EXPECT_FALSE (ReplayGainAnalyser::supportsRate (rate)) << rate;
    ReplayGainAnalyser gain;
    EXPECT_FALSE (gain.prepare (96000));
    EXPECT_TRUE (gain.prepare (44100));
    // With no samples fed, titleGainDb returns the kNotEnoughSamples marker instead of a gain.
    EXPECT_EQ (gain.titleGainDb(), ReplayGainAnalyser::kNotEnoughSamples);   // nothing fed
}

TEST (ReplayGainAnalyser, LouderByTenDecibelsGainsTenLess)
{
    // A 1 kHz sine (flat in the loudness filter's mid-band) at two levels 10 dB apart.
    auto gainOfSine = [] (double amplitude)
    {
        std::vector<std::int16_t> s;
        for (int i = 0; i < 44100 * 5; ++i)
        {
            const auto v = std::int16_t (std::lround (amplitude * 32767.0 * std::sin (2.0 * M_PI * 1000.0 * i / 44100.0)));
            s.push_back (v);
            s.push_back (v);
        }
        return ourGainDb (s, 44100);
    };
    // An amplitude ratio of 10^0.5 ≈ 3.162 is 10 dB, so the louder sine's gain must be 10 dB
    // lower, within 0.05 dB.
    EXPECT_NEAR (gainOfSine (0.1) - gainOfSine (0.1 * std::pow (10.0, 0.5)), 10.0, 0.05);
}

TEST (ReplayGainAnalyser, AgreesWithTheReferenceEncoder)
{
    if (! haveCommand ("flac") || ! haveCommand ("metaflac"))
        GTEST_SKIP() << "flac and metaflac are needed for the reference";

    test::TempFolder folder ("pt-replaygain");
    struct Case { int rate; double peak; std::uint32_t seed; bool clicks; };
    // Each case is twenty seconds long; the cases cover four rates and peaks from 0.05 to 0.9,
    // some with clicks, and each must agree with flac within 0.1 dB.
    const Case cases[] = { { 44100, 0.8, 1, false }, { 48000, 0.3, 2, true }, { 44100, 0.05, 3, true },
                           { 32000, 0.9, 4, false }, { 22050, 0.5, 5, true } };
    for (const auto& c : cases)
    {
        const auto path = folder.path() + "/signal-" + std::to_string (c.rate) + ".wav";
        test::TestSignalOptions options;
        options.peak = c.peak;
        options.seed = c.seed;
        options.clicks = c.clicks;
        ASSERT_FALSE (test::writeTestWav (path, std::int64_t (c.rate) * 20, 2, c.rate, test::WavSampleType::int16, options).empty());
        int rate = 0;
        const auto samples = readWav16Stereo (path, rate);
        ASSERT_EQ (rate, c.rate);
        const double reference = referenceGainDb (path, folder.path());
        ASSERT_FALSE (std::isnan (reference));
        EXPECT_NEAR (ourGainDb (samples, rate), reference, 0.1) << c.rate << " Hz, peak " << c.peak;
    }

    // Real music when the development corpus has been rendered.
    const char* env = std::getenv ("DEV_CORPUS_DIR");
    // Corpus files that are missing are skipped, so the test still passes with generated signals
    // only.
    const std::string corpus = env != nullptr ? env : "/tmp/dev-corpus-audio";
    int checked = 0;
    for (const char* name : { "lmms-impulslogik-zen.wav", "midi-simutrans-busy-day.wav", "mma-ballad-76.wav" })
    {
        const auto path = corpus + "/" + name;
        if (! std::filesystem::exists (path))
            continue;
        int rate = 0;
        const auto samples = readWav16Stereo (path, rate);
        EXPECT_NEAR (ourGainDb (samples, rate), referenceGainDb (path, folder.path()), 0.1) << name;
        ++checked;
    }
    if (checked == 0)
        std::printf ("(development corpus not rendered: generated signals only)\n");
}

} // namespace
} // namespace pt
