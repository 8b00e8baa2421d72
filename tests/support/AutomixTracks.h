#pragma once
// Songs for automix tests, and the measures a mix is judged by.
//
// A song is a click track of known tempo: a click of its own pitch on every beat, the bar's
// first click louder, over a steady bass tone of its own pitch, with a little silence
// before and after the music. Two songs of different click and bass pitches can be told
// apart in a mix by band-passing, so the beats of each can be found while both are heard.

#include "tests/support/AudioFixtures.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cmath>
#include <string>
#include <vector>

namespace pt::test
{

struct ClickSong
{
    double bpm = 120.0;
    double clickHz = 1000.0;
    double bassHz = 55.0;
    int bars = 16;
    double leadSeconds = 0.3;    // silence before the music
    double tailSeconds = 2.0;    // silence after it
    int rate = 44100;

    double beatFrames() const { return 60.0 * rate / bpm; }
    int musicFrames() const { return int (std::lround (bars * 4 * beatFrames())); }
    int leadFrames() const { return int (std::lround (leadSeconds * rate)); }
    int totalFrames() const { return leadFrames() + musicFrames() + int (std::lround (tailSeconds * rate)); }

    /** Mono samples of the song. */
    std::vector<float> render() const
    {
        std::vector<float> x (size_t (totalFrames()), 0.0f);
        const int lead = leadFrames(), music = musicFrames();
        for (int i = 0; i < music; ++i)
        {
            // The bass fades in and out over 5 ms so the song has no click of its own at its ends.
            const double edge = std::min ({ 1.0, i / (0.005 * rate), (music - i) / (0.005 * rate) });
            x[size_t (lead + i)] = float (0.2 * edge * std::sin (2.0 * M_PI * bassHz * i / rate));
        }
        const int clickLength = int (0.04 * rate);
        for (int beat = 0; beat < bars * 4; ++beat)
        {
            const int at = lead + int (std::lround (beat * beatFrames()));
            const double level = beat % 4 == 0 ? 0.6 : 0.3;
            for (int k = 0; k < clickLength && at + k < lead + music; ++k)
                x[size_t (at + k)] += float (level * std::exp (-k / (0.008 * rate)) * std::sin (2.0 * M_PI * clickHz * k / rate));
        }
        return x;
    }

