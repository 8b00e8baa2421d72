#include "vendor_dsp/TempoTrackerFeatures.h"
#include "vendor_dsp/TempoTrackerPhase.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <vector>

namespace pt
{
namespace
{

using vendor::TempoTrackerBeats;
using vendor::TempoTrackerPhase;

// Band levels at the four beats of a four-beat cycle of the grid and half a period after
// each, as the tracker's normalised envelopes show them.
struct Levels
{
    std::array<float, 4> grid, half;
};

std::vector<float> envelopeOf (const Levels& l, int period, int beats)
{
    std::vector<float> e (size_t ((beats + 1) * period), 0.0f);
    for (int i = 0; i < beats; ++i)
    {
        e[size_t (i * period)] = l.grid[size_t (i % 4)];
        e[size_t (i * period + period / 2)] = l.half[size_t (i % 4)];
    }
    return e;
}

struct DrumCase
{
    const char* name;
    Levels all, low, drums;
    bool shifts;
};

TEST (TempoTrackerPhase, OffbeatHoldingOnlyDrumsWithAKickIsTheBeat)
{
    // Levels taken from a rendered one-drop piece locked onto its chop: everything tonal on
    // the grid, on the beats only the kick and side-stick on the third beat, which carry
    // more in the percussive band than in the others.
    const Levels oneDropAll { { 6.3f, 5.9f, 4.5f, 6.2f }, { 0.0f, 3.6f, 0.0f, 0.0f } };
    const Levels oneDropLow { { 6.5f, 6.2f, 0.0f, 6.7f }, { 0.0f, 1.8f, 0.0f, 0.0f } };
    const Levels oneDropDrums { { 5.2f, 5.1f, 4.2f, 5.2f }, { 0.0f, 7.1f, 0.0f, 0.0f } };
    const DrumCase cases[] = {
        { "one-drop on its chop", oneDropAll, oneDropLow, oneDropDrums, true },
        // Rockers: a kick on every beat, a side-stick on two of them.
        { "rockers on its chop", { { 6.0f, 6.2f, 5.4f, 6.1f }, { 3.5f, 0.8f, 3.0f, 0.9f } },
          { { 6.0f, 6.5f, 0.0f, 7.3f }, { 1.6f, 1.3f, 0.8f, 1.7f } },
          { { 4.9f, 5.1f, 4.7f, 4.9f }, { 5.9f, 1.9f, 5.5f, 2.1f } }, true },
        // The same offbeat drums without anything in the low band are hi-hats, not a kick.
        { "hats alone half away", oneDropAll, { oneDropLow.grid, { 0.0f, 0.0f, 0.0f, 0.0f } }, oneDropDrums, false },
        // Drums half away that stay under the grid's own drums: a correct grid with
        // offbeat percussion (kick and snare on the grid).
        { "weaker drums half away", oneDropAll, oneDropLow,
          { oneDropDrums.grid, { 0.0f, 4.0f, 0.0f, 0.0f } }, false },
        // Drums half away as loud as the grid's, but no more percussive than the grid:
        // the offbeat is music of its own.
        { "offbeat not mostly drums", { oneDropAll.grid, { 0.0f, 6.0f, 0.0f, 0.0f } }, oneDropLow,
          oneDropDrums, false },
    };

    const int period = 40, beats = 48;
    TempoTrackerBeats::Result r;
    r.oneGrid = true;
    r.period = period;
    for (int i = 0; i < beats; ++i)
        r.beats.push_back (double (i * period));
    const std::vector<float> noChroma;
    for (const auto& c : cases)
    {
        const auto all = envelopeOf (c.all, period, beats);
        const auto low = envelopeOf (c.low, period, beats);
        const auto drums = envelopeOf (c.drums, period, beats);
        const double shift = TempoTrackerPhase::beatShift (r, all, low, noChroma, 4, 6, drums);
        EXPECT_DOUBLE_EQ (shift, c.shifts ? 0.5 * period : 0.0) << c.name;
        // Without the percussive band the tonal cues keep the grid.
        EXPECT_DOUBLE_EQ (TempoTrackerPhase::beatShift (r, all, low, noChroma, 4, 6), 0.0) << c.name;
    }
}

struct ChopCase
{
    const char* name;
    Levels drums, lowDrums;
    bool chordsHalfAway;
    bool shifts;
};

TEST (TempoTrackerPhase, MutedChopIsToldFromTheDrumsByItsPitch)
{
    // Levels taken from a rendered one-drop piece whose chop is a muted guitar, locked onto
    // the chop: the chop counts as a drum, so the grid's percussive share is as high as
    // anywhere, and the drums half a period away are a little quieter than the grid's.
    const Levels all { { 6.5f, 6.5f, 5.4f, 6.6f }, { 0.0f, 4.0f, 0.0f, 0.0f } };
    const Levels low { { 6.2f, 6.2f, 3.0f, 6.1f }, { 0.0f, 2.9f, 0.0f, 0.0f } };
    const Levels drums { { 6.0f, 6.0f, 6.0f, 6.0f }, { 0.0f, 5.2f, 0.0f, 0.0f } };
    const Levels lowDrums { { 3.6f, 4.0f, 3.1f, 3.8f }, { 0.5f, 5.5f, 0.6f, 0.7f } };
    const ChopCase cases[] = {
        { "muted chop: chords on the grid, kick half away", drums, lowDrums, false, true },
        // Pitched sound starting half a period away as well: the offbeat is music too.
        { "chords start half away too", drums, lowDrums, true, false },
        // The cycle's loudest low drum hit on the grid: the kick is on the beat already.
        { "kick on the grid", drums, { lowDrums.grid, { 0.5f, 3.0f, 0.6f, 0.7f } }, false, false },
        // Half away no more percussive than the grid.
        { "offbeat not mostly drums", { drums.grid, { 0.0f, 4.0f, 0.0f, 0.0f } }, lowDrums, false, false },
    };

    const int period = 40, beats = 48, every = 4, lag = 6;
    TempoTrackerBeats::Result r;
    r.oneGrid = true;
    r.period = period;
    for (int i = 0; i < beats; ++i)
        r.beats.push_back (double (i * period));
    // Pitch-class frames: a little of everything throughout, and a short triad on each
    // chord attack (frame j is centred on onset frame j * every - lag and spans 16 onset frames).
    auto chromaWith = [&] (bool halfAway)
    {
        const int frames = (beats + 1) * period / every + 8;
        std::vector<float> c (size_t (12 * frames), 1.0f);
        for (int i = 0; i < beats; ++i)
            for (int at : { i * period, i * period + period / 2 })
            {
                if (at != i * period && ! halfAway)
                    continue;
                for (int j = 0; j < frames; ++j)
                {
                    const int centre = j * every - lag;
                    if (centre >= at && centre <= at + 12)
                        for (int k : { 0, 4, 7 })
                            c[size_t (12 * j + k)] += 3.0f;
                }
            }
        return c;
    };
    const auto allE = envelopeOf (all, period, beats), lowE = envelopeOf (low, period, beats);
    for (const auto& c : cases)
    {
        const auto drumsE = envelopeOf (c.drums, period, beats), lowDrumsE = envelopeOf (c.lowDrums, period, beats);
        const auto chroma = chromaWith (c.chordsHalfAway);
        EXPECT_DOUBLE_EQ (TempoTrackerPhase::beatShift (r, allE, lowE, chroma, every, lag, drumsE, lowDrumsE),
                          c.shifts ? 0.5 * period : 0.0)
            << c.name;
        // The drum-share cue alone does not see it, and without pitch classes there is
        // no chord to place.
        EXPECT_DOUBLE_EQ (TempoTrackerPhase::beatShift (r, allE, lowE, chroma, every, lag, drumsE), 0.0) << c.name;
        EXPECT_DOUBLE_EQ (TempoTrackerPhase::beatShift (r, allE, lowE, {}, every, lag, drumsE, lowDrumsE), 0.0)
            << c.name;
    }
}

} // namespace
} // namespace pt

