/*
 * Checks the beat grid and the tempo rules. A grid is built either as constant half-beat points
 * from tempo, sample rate, length and downbeat, or from a list of markers. The tests check where
 * its points fall, which ones are whole beats, and how the nearest-beat and next-point searches
 * answer. computeTempo is checked for slider range, a held platter, timecode with sync, key lock
 * and bend.
 */
#include "deck/BeatGrid.h"
#include "deck/TempoRatio.h"

#include <gtest/gtest.h>

#include <cmath>

namespace pt
{
namespace
{

TEST (BeatGrid, ConstantGridIsHalfBeatsAnchoredOnTheDownbeat)
{
    // 120 BPM at 44.1 kHz: h = 11025 frames. Downbeat at 1000: f = 1000 / 11025.
    const BeatGrid grid (nullptr, true, 120.0, 44100.0, 100000.0, 0, 1000);
    // The count is the length divided by the half-beat length, truncated: 100000 / 11025 = 9.07
    // gives 9 points.
    EXPECT_EQ (grid.count(), int (100000.0 / 11025.0));
    EXPECT_NEAR (grid.point (0), 1000.0, 1e-9);
    EXPECT_NEAR (grid.point (3), 1000.0 + 3 * 11025.0, 1e-9);
    EXPECT_EQ (grid.downbeatIndex(), 0);

    // A downbeat further in gives a downbeat index of position * tempo / (30 * rate).
    const BeatGrid later (nullptr, true, 120.0, 44100.0, 100000.0, 0, 23050);
    // 23050 x 120 / (30 x 44100) = 2.09, truncated to 2. Point 0 then sits at 23050 - 2 x 11025 =
    // 1000.
    EXPECT_EQ (later.downbeatIndex(), 2);
    // Whole beats are the points whose index has the same parity as the downbeat index, so 0 and 2
    // qualify and 1 does not.
    EXPECT_TRUE (later.isWholeBeat (2));
    EXPECT_TRUE (later.isWholeBeat (0));
    EXPECT_FALSE (later.isWholeBeat (1));
    EXPECT_NEAR (later.point (2), 23050.0, 1e-9);
}

TEST (BeatGrid, NearestBeatSkipsHalfBeatsAndGivesUpFarAway)
{
    BeatList list;
    for (int i = 0; i < 8; ++i)
        list.markers.push_back ({ 10000 + i * 11025, 120.0 });   // downbeat index 0
    const BeatGrid grid (&list, false, 120.0, 44100.0, 200000.0, 0, 10000);

    struct Case { double position; double beat; };
    // With downbeat index 0 the whole beats are the even markers: 10000, 32050, 54100, 76150. For
    // 20000 the half-beat marker at 21025 is closer, but 10000 wins over 32050. For 95000 the last
    // whole beat is 76150, since marker 7 is a half beat.
    for (const auto& c : { Case { 10000.0, 10000.0 }, Case { 20000.0, 10000.0 },
                           Case { 26000.0, 32050.0 }, Case { 0.0, 10000.0 }, Case { 95000.0, 76150.0 } })
    {
        const auto beat = grid.nearestBeat (c.position);
        ASSERT_TRUE (beat.has_value()) << c.position;
        EXPECT_DOUBLE_EQ (*beat, c.beat) << c.position;
    }
    // 400000 - 76150 is well over the 100,000-frame reach.
    EXPECT_FALSE (grid.nearestBeat (400000.0).has_value()) << "100,000 frames or more away";
    // No marker list and not constant mode leaves the grid with no points at all.
    EXPECT_FALSE (BeatGrid (nullptr, false, 120.0, 44100.0, 1000.0, 0, 0).nearestBeat (10.0).has_value());

    // Strictly after: a position equal to point 0 gives index 1, and a position past every point
    // gives the count, 8.
    EXPECT_EQ (grid.firstPointAfter (9999.0), 0);
    EXPECT_EQ (grid.firstPointAfter (10000.0), 1);
    EXPECT_EQ (grid.firstPointAfter (1e9), 8);
}

TEST (TempoRatio, RulesForTimecodeHoldSyncBendAndKey)
{
    TempoInputs base;
    base.rangeFactor = 0.16;

    auto t = base;
    t.pitchSlider = 1.0;
    // Full slider travel gives half the range factor: 1 + 0.16 / 2.
    EXPECT_NEAR (computeTempo (t).ratio, 1.08, 1e-12);

    t = base;
    t.held = true;
    t.pitchSlider = 1.0;
    EXPECT_EQ (computeTempo (t).ratio, 1.0) << "a held platter plays at the track's own speed";

    t = base;
    t.timecode = true;
    t.sync = true;
    t.pitchSlider = 0.6;
    const auto tc = computeTempo (t);
    EXPECT_NEAR (tc.ratio, 1.1, 1e-12);
    EXPECT_TRUE (tc.clearSync);
    EXPECT_EQ (tc.stretch, 1.0);
    EXPECT_EQ (tc.pitch, 1.0);

    t = base;
    t.keyLock = true;
    t.keyTuning = 12.0;
    // Twelve semitones of key tuning is one octave, a pitch factor of 2.
    EXPECT_NEAR (computeTempo (t).pitch, 2.0, 1e-12);
    t.keyLock = false;
    t.pitchSlider = 1.0;
    EXPECT_NEAR (computeTempo (t).pitch, 1.08, 1e-12) << "the key follows the speed";

    t = base;
    t.temporaryPitchOffset = 0.1;
    t.pitchBend = -1;
    // The temporary offset and the bend each give their own factor, and the two multiply.
    EXPECT_NEAR (computeTempo (t).ratio, 0.9 * 0.96, 1e-12);
}

} // namespace
} // namespace pt
