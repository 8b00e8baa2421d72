#pragma once
// A deterministic dance groove for beat-tracking tests and benchmarks: kick drum on beats
// one and three, snare on two and four, closed hi-hat on every eighth, a bass note on
// each bar start and a chord that changes with every bar (a four-chord loop), so that
// tempo, beats and bar starts are all known. Events sit on given beat times, so tempo
// changes are just beat times further apart.

#include <cmath>
#include <cstdint>
#include <vector>

namespace pt::test
{

struct Groove
{
    std::vector<float> left, right;   // non-interleaved, -1..1
    std::vector<double> beatTimes;    // seconds
    int firstDownbeat = 0;            // index of the first bar start in beatTimes
};

/** Beat times of a steady tempo from `start` seconds to `seconds`. */
inline std::vector<double> steadyBeats (double bpm, double start, double seconds)
{
    std::vector<double> t;
    for (double x = start; x < seconds; x += 60.0 / bpm)
        t.push_back (x);
    return t;
}

/** Renders the groove on `beatTimes`; beat `firstDownbeat` (and every fourth after and
    before it) starts a bar. `seconds` is the length of the audio. */
inline Groove makeGroove (double sampleRate, double seconds, const std::vector<double>& beatTimes,
                          int firstDownbeat = 0, std::uint32_t seed = 7)
{
    Groove g;
    const auto frames = std::size_t (seconds * sampleRate);
    g.left.assign (frames, 0.0f);
    g.right.assign (frames, 0.0f);
    g.beatTimes = beatTimes;
    g.firstDownbeat = firstDownbeat;

    std::uint32_t state = seed;
    auto noise = [&state]
    {
        state = state * 1664525u + 1013904223u;
        return float (int32_t (state)) / 2147483648.0f;
    };
    auto add = [&] (double at, double length, auto&& voice)
    {
        const auto start = std::int64_t (at * sampleRate);
        const auto n = std::int64_t (length * sampleRate);
        for (std::int64_t i = 0; i < n; ++i)
        {
            const auto k = start + i;
            if (k < 0 || k >= std::int64_t (frames))
                continue;
            const double t = double (i) / sampleRate;
            const float v = voice (t);
            g.left[std::size_t (k)] += v;
            g.right[std::size_t (k)] += v;
        }
    };

    // Roots and chords of a four-bar loop: C, A minor, F, G (MIDI note numbers).
    const int roots[4] = { 36, 33, 29, 31 };
    const int chords[4][3] = { { 60, 64, 67 }, { 57, 60, 64 }, { 53, 57, 60 }, { 55, 59, 62 } };
    auto hz = [] (int note) { return 440.0 * std::pow (2.0, (note - 69) / 12.0); };

    for (std::size_t b = 0; b < beatTimes.size(); ++b)
    {
        const double at = beatTimes[b];
        const double next = b + 1 < beatTimes.size() ? beatTimes[b + 1] : at + (b > 0 ? at - beatTimes[b - 1] : 0.5);
        const double beat = next - at;
        const int inBar = ((int (b) - firstDownbeat) % 4 + 4) % 4;
        const int bar = int ((int (b) - firstDownbeat - inBar) / 4);
        const int chord = ((bar % 4) + 4) % 4;

        if (inBar == 0 || inBar == 2)
            add (at, 0.25, [] (double t) { return float (0.6 * std::exp (-t * 18.0) * std::sin (2.0 * M_PI * (50.0 * t + 60.0 * (1.0 - std::exp (-t * 30.0)) / 30.0))); });
        if (inBar == 1 || inBar == 3)
            add (at, 0.15, [&noise] (double t) { return float (0.35 * std::exp (-t * 28.0)) * noise(); });
        for (int half = 0; half < 2; ++half)
            add (at + half * beat * 0.5, 0.03, [&noise] (double t)
            {
                static float last = 0.0f;   // a crude high-pass: the difference of noise
                const float n = noise();
                const float v = n - last;
                last = n;
                return float (0.08 * std::exp (-t * 120.0)) * v;
            });
        if (inBar == 0)
        {
            const double bassHz = hz (roots[chord]);
            add (at, 4.0 * beat, [bassHz, beat] (double t)
                 { return float (0.25 * std::exp (-t / (2.0 * beat)) * std::sin (2.0 * M_PI * bassHz * t)); });
            const double f0 = hz (chords[chord][0]), f1 = hz (chords[chord][1]), f2 = hz (chords[chord][2]);
            add (at, 4.0 * beat, [f0, f1, f2] (double t)
            {
                const double attack = std::min (1.0, t * 20.0);
                return float (0.05 * attack * (std::sin (2.0 * M_PI * f0 * t) + std::sin (2.0 * M_PI * f1 * t)
                                               + std::sin (2.0 * M_PI * f2 * t)));
            });
        }
    }
    return g;
}

} // namespace pt::test
