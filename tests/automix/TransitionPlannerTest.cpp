#include "automix/TransitionPlanner.h"

#include <gtest/gtest.h>

#include <cmath>

namespace pt::automix
{
namespace
{

constexpr double kRate = 44100.0;

/** A steady grid: `beats` whole beats from `firstBeat`, the bar starting at `downbeat`. */
TrackTiming steady (double bpm, int beats, double musicEndBeat, double firstBeat = 0.0, int downbeat = 0,
                    double musicStart = 0.0)
{
    TrackTiming t;
    t.fileRate = kRate;
    t.tempo = bpm;
    const double beat = 60.0 * kRate / bpm;
    for (int i = 0; i < beats; ++i)
        t.beats.push_back (firstBeat + i * beat);
    t.downbeat = downbeat;
    t.musicStart = musicStart;
    t.musicEnd = firstBeat + musicEndBeat * beat;
    return t;
}

TransitionSettings dj (double seconds, double range = 0.16)
{
    TransitionSettings s;
    s.crossfadeSeconds = seconds;
    s.djStyle = true;
    s.tempoRange = range;
    return s;
}

double beatAt (const TrackTiming& t, int i) { return t.beats[size_t (i)]; }

TEST (TransitionPlanner, DjStyleSpansWholeBarsEndingAtTheMusicEndAndPrefersAPhrase)
{
    struct Case
    {
        const char* what;
        double musicEndBeat;
        double seconds;
        int startBeat, endBeat, bars;
    };
    const Case cases[] = {
        // 16 s at 120 BPM are 8 bars; the music ends on beat 256, a 16-bar phrase line.
        { "ends on a phrase", 256.0, 16.0, 224, 256, 8 },
        // Music ends mid-bar: the transition ends on the bar line before it.
        { "ends mid-bar", 250.0, 4.0, 240, 248, 2 },
        // The latest bar start (228) has an 8-bar phrase line one bar earlier: taken.
        { "moves back to a phrase", 236.5, 4.0, 224, 232, 2 },
        // 7.5 s are 3.75 bars: rounded to 4.
        { "rounds to whole bars", 256.0, 7.5, 240, 256, 4 },
    };
    const auto in = steady (120.0, 200, 200.0);
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        const auto out = steady (120.0, 300, c.musicEndBeat);
        const auto p = TransitionPlanner::plan (out, in, dj (c.seconds));
        ASSERT_TRUE (p.beatMatched);
        EXPECT_DOUBLE_EQ (p.outStart, beatAt (out, c.startBeat));
        EXPECT_DOUBLE_EQ (p.outEnd, beatAt (out, c.endBeat));
        EXPECT_EQ (p.bars, c.bars);
        EXPECT_LE (p.outEnd, out.musicEnd + out.beatFrames() / 4.0);
    }
}

TEST (TransitionPlanner, IncomingStartsOnItsFirstDownbeatAndTheTempoGlidesToItsOwn)
{
    // The incoming grid starts with two pick-up beats (its downbeat is beat 2) and its
    // music only starts shortly before that downbeat.
    const double inBeat = 60.0 * kRate / 126.0;
    const auto in = steady (126.0, 200, 200.0, 1000.0, 2, 1000.0 + 1.9 * inBeat);
    const auto out = steady (120.0, 300, 256.0);
    auto s = dj (16.0);
    s.outgoingRatio = 1.02;   // the outgoing song plays 2% fast
    const auto p = TransitionPlanner::plan (out, in, s);
    ASSERT_TRUE (p.beatMatched);
    EXPECT_DOUBLE_EQ (p.inStart, in.beats[2]);
    EXPECT_DOUBLE_EQ (p.startBpm, 120.0 * 1.02);
    EXPECT_DOUBLE_EQ (p.endBpm, 126.0);
    EXPECT_DOUBLE_EQ (p.bpmAt (0.5), (122.4 + 126.0) / 2.0);
    EXPECT_DOUBLE_EQ (p.progressAt (p.outStart - 1.0), 0.0);
    EXPECT_DOUBLE_EQ (p.progressAt ((p.outStart + p.outEnd) / 2.0), 0.5);
    EXPECT_DOUBLE_EQ (p.progressAt (p.outEnd + 10.0), 1.0);
}

TEST (TransitionPlanner, TempoRangeDecidesBetweenGlideAndPlainCrossfade)
{
    struct Case
    {
        double outBpm, inBpm, range;
        bool matched;
    };
    const Case cases[] = {
        { 120.0, 126.0, 0.16, true },    // 5% within the 8% reach
        { 120.0, 132.0, 0.16, false },   // 10%: too far
        { 120.0, 132.0, 0.24, true },    // within 12%
        { 126.0, 120.0, 0.08, false },   // 4% reach: 5% is too far
        { 120.0, 120.0, 0.04, true },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (testing::Message() << c.outBpm << " -> " << c.inBpm << " range " << c.range);
        const auto out = steady (c.outBpm, 300, 256.0);
        const auto in = steady (c.inBpm, 300, 256.0, 0.0, 0, 500.0);
        const auto p = TransitionPlanner::plan (out, in, dj (8.0, c.range));
        EXPECT_EQ (p.beatMatched, c.matched);
        if (! c.matched)
        {
            // A plain crossfade: the crossfade time before the music ends, from the
            // incoming song's first sound.
            EXPECT_DOUBLE_EQ (p.outEnd, out.musicEnd);
            EXPECT_DOUBLE_EQ (p.outStart, out.musicEnd - 8.0 * kRate);
            EXPECT_DOUBLE_EQ (p.inStart, 500.0);
        }
    }
}

TEST (TransitionPlanner, CrossfadeZeroIsACutAtTheEndOfTheMusic)
{
    const auto in = steady (122.0, 200, 200.0, 300.0, 0, 11000.0);
    TransitionSettings plain;
    plain.crossfadeSeconds = 0.0;

    // Plain: at the music end itself, straight into the incoming song's first sound.
    const auto out = steady (120.0, 300, 255.9);
    auto p = TransitionPlanner::plan (out, in, plain);
    EXPECT_TRUE (p.isCut());
    EXPECT_DOUBLE_EQ (p.outStart, out.musicEnd);
    EXPECT_DOUBLE_EQ (p.inStart, 11000.0);
    EXPECT_FALSE (p.bassSwap);

    // DJ-style: on the bar line nearest the music end, onto the incoming downbeat.
    p = TransitionPlanner::plan (out, in, dj (0.0));
    EXPECT_TRUE (p.isCut());
    EXPECT_TRUE (p.beatMatched);
    EXPECT_DOUBLE_EQ (p.outStart, beatAt (out, 256));
    EXPECT_DOUBLE_EQ (p.inStart, in.beats[4]);   // the bar at beat 0 lies before the music

    // A song ending far from a bar line is cut at its music end, unmatched.
    const auto offBar = steady (120.0, 300, 254.0);
    p = TransitionPlanner::plan (offBar, in, dj (0.0));
    EXPECT_FALSE (p.beatMatched);
    EXPECT_DOUBLE_EQ (p.outStart, offBar.musicEnd);
}

TEST (TransitionPlanner, NothingIsPlannedBeforeWhatWasAlreadyHeard)
{
    const auto out = steady (120.0, 300, 256.0);
    const auto in = steady (120.0, 300, 256.0);

    auto s = dj (16.0);
    s.notBefore = beatAt (out, 230);   // automix came on late: 8 bars no longer fit
    auto p = TransitionPlanner::plan (out, in, s);
    ASSERT_TRUE (p.beatMatched);
    EXPECT_GE (p.outStart, s.notBefore);
    EXPECT_EQ (p.bars, 6);             // bar 232 to the end
    EXPECT_DOUBLE_EQ (p.outStart, beatAt (out, 232));
    EXPECT_DOUBLE_EQ (p.outEnd, beatAt (out, 256));

    TransitionSettings plain;
    plain.crossfadeSeconds = 30.0;
    plain.notBefore = out.musicEnd - 5.0 * kRate;
    p = TransitionPlanner::plan (out, in, plain);
    EXPECT_DOUBLE_EQ (p.outStart, plain.notBefore);
    EXPECT_DOUBLE_EQ (p.outEnd, out.musicEnd);

    // Past the music end already: a cut right here.
    plain.notBefore = out.musicEnd + 100.0;
    p = TransitionPlanner::plan (out, in, plain);
    EXPECT_TRUE (p.isCut());
    EXPECT_DOUBLE_EQ (p.outStart, plain.notBefore);
}

TEST (TransitionPlanner, SongsWithoutAGridMixPlainly)
{
    auto out = steady (120.0, 300, 256.0);
    auto in = steady (120.0, 300, 256.0);
    in.beats.clear();
    EXPECT_FALSE (TransitionPlanner::plan (out, in, dj (8.0)).beatMatched);
    in = steady (120.0, 300, 256.0);
    out.downbeat = -1;
    EXPECT_FALSE (TransitionPlanner::plan (out, in, dj (8.0)).beatMatched);
    out = steady (120.0, 300, 256.0);
    out.tempo = 0.0;
    EXPECT_FALSE (TransitionPlanner::plan (out, in, dj (8.0)).beatMatched);
}

} // namespace
} // namespace pt::automix