namespace pt
{
namespace
{

TEST (TempoTrackerFeatures, PercussiveBandMarksDrumHitsNotHeldNotesAndLinesUpWithTheOnsets)
{
    // A held three-note chord starting at 1 s (gentle attack), and a noise burst at 2 s.
    const double rate = 44100.0;
    std::vector<float> x (size_t (3.0 * rate), 0.0f);
    std::uint32_t seed = 5;
    for (size_t i = size_t (1.0 * rate); i < x.size(); ++i)
    {
        const double t = double (i) / rate - 1.0;
        const double ramp = std::min (1.0, t / 0.03);
        for (double hz : { 261.6, 329.6, 392.0 })
            x[i] += float (0.15 * ramp * std::sin (2.0 * M_PI * hz * t));
    }
    for (size_t i = 0; i < size_t (0.05 * rate); ++i)
    {
        seed = seed * 1664525u + 1013904223u;
        x[size_t (2.0 * rate) + i] += 0.4f * float (int32_t (seed)) / 2147483648.0f * float (std::exp (-double (i) / rate * 60.0));
    }
    vendor::TempoTrackerFeatures f (rate);
    for (size_t i = 0; i + 512 <= x.size(); i += 512)
        f.process (x.data() + i, nullptr, 512);

    const auto& onset = f.onset();
    const auto& drums = f.percussiveOnset();
    ASSERT_EQ (drums.size(), onset.size());
    // The strongest frame near each event, in both bands.
    auto peakNear = [&] (const std::vector<float>& e, double seconds)
    {
        const int from = int (seconds * f.frameRate()) - 10, to = int (seconds * f.frameRate()) + 20;
        int best = from;
        for (int k = from; k < to; ++k)
            if (e[size_t (k)] > e[size_t (best)])
                best = k;
        return best;
    };
    const int chordAll = peakNear (onset, 1.0), burstAll = peakNear (onset, 2.0);
    const int burstDrums = peakNear (drums, 2.0);
    // The band runs behind the others internally; its frames still line up with theirs.
    EXPECT_LE (std::abs (burstDrums - burstAll), 1);
    // Against the burst, the chord weighs clearly less in the percussive band than in the
    // all-band onsets.
    const float chordShareAll = onset[size_t (chordAll)] / onset[size_t (burstAll)];
    const float chordShareDrums = drums[size_t (peakNear (drums, 1.0))] / drums[size_t (burstDrums)];
    EXPECT_GT (chordShareAll, 0.05f);
    EXPECT_LT (chordShareDrums, 0.6f * chordShareAll) << chordShareAll;
}


TEST (TempoTrackerFeatures, LowPercussiveBandMarksKicksNotBassNotes)
{
    // A held bass note (a plucked, harmonic-rich 82 Hz tone) at 1 s and a kick (a 55 Hz
    // thump, pitch falling, gone in about 60 ms) at 2 s, both of similar low-band weight.
    const double rate = 44100.0;
    std::vector<float> x (size_t (3.0 * rate), 0.0f);
    for (size_t i = size_t (1.0 * rate); i < size_t (1.6 * rate); ++i)
    {
        const double t = double (i) / rate - 1.0;
        const double env = std::min (1.0, t / 0.005) * std::exp (-t * 2.0);
        for (int h = 1; h <= 4; ++h)
            x[i] += float (0.3 / h * env * std::sin (2.0 * M_PI * 82.4 * h * t));
    }
    double phase = 0.0;
    for (size_t i = 0; i < size_t (0.15 * rate); ++i)
    {
        const double t = double (i) / rate;
        phase += 2.0 * M_PI * (55.0 + 60.0 * std::exp (-t * 40.0)) / rate;
        x[size_t (2.0 * rate) + i] += float (0.6 * std::exp (-t * 35.0) * std::sin (phase));
    }
    vendor::TempoTrackerFeatures f (rate);
    for (size_t i = 0; i + 512 <= x.size(); i += 512)
        f.process (x.data() + i, nullptr, 512);

    const auto& low = f.lowOnset();
    const auto& lowDrums = f.lowPercussiveOnset();
    ASSERT_EQ (lowDrums.size(), low.size());
    auto peakNear = [&] (const std::vector<float>& e, double seconds)
    {
        float best = 0.0f;
        for (int k = int (seconds * f.frameRate()) - 10; k < int (seconds * f.frameRate()) + 20; ++k)
            best = std::max (best, e[size_t (k)]);
        return best;
    };
    const float bassLow = peakNear (low, 1.0), kickLow = peakNear (low, 2.0);
    const float bassDrums = peakNear (lowDrums, 1.0), kickDrums = peakNear (lowDrums, 2.0);
    ASSERT_GT (bassLow, 0.0f);
    ASSERT_GT (kickLow, 0.0f);
    // Against its weight in the low band, the kick counts clearly more as a drum.
    EXPECT_GT (kickDrums / kickLow, 1.5f * bassDrums / bassLow) << bassDrums / bassLow << " " << kickDrums / kickLow;
}

} // namespace
} // namespace pt