    bool write (const std::string& path) const
    {
        const auto mono = render();
        std::vector<float> stereo;
        stereo.reserve (mono.size() * 2);
        for (float v : mono)
        {
            stereo.push_back (v);
            stereo.push_back (v);
        }
        return writeWav (path, stereo, 2, rate, WavSampleType::int16);
    }
};

/** A band-pass (constant group delay across pitches: Q grows with the centre frequency). */
inline std::vector<float> bandPass (const std::vector<float>& x, double hz, double rate)
{
    const double q = 8.0 * hz / 1000.0;
    const double w = 2.0 * M_PI * hz / rate, alpha = std::sin (w) / (2.0 * q), a0 = 1.0 + alpha;
    const double b0 = alpha / a0, b2 = -alpha / a0, a1 = -2.0 * std::cos (w) / a0, a2 = (1.0 - alpha) / a0;
    std::vector<float> y (x.size());
    double x1 = 0, x2 = 0, y1 = 0, y2 = 0;
    for (size_t i = 0; i < x.size(); ++i)
    {
        const double v = b0 * x[i] + b2 * x2 - a1 * y1 - a2 * y2;
        x2 = x1; x1 = x[i]; y2 = y1; y1 = v;
        y[i] = float (v);
    }
    return y;
}

struct Click
{
    double frame = 0.0;   // energy centre
    double peak = 0.0;
    double onset = 0.0;   // where the band first reaches half the click's peak: the attack
};

/** Clicks of one pitch in [from, to): energy centres of bursts above `floor` x the
    loudest burst of that band in the stretch. */
inline std::vector<Click> clicksOf (const std::vector<float>& mix, double hz, double rate, int from, int to,
                                    double floor = 0.2)
{
    const auto band = bandPass (mix, hz, rate);
    from = std::max (0, from);
    to = std::min (int (band.size()), to);
    double loudest = 0.0;
    for (int i = from; i < to; ++i)
        loudest = std::max (loudest, double (std::abs (band[size_t (i)])));
    std::vector<Click> found;
    const int window = int (0.04 * rate);
    for (int i = from; i < to;)
    {
        if (std::abs (band[size_t (i)]) > loudest * floor)
        {
            double weighted = 0.0, total = 0.0, peak = 0.0;
            for (int j = i; j < std::min (to, i + window); ++j)
            {
                const double e = double (band[size_t (j)]) * band[size_t (j)];
                weighted += e * j;
                total += e;
                peak = std::max (peak, double (std::abs (band[size_t (j)])));
            }
            int onset = i;
            while (onset < to && std::abs (band[size_t (onset)]) < 0.5 * peak)
                ++onset;
            found.push_back ({ weighted / total, peak, double (onset) });
            i += int (0.15 * rate);
        }
        else
            ++i;
    }
    return found;
}

/** RMS level in dB of [from, to). */
inline double rmsDb (const std::vector<float>& x, int from, int to)
{
    double sum = 0.0;
    for (int i = from; i < to; ++i)
        sum += double (x[size_t (i)]) * x[size_t (i)];
    return 10.0 * std::log10 (std::max (1e-20, sum / std::max (1, to - from)));
}

/** The longest run of near silence (5 ms windows below -60 dBFS) in [from, to), in frames. */
inline int longestSilence (const std::vector<float>& x, int from, int to, double rate)
{
    const int w = int (0.005 * rate);
    int longest = 0, run = 0;
    for (int i = from; i + w <= to; i += w)
    {
        if (rmsDb (x, i, i + w) < -60.0)
            longest = std::max (longest, run += w);
        else
            run = 0;
    }
    return longest;
}

/** Level in dB of one pitch over [from, to) (a single-bin DFT, Hann-windowed so that a
    neighbouring tone does not leak in). */
inline double toneDb (const std::vector<float>& x, double hz, double rate, int from, int to)
{
    double re = 0.0, im = 0.0, weights = 0.0;
    for (int i = from; i < to; ++i)
    {
        const double w = 0.5 - 0.5 * std::cos (2.0 * M_PI * (i - from) / std::max (1, to - from - 1));
        re += w * x[size_t (i)] * std::cos (2.0 * M_PI * hz * i / rate);
        im += w * x[size_t (i)] * std::sin (2.0 * M_PI * hz * i / rate);
        weights += w;
    }
    const double amplitude = 2.0 * std::sqrt (re * re + im * im) / std::max (1e-9, weights);
    return 20.0 * std::log10 (std::max (1e-12, amplitude));
}

} // namespace pt::test

namespace pt::test
{

/** The left channel of a 16- or 24-bit PCM WAV file, as floats (empty when unreadable). */
inline std::vector<float> readWavLeft (const std::string& path)
{
    std::vector<float> left;
    FILE* f = std::fopen (path.c_str(), "rb");
    if (f == nullptr)
        return left;
    std::vector<unsigned char> wav;
    unsigned char chunk[65536];
    for (size_t got; (got = std::fread (chunk, 1, sizeof chunk, f)) > 0;)
        wav.insert (wav.end(), chunk, chunk + got);
    std::fclose (f);
    auto u32 = [&] (size_t at) { return std::uint32_t (wav[at] | wav[at + 1] << 8 | wav[at + 2] << 16 | std::uint32_t (wav[at + 3]) << 24); };
    int channels = 0, bits = 0;
    for (size_t pos = 12; pos + 8 <= wav.size();)
    {
        const std::uint32_t size = u32 (pos + 4);
        if (std::equal (wav.begin() + long (pos), wav.begin() + long (pos) + 4, "fmt "))
        {
            channels = wav[pos + 10] | wav[pos + 11] << 8;
            bits = wav[pos + 22] | wav[pos + 23] << 8;
        }
        else if (std::equal (wav.begin() + long (pos), wav.begin() + long (pos) + 4, "data") && channels > 0 && (bits == 16 || bits == 24))
        {
            const size_t bytes = size_t (bits / 8), frame = bytes * size_t (channels);
            const size_t end = std::min (wav.size(), pos + 8 + size);
            for (size_t at = pos + 8; at + frame <= end; at += frame)
            {
                std::int32_t v = bytes == 2 ? std::int32_t (std::int16_t (wav[at] | wav[at + 1] << 8)) << 16
                                            : std::int32_t (std::uint32_t (wav[at]) << 8 | std::uint32_t (wav[at + 1]) << 16 | std::uint32_t (wav[at + 2]) << 24);
                left.push_back (float (v / 2147483648.0));
            }
            break;
        }
        pos += 8 + size + (size & 1);
    }
    return left;
}

} // namespace pt::test
