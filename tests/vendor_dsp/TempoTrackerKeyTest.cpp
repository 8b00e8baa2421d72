#include "common/MusicalKey.h"
#include "tests/support/SyntheticCadence.h"
#include "vendor_dsp/TempoTracker.h"
#include "vendor_dsp/TempoTrackerKey.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <string>
#include <vector>

namespace pt
{
namespace
{

using vendor::ITempoTracker;
using vendor::KeyInfo;

constexpr int kRate = 44100;

KeyInfo detect (const std::vector<float>& mono)
{
    ITempoTracker* t = nullptr;
    EXPECT_EQ (CreateTempoTracker (&t, kRate, 2, 1), 0);
    KeyInfo info;
    if (t == nullptr)
        return info;
    for (size_t i = 0; i + 1024 <= mono.size(); i += 1024)
    {
        const float* ch[2] = { mono.data() + i, mono.data() + i };
        t->ProcessData (ch, 1024);
    }
    t->FlushBuffer (1);
    t->GetKey (&info, 0);
    DestroyTempoTracker (&t);
    return info;
}

TEST (TempoTrackerKey, FindsTheKeyOfCadencesInTuneAndDetuned)
{
    const struct { const char* key; double cents; } cases[] = {
        { "C major", 0.0 }, { "A minor", 0.0 }, { "F# major", 35.0 }, { "Eb minor", -30.0 },
        { "Ab major", -45.0 }, { "B minor", 20.0 }, { "E major", 45.0 }, { "F minor", 0.0 },
    };
    for (const auto& c : cases)
    {
        const int key = musicalkey::parse (c.key);
        const auto found = detect (test::cadence (key, c.cents, 3));
        EXPECT_EQ (musicalkey::toText (found.key), c.key) << c.cents << " cents";
        EXPECT_NEAR (found.tuningCents, c.cents, 8.0) << c.key;
        EXPECT_GT (found.confidence, 0.0f) << c.key;
    }
}

TEST (TempoTrackerKey, MinorLoopsThatRestOnTheirTonicReadAsMinorNotTheRelativeMajor)
{
    // i VI III VII and i VII VI VII hold the relative major's chord as long as the tonic's
    // and share all its notes: only where the music comes to rest tells them apart.
    using test::Chord;
    const Chord i { 0, { 0, 3, 7 } }, III { 3, { 0, 4, 7 } }, VI { 8, { 0, 4, 7 } }, VII { 10, { 0, 4, 7 } };
    const struct { const char* key; std::vector<Chord> loop; double cents; } cases[] = {
        { "A minor", { i, VI, III, VII }, 0.0 },
        { "E minor", { i, VII, VI, VII }, 25.0 },
        { "F# minor", { VI, III, VII, i }, -30.0 },
    };
    for (const auto& c : cases)
    {
        const int key = musicalkey::parse (c.key);
        const auto found = detect (test::progression (musicalkey::tonic (key), c.loop, c.cents, 4, { i, i, i, i }));
        EXPECT_EQ (musicalkey::toText (found.key), c.key) << c.cents << " cents";
    }
}

TEST (TempoTrackerKey, MinorProgressionsWithARaisedSeventhReadAsMinorNotTheRelativeMajor)
{
    // Harmonic minor: the dominant seventh chord's third is the raised seventh (C# in D
    // minor), a note the relative major never uses. These progressions dwell on the
    // relative major's chord and the dominant and reach the tonic only at their end, too
    // briefly for a held last chord to count: the leading tone has to tell the key from
    // its relative major (the same seven notes otherwise) and from the key a fifth above
    // (whose tonic the dominant's root and fifth are).
    using test::Chord;
    const Chord i { 0, { 0, 3, 7 } }, III { 3, { 0, 4, 7 } }, VI { 8, { 0, 4, 7 } }, VII { 10, { 0, 4, 7 } },
        V7 { 7, { 0, 4, 7, 10 } };
    const struct { const char* key; std::vector<Chord> loop; std::vector<Chord> ending; } cases[] = {
        { "F# minor", { III, III, VI, V7, V7 }, { V7, i, i } },
        { "D minor", { III, VI, V7, V7 }, { i } },
        { "D minor", { III, V7, VI, V7 }, { V7, i, i } },
        { "C minor", { VI, VII, V7, V7 }, { i } },
    };
    for (const auto& c : cases)
    {
        const int key = musicalkey::parse (c.key);
        const auto found = detect (test::progression (musicalkey::tonic (key), c.loop, 0.0, 3, c.ending));
        EXPECT_EQ (musicalkey::toText (found.key), std::string (c.key));
    }
}

TEST (TempoTrackerKey, EndingOnAnotherChordDoesNotPullTheKeyToIt)
{
    // Loops that fade out mid-cycle or stop on the fourth, fifth or sixth: the last seconds
    // hold a chord that is not the tonic, but the whole track says clearly where home is.
    using test::Chord;
    const Chord I { 0, { 0, 4, 7 } }, IV { 5, { 0, 4, 7 } }, V { 7, { 0, 4, 7 } }, V7 { 7, { 0, 4, 7, 10 } },
        vi { 9, { 0, 3, 7 } }, i { 0, { 0, 3, 7 } }, iv { 5, { 0, 3, 7 } }, VI { 8, { 0, 4, 7 } };
    const struct { const char* key; std::vector<Chord> loop; std::vector<Chord> ending; double cents; } cases[] = {
        { "C major", { I, vi, IV, V7 }, { V, V, V }, 0.0 },
        { "Bb major", { I, IV, I, V7 }, { IV, IV, IV }, 20.0 },
        { "A major", { I, V, vi, IV }, { V, V, V }, -25.0 },
        { "C minor", { i, iv, i, V7 }, { VI, VI, VI }, 0.0 },
        { "A minor", { i, VI, iv, V7 }, { iv, iv, iv }, 30.0 },
    };
    for (const auto& c : cases)
    {
        const int key = musicalkey::parse (c.key);
        const auto found = detect (test::progression (musicalkey::tonic (key), c.loop, c.cents, 4, c.ending));
        EXPECT_EQ (musicalkey::toText (found.key), std::string (c.key)) << c.cents << " cents";
    }
}

TEST (TempoTrackerKey, ALoopThatStopsMidCycleKeepsItsKey)
{
    // The loop runs on into its last seconds, a new chord every 1.2 s and leaning on the
    // relative minor's: no rest on any chord, so where it stops says nothing about the key.
    using test::Chord;
    const Chord I { 0, { 0, 4, 7 } }, IV { 5, { 0, 4, 7 } }, V { 7, { 0, 4, 7 } }, ii { 2, { 0, 3, 7 } },
        iii { 4, { 0, 3, 7 } }, vi { 9, { 0, 3, 7 } };
    const struct { const char* key; std::vector<Chord> loop; std::vector<Chord> ending; double cents; } cases[] = {
        { "G major", { I, V, vi, IV }, { I, vi, iii, vi }, 0.0 },
        { "D major", { I, IV, V, IV }, { ii, V, ii, V }, 15.0 },
        { "E major", { I, vi, IV, V }, { I, vi, IV, vi }, 0.0 },
    };
    for (const auto& c : cases)
    {
        const int key = musicalkey::parse (c.key);
        const auto found = detect (test::progression (musicalkey::tonic (key), c.loop, c.cents, 4, c.ending));
        EXPECT_EQ (musicalkey::toText (found.key), std::string (c.key)) << c.cents << " cents";
    }
}

TEST (TempoTrackerKey, AnOutroOfDrumsAloneDoesNotMoveTheKey)
{
    // Dance tracks often end on the beat alone; the kick's own pitch is no resting chord.
    const test::Chord drums { 0, {} };
    for (const char* name : { "D major", "B minor", "Ab major" })
    {
        const int key = musicalkey::parse (name);
        const test::Chord i { 0, { 0, 3, 7 } }, I { 0, { 0, 4, 7 } }, IV { 5, { 0, 4, 7 } }, V { 7, { 0, 4, 7, 10 } },
            iv { 5, { 0, 3, 7 } }, VI { 8, { 0, 4, 7 } };
        const auto loop = musicalkey::isMinor (key) ? std::vector<test::Chord> { i, iv, VI, V }
                                                    : std::vector<test::Chord> { I, IV, V, I };
        const auto found = detect (test::progression (musicalkey::tonic (key), loop, 0.0, 4,
                                                      { drums, drums, drums, drums, drums, drums, drums }));
        EXPECT_EQ (musicalkey::toText (found.key), std::string (name));
    }
}

TEST (TempoTrackerKey, TheBassNoteCountsNotTheChordTonesAndOvertonesAboveIt)
{
    // A D pedal (with its octave and fifth as overtones) under a Dm7 voiced low, C3 F3 A3,
    // and again an octave up: the chord's notes fit F major as well as D minor, so the
    // bass decides, and the bass is the D alone. The low chord tones and the pedal's own
    // overtones share its register but are no bass notes.
    constexpr double binHz = 44100.0 / 8192.0;
    constexpr int bins = 4097;
    vendor::TempoTrackerKey key;
    key.prepare (binHz, bins, 10.0);
    std::vector<float> spectrum (bins, 0.0f);
    // A peak whose log magnitude is a parabola around its true frequency, as the detector
    // assumes when it places a peak between bins.
    auto addPeak = [&] (double hz, float level) {
        const double x = hz / binHz;
        const int k = int (std::lround (x));
        for (int j = k - 1; j <= k + 1; ++j)
            spectrum[size_t (j)] += level * float (std::exp2 (-1.5 * (j - x) * (j - x)));
    };
    const double d2 = 73.42;
    const double semitone = std::pow (2.0, 1.0 / 12.0);
    auto note = [&] (int semitonesAboveD2) { return d2 * std::pow (semitone, semitonesAboveD2); };
    addPeak (d2, 1.0f);                 // the pedal
    addPeak (2.0 * d2, 0.5f);           // its octave
    addPeak (3.0 * d2, 0.35f);          // and the fifth above that
    for (int octave : { 0, 12 })
        for (int tone : { 10, 15, 19, 22 })   // C3 F3 A3 C4, then C4 F4 A4 C5
            addPeak (note (tone + octave), 0.6f);
    addPeak (note (24), 0.6f);          // D4 on top
    for (int i = 0; i < 300; ++i)
        key.addSpectrum (spectrum.data(), 1.0f);
    EXPECT_EQ (musicalkey::toText (key.estimate().key), "D minor");
}

TEST (TempoTrackerKey, NoKeyInSilenceOrDrumsAlone)
{
    EXPECT_EQ (detect (std::vector<float> (kRate * 5, 0.0f)).key, -1);

    std::vector<float> clicks (size_t (kRate * 8), 0.0f);
    std::mt19937 noise (7);
    std::uniform_real_distribution<float> white (-1.0f, 1.0f);
    for (size_t i = 0; i < clicks.size(); ++i)
        clicks[i] = (i % 22050) < 2000 ? white (noise) * float (std::exp (-double (i % 22050) / 300.0)) : 0.0f;
    const auto found = detect (clicks);
    // Noise has no key; whatever the scores say, none of them may stand out.
    EXPECT_TRUE (found.key == -1 || found.confidence < 0.05f) << found.key << " " << found.confidence;
}

} // namespace
} // namespace pt
