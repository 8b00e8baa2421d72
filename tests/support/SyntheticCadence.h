#pragma once
// A short piece with a known key for key-detection tests: a cadence through the key's
// chords over a steady kick, optionally detuned (see `cadence`).

#include "common/MusicalKey.h"

#include <cmath>
#include <random>
#include <vector>

namespace pt::test
{

struct Chord
{
    int root;                // semitones above the tonic
    std::vector<int> tones;  // semitones above the root; none: drums alone
};

// `loop` played `repeats` times, then `ending` once, in the key on `tonic` (0 = C): each
// chord 1.2 s of harmonic-rich tones with a bass root, over a kick and hi-hat on every beat
// at 100 BPM, everything detuned by `cents`.
inline std::vector<float> progression (int tonic, const std::vector<Chord>& loop, double cents, int repeats,
                                       const std::vector<Chord>& ending = {}, int kRate = 44100);

// A cadence in `key` (major: I IV V7 vi ii V I; minor: i iv V i VI iv V i), each chord 1.2 s
// of harmonic-rich tones with a bass root, over a kick and hi-hat on every beat at 100 BPM,
// everything detuned by `cents`. What decides the key here is the music, not a lucky
// single chord: every triad of the key is heard.
inline std::vector<float> cadence (int key, double cents, int repeats, int kRate = 44100)
{
    const bool minor = musicalkey::isMinor (key);
    const std::vector<Chord> major { { 0, { 0, 4, 7 } }, { 5, { 0, 4, 7 } }, { 7, { 0, 4, 7, 10 } }, { 9, { 0, 3, 7 } },
                                     { 2, { 0, 3, 7 } }, { 7, { 0, 4, 7 } }, { 0, { 0, 4, 7 } } };
    const std::vector<Chord> minorChords { { 0, { 0, 3, 7 } }, { 5, { 0, 3, 7 } }, { 7, { 0, 4, 7 } }, { 0, { 0, 3, 7 } },
                                           { 8, { 0, 4, 7 } }, { 5, { 0, 3, 7 } }, { 7, { 0, 4, 7, 10 } }, { 0, { 0, 3, 7 } } };
    return progression (musicalkey::tonic (key), minor ? minorChords : major, cents, repeats, {}, kRate);
}

inline std::vector<float> progression (int tonic, const std::vector<Chord>& loop, double cents, int repeats,
                                       const std::vector<Chord>& ending, int kRate)
{
    std::vector<Chord> chords;
    for (int r = 0; r < repeats; ++r)
        chords.insert (chords.end(), loop.begin(), loop.end());
    chords.insert (chords.end(), ending.begin(), ending.end());
    const double tuning = std::pow (2.0, cents / 1200.0);
    const int chordFrames = int (1.2 * kRate);
    std::vector<float> out (size_t (chordFrames) * chords.size(), 0.0f);
    std::mt19937 noise (unsigned (tonic * 100 + int (cents) + 100));
    std::uniform_real_distribution<float> white (-1.0f, 1.0f);
    const int beatFrames = kRate * 60 / 100;

    // A sine table: millions of tones are summed here, and std::sin would make this slow.
    static const std::vector<float> sine = []
    {
        std::vector<float> table (4096);
        for (size_t i = 0; i < table.size(); ++i)
            table[i] = float (std::sin (2.0 * M_PI * double (i) / double (table.size())));
        return table;
    }();
    auto sineAt = [] (double cycles) { return sine[size_t ((cycles - std::floor (cycles)) * 4096.0) & 4095]; };

    auto hz = [&] (int midi) { return 440.0 * tuning * std::pow (2.0, (midi - 69) / 12.0); };
    for (size_t c = 0; c < chords.size(); ++c)
    {
        const auto& chord = chords[c];
        const int rootMidi = 48 + (tonic + chord.root) % 12;   // C3..B3
        std::vector<double> notes;
        for (int t : chord.tones)
            notes.push_back (hz (rootMidi + 12 + t));
        if (! chord.tones.empty())
            notes.push_back (hz (rootMidi - 12));   // bass
        const size_t start = c * size_t (chordFrames);
        for (int i = 0; i < chordFrames; ++i)
        {
            const double t = double (i) / kRate;
            const double envelope = std::exp (-1.5 * t);
            double v = 0.0;
            for (size_t n = 0; n < notes.size(); ++n)
                for (int h = 1; h <= 6; ++h)
                    if (notes[n] * h < 8000.0)
                        v += sineAt (notes[n] * h * t) / (h * (n + 1 == notes.size() ? 0.6 : 1.0));
            out[start + size_t (i)] += float (0.04 * envelope * v);
        }
    }
    for (size_t b = 0; b * size_t (beatFrames) < out.size(); ++b)
        for (int i = 0; i < 4000 && b * size_t (beatFrames) + size_t (i) < out.size(); ++i)
        {
            const double t = double (i) / kRate;
            out[b * size_t (beatFrames) + size_t (i)] += float (0.5 * std::exp (-t * 30.0) * std::sin (2.0 * M_PI * 55.0 * t)
                                                               + 0.05 * std::exp (-t * 200.0) * white (noise));
        }
    return out;
}

} // namespace pt::test
