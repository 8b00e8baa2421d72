#include "tests/support/SyntheticGroove.h"
#include "vendor_dsp/TempoTracker.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

namespace pt
{
namespace
{

using vendor::BeatInfo;
using vendor::ITempoTracker;

struct TrackerResult
{
    float estimate = 0.0f;
    double bpm = 0.0;
    std::vector<BeatInfo> beats;
    int downbeat = 0;
    int beatsPerBar = 0;
};

TrackerResult runTracker (const test::Groove& g, int sampleRate, int version, float hint = 0.0f)
{
    ITempoTracker* t = nullptr;
    EXPECT_EQ (CreateTempoTracker (&t, sampleRate, 2, version), 0);
    TrackerResult r;
    if (t == nullptr)
        return r;
    for (std::size_t i = 0; i + 1024 <= g.left.size(); i += 1024)
    {
        const float* ch[2] = { g.left.data() + i, g.right.data() + i };
        EXPECT_EQ (t->ProcessData (ch, 1024), 0);
    }
    t->FlushBuffer (1);
    r.estimate = t->GetTempoEstimate();
    if (hint > 0.0f)
        t->SetTempoHint (hint);
    t->ComputeResults (0.0f, 0, 0, 0);
    r.bpm = t->GetBpm (0);
    r.downbeat = t->GetDownbeatIndex (0, 0);
    r.beatsPerBar = t->GetBeatsPerBar (0);
    for (int i = 0; i < t->GetNumBeats (0); ++i)
    {
        BeatInfo b;
        EXPECT_EQ (t->GetBeat (&b, i, 0), 0);
        r.beats.push_back (b);
    }
    BeatInfo untouched { 17, 1.0f };
    EXPECT_EQ (t->GetBeat (&untouched, t->GetNumBeats (0), 0), -1);
    EXPECT_EQ (untouched.position, 17);
    EXPECT_EQ (DestroyTempoTracker (&t), 0);
    EXPECT_EQ (t, nullptr);
    return r;
}

/** Largest distance (seconds) from a true beat after `skip` seconds to the nearest found one. */
double worstBeatError (const TrackerResult& r, const std::vector<double>& truth, int rate, double skip)
{
    double worst = 0.0;
    for (double t : truth)
    {
        if (t < skip || t > truth.back() - 1.0)
            continue;
        double best = 1e9;
        for (const auto& b : r.beats)
            best = std::min (best, std::abs (b.position / double (rate) - t));
        worst = std::max (worst, best);
    }
    return worst;
}

TEST (TempoTrackerFactory, VersionsResultCodesAndDestroy)
{
    ITempoTracker* t = nullptr;
    EXPECT_EQ (CreateTempoTracker (&t, 44100, 2, 0), 0);
    ASSERT_NE (t, nullptr);
    EXPECT_EQ (t->GetVersion(), 0);
    EXPECT_EQ (DestroyTempoTracker (&t), 0);
    EXPECT_EQ (t, nullptr);
    EXPECT_EQ (DestroyTempoTracker (&t), 5000003);
    EXPECT_EQ (DestroyTempoTracker (nullptr), 5000003);

    EXPECT_EQ (CreateTempoTracker (&t, 48000, 2, 1), 0);
    ASSERT_NE (t, nullptr);
    EXPECT_EQ (t->GetVersion(), 1);
    EXPECT_EQ (t->GetSampleRate(), 48000);
    DestroyTempoTracker (&t);

    // Unknown versions succeed without an instance.
    for (int version : { -1, 2, 3 })
    {
        t = reinterpret_cast<ITempoTracker*> (0x1);
        EXPECT_EQ (CreateTempoTracker (&t, 44100, 2, version), 0);
        EXPECT_EQ (t, nullptr);
    }

    EXPECT_EQ (CreateTempoTracker (nullptr, 44100, 2, 1), 1000001);
    EXPECT_EQ (CreateTempoTracker (&t, 0, 2, 1), 1000001);
    EXPECT_EQ (CreateTempoTracker (&t, 44100, 6, 1), 1000001);
    EXPECT_EQ (t, nullptr);
}

TEST (TempoTracker, NoInputGivesNoBeatsAndNoTempo)
{
    ITempoTracker* t = nullptr;
    ASSERT_EQ (CreateTempoTracker (&t, 44100, 2, 1), 0);
    t->FlushBuffer (1);
    EXPECT_EQ (t->GetTempoEstimate(), 0.0f);
    t->ComputeResults (0.0f, 0, 0, 0);
    EXPECT_EQ (t->GetNumBeats (0), 0);
    EXPECT_EQ (t->GetBpm (0), 0.0);
    EXPECT_EQ (t->GetDownbeatIndex (0, 0), 0);
    DestroyTempoTracker (&t);
}

/** Adds a decaying tone (or noise when `hz` is 0) of `seconds` at `at` to both channels,
    rising over `attack` seconds (a sudden start clicks across the whole spectrum). */
void addNote (test::Groove& g, int rate, double at, double seconds, double hz, float level, double decay,
              std::uint32_t& seed, double attack = 0.0)
{
    const auto start = std::size_t (at * rate);
    for (std::size_t i = 0; i < std::size_t (seconds * rate) && start + i < g.left.size(); ++i)
    {
        const double t = double (i) / rate;
        float v;
        if (hz > 0.0)
            v = float (std::sin (2.0 * M_PI * hz * t));
        else
        {
            seed = seed * 1664525u + 1013904223u;
            v = float (int32_t (seed)) / 2147483648.0f;
        }
        v *= level * float (std::exp (-t * decay));
        if (t < attack)
            v *= float (t / attack);
        g.left[start + i] += v;
        g.right[start + i] += v;
    }
}

TEST (TempoTracker, BeatIsTheLongNoteOfASwingAndTheBassOfAnOomPah)
{
    const int rate = 44100;
    const double seconds = 40.0;
    std::uint32_t seed = 11;

    // Swing at 120 BPM: a kick (a low tone with its beater click) on the beat, a louder
    // snare on the swung eighth two thirds of a beat later, nothing on the straight offbeat.
    test::Groove swing;
    swing.left.assign (size_t (seconds * rate), 0.0f);
    swing.right = swing.left;
    const auto beats = test::steadyBeats (120.0, 0.25, seconds - 1.0);
    for (double b : beats)
    {
        addNote (swing, rate, b, 0.2, 60.0, 0.4f, 20.0, seed);
        addNote (swing, rate, b, 0.02, 0.0, 0.25f, 200.0, seed);
        addNote (swing, rate, b + 2.0 / 3.0 * 0.5, 0.1, 0.0, 0.6f, 40.0, seed);
    }
    const auto swung = runTracker (swing, rate, 1);
    EXPECT_NEAR (swung.bpm, 120.0, 0.05);
    EXPECT_LT (worstBeatError (swung, beats, rate, 3.0), 0.015);

    // Oom-pah at 100 BPM: a bass note (a tone rich in harmonics, as a tuba's) on the
    // beat, a louder chord stab on the offbeat, the harmony changing every two beats.
    test::Groove oompah;
    oompah.left.assign (size_t (seconds * rate), 0.0f);
    oompah.right = oompah.left;
    const auto beats2 = test::steadyBeats (100.0, 0.3, seconds - 1.0);
    const double chords[2][3] = { { 261.6, 329.6, 392.0 }, { 246.9, 293.7, 392.0 } };
    const double roots[2] = { 65.4, 98.0 };
    for (size_t i = 0; i < beats2.size(); ++i)
    {
        const int c = int (i / 2) % 2;
        for (int h = 1; h <= 4; ++h)
            addNote (oompah, rate, beats2[i], 0.5, roots[c] * h, 0.3f / float (h), 4.0, seed);
        for (double hz : chords[c])
            addNote (oompah, rate, beats2[i] + 0.3, 0.12, hz, 0.25f, 25.0, seed);
    }
    const auto pah = runTracker (oompah, rate, 1);
    EXPECT_NEAR (pah.bpm, 100.0, 0.1);
    EXPECT_LT (worstBeatError (pah, beats2, rate, 3.0), 0.015);
}

/** A drum kit of decaying tones and noise: kick (a low tone and its beater click),
    snare (noise) and hi-hat (a short high tick). */
void kick (test::Groove& g, int rate, double at, std::uint32_t& seed, float level = 0.5f)
{
    addNote (g, rate, at, 0.25, 55.0, level, 15.0, seed);
    addNote (g, rate, at, 0.01, 0.0, 0.3f * level, 300.0, seed);
}
void snare (test::Groove& g, int rate, double at, std::uint32_t& seed) { addNote (g, rate, at, 0.15, 0.0, 0.35f, 30.0, seed); }
void hat (test::Groove& g, int rate, double at, std::uint32_t& seed, float level)
{
    // Cymbals' energy lies mostly above the onset bands; a high, short tone stands in for it.
    addNote (g, rate, at, 0.03, 4700.0, level, 150.0, seed, 0.002);
}

test::Groove silentGroove (int rate, double seconds)
{
    test::Groove g;
    g.left.assign (size_t (seconds * rate), 0.0f);
    g.right = g.left;
    return g;
}

TEST (TempoTracker, SlowPieceWithBusySubdivisionsIsFoundAtItsOwnTempo)
{
    const int rate = 44100;
    const double seconds = 45.0;
    std::uint32_t seed = 5;

    // 70 BPM: kick on one and three, snare on two and four, sixteenth-note hats and a
    // sixteenth-note arpeggio over them. The busy layer repeats at 140 and 280; the beat is 70.
    auto slow = silentGroove (rate, seconds);
    const auto slowBeats = test::steadyBeats (70.0, 0.2, seconds - 1.0);
    const double arpeggio[8] = { 261.6, 392.0, 523.3, 659.3, 784.0, 659.3, 523.3, 392.0 };
    for (size_t i = 0; i < slowBeats.size(); ++i)
    {
        if (i % 2 == 0)
            kick (slow, rate, slowBeats[i], seed);
        else
            snare (slow, rate, slowBeats[i], seed);
        for (int s = 0; s < 4; ++s)
        {
            const double at = slowBeats[i] + s * 60.0 / 70.0 / 4.0;
            hat (slow, rate, at, seed, s % 2 == 0 ? 0.2f : 0.12f);
            addNote (slow, rate, at, 0.2, arpeggio[(s + 4 * int (i % 2)) % 8], 0.15f, 12.0, seed, 0.005);
        }
    }
    const auto slowFound = runTracker (slow, rate, 1);
    EXPECT_NEAR (slowFound.bpm, 70.0, 0.1);
    EXPECT_LT (worstBeatError (slowFound, slowBeats, rate, 3.0), 0.015);
}

TEST (TempoTracker, FastBackbeatsAreFoundAtTheirTempoAndSlowOnesStaySlow)
{
    // Steps of an eighth note in a bar of eight: a two-step at 180 (kick on one and the
    // and of three, snare on two and four, hats on every eighth) lays its snares halfway
    // between the beats of 90, where the slower level used to win; an 88 BPM backbeat
    // with eighth-note hats has the same kind of layer at 176 and must stay at 88. Punk
    // at 186 adds a guitar chugging on every eighth note.
    enum { K = 1, S = 2 };
    const struct { const char* name; double bpm; int steps[8]; bool chug; } cases[] = {
        { "two-step at 180", 180.0, { K, 0, S, 0, 0, K, S, 0 }, false },
        { "backbeat at 88", 88.0, { K, 0, S, 0, K, 0, S, 0 }, false },
        { "punk at 186", 186.0, { K, 0, S, 0, K, 0, S, 0 }, true },
    };
    const int rate = 44100;
    const double seconds = 40.0;
    for (const auto& c : cases)
    {
        std::uint32_t seed = 3;
        auto g = silentGroove (rate, seconds);
        const auto beats = test::steadyBeats (c.bpm, 0.2, seconds - 1.0);
        const double eighth = 30.0 / c.bpm;
        for (size_t i = 0; i < beats.size(); i += 4)
            for (int e = 0; e < 8; ++e)
            {
                const double at = beats[i] + e * eighth;
                if (at >= seconds - 1.0)
                    break;
                if (c.steps[e] == K)
                    kick (g, rate, at, seed);
                if (c.steps[e] == S)
                    snare (g, rate, at, seed);
                hat (g, rate, at, seed, e % 2 == 0 ? 0.2f : 0.12f);
                if (c.chug)
                    for (double hz : { 164.8, 246.9, 329.6 })
                        addNote (g, rate, at, 0.1, hz, 0.12f, 30.0, seed, 0.003);
            }
        const auto found = runTracker (g, rate, 1);
        EXPECT_NEAR (found.bpm, c.bpm, 0.2) << c.name;
    }
}

/** A kick drum as drum machines and kits sound: a thump whose pitch falls from about
    115 Hz to 55 Hz within a few tens of milliseconds, gone in about 60 ms. */
void thump (test::Groove& g, int rate, double at, float level)
{
    double phase = 0.0;
    const auto start = std::size_t (at * rate);
    for (std::size_t i = 0; i < std::size_t (0.15 * rate) && start + i < g.left.size(); ++i)
    {
        const double t = double (i) / rate;
        phase += 2.0 * M_PI * (55.0 + 60.0 * std::exp (-t * 40.0)) / rate;
        const float v = float (level * std::exp (-t * 35.0) * std::sin (phase));
        g.left[start + i] += v;
        g.right[start + i] += v;
    }
}

TEST (TempoTracker, TheDrumsBackbeatSettlesTheOctaveOfSlowAndFastGrooves)
{
    // Steps of a sixteenth note in a bar of sixteen. A slow funk groove at 88: sixteenth
    // hats, the kick on one and the and of three, the snare on two and four, so the
    // envelope repeats at 176 too. A fast rock beat at 176 written out at
    // its own rate: kick on one and three, snare on two and four, eighth hats; its
    // half-time reading (kick on the beat, snare halfway) used to win.
    enum { K = 1, S = 2 };
    const struct { const char* name; double bpm; int steps[16]; int hatEvery; } cases[] = {
        { "funk at 88", 88.0, { K, 0, 0, 0, S, 0, 0, 0, 0, 0, K, 0, S, 0, 0, 0 }, 1 },
        { "rock at 176", 176.0, { K, 0, 0, 0, S, 0, 0, 0, K, 0, 0, 0, S, 0, 0, 0 }, 2 },
    };
    const int rate = 44100;
    const double seconds = 40.0;
    for (const auto& c : cases)
    {
        std::uint32_t seed = 7;
        auto g = silentGroove (rate, seconds);
        const auto beats = test::steadyBeats (c.bpm, 0.2, seconds - 1.0);
        const double sixteenth = 15.0 / c.bpm;
        for (size_t i = 0; i < beats.size(); i += 4)
            for (int s = 0; s < 16; ++s)
            {
                const double at = beats[i] + s * sixteenth;
                if (at >= seconds - 1.0)
                    break;
                if (c.steps[s] == K)
                    thump (g, rate, at, 0.6f);
                if (c.steps[s] == S)
                    snare (g, rate, at, seed);
                if (s % c.hatEvery == 0)
                    hat (g, rate, at, seed, s % 4 == 0 ? 0.2f : 0.12f);
            }
        const auto found = runTracker (g, rate, 1);
        EXPECT_NEAR (found.bpm, c.bpm, 0.2) << c.name;
        EXPECT_LT (worstBeatError (found, beats, rate, 3.0), 0.02) << c.name;
    }
}

TEST (TempoTracker, SlowFunkWithSixteenthHatsKeepsItsTempo)
{
    // 92 BPM funk: sixteenth hats, the kick on one, the a of one and the and of three, the
    // snare on two and four with ghost notes before them, a syncopated bass and chord stabs.
    // Its envelope repeats as strongly at 184 as at 92; read at 184 the kick and the snare
    // would both sit on every other beat, with only hats between.
    const int rate = 44100;
    const double seconds = 45.0;
    const double bpm = 92.0, sixteenth = 15.0 / bpm;
    std::uint32_t seed = 17;
    auto g = silentGroove (rate, seconds);
    const auto beats = test::steadyBeats (bpm, 0.2, seconds - 1.0);
    const double bass[16] = { 55.0, 0, 0, 110.0, 0, 0, 82.4, 0, 55.0, 0, 0, 98.0, 0, 0, 110.0, 0 };
    for (size_t i = 0; i < beats.size(); i += 4)
        for (int s = 0; s < 16; ++s)
        {
            const double at = beats[i] + s * sixteenth;
            if (at >= seconds - 1.0)
                break;
            if (s == 0 || s == 3 || s == 10)
                thump (g, rate, at, s == 0 ? 0.6f : 0.45f);
            if (s == 4 || s == 12)
                snare (g, rate, at, seed);
            if (s == 7 || s == 15)
                addNote (g, rate, at, 0.05, 0.0, 0.1f, 60.0, seed);
            hat (g, rate, at, seed, s % 2 == 0 ? 0.2f : 0.13f);
            if (bass[s] > 0.0)
                for (int h = 1; h <= 3; ++h)
                    addNote (g, rate, at, 0.25, bass[s] * h, 0.25f / float (h), 8.0, seed, 0.004);
            if (s == 0 || s == 3 || s == 6 || s == 10 || s == 12)
                for (double hz : { 293.7, 349.2, 440.0, 523.3 })
                    addNote (g, rate, at, 0.1, hz, 0.08f, 30.0, seed, 0.002);
        }
    const auto found = runTracker (g, rate, 1);
    EXPECT_NEAR (found.bpm, bpm, 0.2);
    EXPECT_LT (worstBeatError (found, beats, rate, 3.0), 0.02);
}

TEST (TempoTracker, ALoudOffbeatChopWithTheKickOnTheBeatKeepsTheBeat)
{
    // 120 BPM: a loud, bright chord chop on every offbeat with a low note in it (a guitar's
    // open low string, so the low band hears it too), eighth hats, and on the beat only a
    // moderate kick and a bass note. The loudest onsets are the chops; the bass and the
    // kick agree on the beat.
    const int rate = 44100;
    const double seconds = 45.0;
    std::uint32_t seed = 21;
    auto g = silentGroove (rate, seconds);
    const auto beats = test::steadyBeats (120.0, 0.3, seconds - 1.0);
    const double half = 0.25;
    const double bass[4] = { 55.0, 55.0, 73.4, 82.4 };
    for (size_t i = 0; i < beats.size(); ++i)
    {
        thump (g, rate, beats[i], 0.45f);
        addNote (g, rate, beats[i], 0.2, bass[(i / 4) % 4], 0.25f, 10.0, seed, 0.004);
        hat (g, rate, beats[i], seed, 0.12f);
        hat (g, rate, beats[i] + half, seed, 0.2f);
        for (double hz : { 82.4, 329.6, 415.3, 493.9, 659.3, 987.8 })
            addNote (g, rate, beats[i] + half, 0.09, hz, 0.18f, 35.0, seed, 0.001);
    }
    const auto found = runTracker (g, rate, 1);
    EXPECT_NEAR (found.bpm, 120.0, 0.1);
    EXPECT_LT (worstBeatError (found, beats, rate, 3.0), 0.02);
}

TEST (TempoTracker, SkankChopsOnTheOffbeatDoNotMoveTheBeat)
{
    // Ska at 140 BPM: a loud guitar chop (a short chord) on every offbeat, the kick and a
    // walking bass note on every beat, a light snare on two and four.
    const int rate = 44100;
    const double seconds = 45.0;
    std::uint32_t seed = 9;
    auto g = silentGroove (rate, seconds);
    const auto beats = test::steadyBeats (140.0, 0.3, seconds - 1.0);
    const double bass[4] = { 65.4, 82.4, 98.0, 110.0 };
    for (size_t i = 0; i < beats.size(); ++i)
    {
        kick (g, rate, beats[i], seed, 0.3f);
        addNote (g, rate, beats[i], 0.3, bass[i % 4], 0.3f, 8.0, seed);
        if (i % 2 == 1)
            addNote (g, rate, beats[i], 0.1, 0.0, 0.1f, 40.0, seed);
        for (double hz : { 523.3, 659.3, 784.0, 1046.5 })
            addNote (g, rate, beats[i] + 0.5 * 60.0 / 140.0, 0.08, hz, 0.3f, 40.0, seed);
    }
    const auto found = runTracker (g, rate, 1);
    EXPECT_NEAR (found.bpm, 140.0, 0.1);
    EXPECT_LT (worstBeatError (found, beats, rate, 3.0), 0.015);
}

TEST (TempoTracker, GridHoldsThroughAQuietIntroAndABreakOnTheOffbeats)
{
    // 120 BPM: 16 s of soft chords pushed onto the offbeats, then drums on the beats with
    // the chords, a drumless 8 s break of offbeat chords at 32 s, and the drums again.
    // The beat chain follows the chords through the intro and the break; the tempo never
    // changes, so the beats there stay on the grid of the rest.
    const int rate = 44100;
    const double seconds = 60.0;
    std::uint32_t seed = 21;
    auto g = silentGroove (rate, seconds);
    const auto beats = test::steadyBeats (120.0, 0.25, seconds - 1.0);
    for (size_t i = 0; i < beats.size(); ++i)
    {
        const double t = beats[i];
        const bool drums = t >= 16.0 && (t < 32.0 || t >= 40.0);
        if (drums)
        {
            kick (g, rate, t, seed);
            if (i % 2 == 1)
                addNote (g, rate, t, 0.15, 0.0, 0.3f, 30.0, seed);
        }
        for (double hz : { 392.0, 493.9, 587.3 })
            addNote (g, rate, t + 0.25, 0.2, hz, drums ? 0.1f : 0.15f, 12.0, seed);
    }
    const auto found = runTracker (g, rate, 1);
    EXPECT_NEAR (found.bpm, 120.0, 0.1);
    EXPECT_LT (worstBeatError (found, beats, rate, 3.0), 0.015);
}

TEST (TempoTracker, ClicksAtUnusualRatesAndTooLittleAudio)
{
    // Decaying noise bursts every half second: 120 BPM at any sample rate.
    for (int rate : { 8000, 96000 })
    {
        test::Groove g;
        g.left.assign (size_t (rate) * 30, 0.0f);
        std::uint32_t state = 3;
        for (int k = 0; k < 60; ++k)
            for (int j = 0; j < rate / 40; ++j)
            {
                state = state * 1664525u + 1013904223u;
                g.left[size_t (k * rate / 2 + j)] = std::exp (-j * 200.0f / rate) * float (int32_t (state)) / 2147483648.0f;
            }
        g.right = g.left;
        const auto r = runTracker (g, rate, 1);
        EXPECT_NEAR (r.bpm, 120.0, 0.05) << rate;
        for (size_t i = 1; i < r.beats.size(); ++i)
            EXPECT_GT (r.beats[i].position, r.beats[i - 1].position);
        ASSERT_FALSE (r.beats.empty());
        EXPECT_LT (r.beats.back().position, 30 * rate);
    }

    // Half a second, or silence: nothing to find.
    test::Groove shortOne;
    shortOne.left.assign (22050, 0.25f);
    shortOne.right = shortOne.left;
    for (const auto* g : { &shortOne })
    {
        const auto r = runTracker (*g, 44100, 0);
        EXPECT_EQ (r.bpm, 0.0);
        EXPECT_TRUE (r.beats.empty());
        EXPECT_EQ (r.downbeat, 0);
    }
}

struct GrooveCase
{
    int rate;
    double bpm;
    double start;       // first beat, seconds
    int firstDownbeat;  // bars start this many beats in
    int version;
};

class SteadyGroove : public ::testing::TestWithParam<GrooveCase> {};

TEST_P (SteadyGroove, ExactTempoBeatsOnTheGridAndTheBarStart)
{
    const auto c = GetParam();
    const double seconds = c.version == 0 ? 25.0 : 60.0;
    const auto g = test::makeGroove (c.rate, seconds, test::steadyBeats (c.bpm, c.start, seconds), c.firstDownbeat);
    const auto r = runTracker (g, c.rate, c.version);

    EXPECT_NEAR (r.bpm, c.bpm, 0.02);
    EXPECT_NEAR (r.estimate, c.bpm, c.bpm * 0.02);
    EXPECT_LT (worstBeatError (r, g.beatTimes, c.rate, 3.0), 0.015);
    for (const auto& b : r.beats)
        EXPECT_NEAR (b.bpm, c.bpm, 0.05);

    // The reported downbeat is a bar start of the groove.
    ASSERT_GT (r.beats.size(), size_t (r.downbeat));
    EXPECT_EQ (r.beatsPerBar, 4);
    const double downbeatTime = r.beats[size_t (r.downbeat)].position / double (c.rate);
    const double period = 60.0 / c.bpm;
    const double barsFromFirst = (downbeatTime - g.beatTimes[size_t (c.firstDownbeat)]) / (4.0 * period);
    EXPECT_NEAR (barsFromFirst, std::round (barsFromFirst), 0.05) << "downbeat at " << downbeatTime << " s";
}

INSTANTIATE_TEST_SUITE_P (RatesTemposAndPhases, SteadyGroove,
                          ::testing::Values (GrooveCase { 44100, 128.0, 0.30, 0, 1 },
                                             GrooveCase { 48000, 150.0, 0.10, 2, 1 },
                                             GrooveCase { 44100, 90.0, 1.00, 1, 1 },
                                             GrooveCase { 22050, 140.0, 0.05, 3, 1 },
                                             GrooveCase { 44100, 124.0, 0.40, 0, 0 }));

TEST (TempoTracker, HintChoosesTheMetricalLevel)
{
    const auto g = test::makeGroove (44100, 40.0, test::steadyBeats (128.0, 0.2, 40.0));
    const auto half = runTracker (g, 44100, 1, 64.0f);
    EXPECT_NEAR (half.bpm, 64.0, 0.05);
    EXPECT_NEAR (half.estimate, 128.0, 2.0);   // the estimate ignores the hint
    const auto slowGroove = test::makeGroove (44100, 40.0, test::steadyBeats (75.0, 0.2, 40.0));
    const auto doubled = runTracker (slowGroove, 44100, 1, 150.0f);
    EXPECT_NEAR (doubled.bpm, 150.0, 0.05);
    EXPECT_LT (worstBeatError (doubled, test::steadyBeats (150.0, 0.2, 40.0), 44100, 3.0), 0.015);

    // A doubled estimate may ask for more than the result range ("160" minimum, 150 found).
    const auto fast = test::makeGroove (44100, 40.0, test::steadyBeats (150.0, 0.2, 40.0));
    const auto above = runTracker (fast, 44100, 1, 300.0f);
    EXPECT_NEAR (above.bpm, 300.0, 0.1);
}

TEST (TempoTracker, FollowsATempoChangeWhereASteadyGridWouldDrift)
{
    // 60 s at 120 BPM, then 60 s at 126 BPM.
    auto beats = test::steadyBeats (120.0, 0.25, 60.0);
    for (double t = beats.back() + 60.0 / 126.0; t < 120.0; t += 60.0 / 126.0)
        beats.push_back (t);
    const auto g = test::makeGroove (44100, 120.0, beats);

    const auto followed = runTracker (g, 44100, 1);
    EXPECT_LT (worstBeatError (followed, beats, 44100, 3.0), 0.03);
    // The beats keep their local tempo.
    int near120 = 0, near126 = 0;
    for (const auto& b : followed.beats)
    {
        near120 += std::abs (b.bpm - 120.0f) < 0.5f;
        near126 += std::abs (b.bpm - 126.0f) < 0.5f;
    }
    EXPECT_GT (near120, 100);
    EXPECT_GT (near126, 100);
}

} // namespace
} // namespace pt
