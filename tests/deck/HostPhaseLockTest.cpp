// The phase hold's arithmetic on a grid and a host position, no audio: where a beat is,
// how far the deck is off the host's beat, and what the hold answers.

#include "deck/BeatGrid.h"
#include "deck/HostPhaseLock.h"
#include "engine/HostPosition.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

namespace pt
{
namespace
{

BeatList beatsEvery (int frames, int count, int first = 0)
{
    BeatList list;
    for (int i = 0; i < count; ++i)
        list.markers.push_back ({ first + i * frames, 120.0 });
    return list;
}

TEST (HostPhaseLock, EveryMarkerIsABeatWhileConstantModeCountsWholeBeatsOnly)
{
    // Markers a beat apart (22050 frames at 120 BPM): a position a quarter beat past
    // marker 3 is a quarter beat into a beat, whatever the downbeat's parity.
    const auto list = beatsEvery (22050, 20);
    for (const int downbeat : { 0, 1 })
    {
        const BeatGrid markers (&list, false, 120.0, 44100.0, 441000.0, downbeat, downbeat * 22050);
        const auto phase = markers.beatPhase (3 * 22050 + 22050 / 4);
        ASSERT_TRUE (phase.has_value());
        EXPECT_NEAR (*phase, 0.25, 1e-4) << "downbeat " << downbeat;
    }
    // Constant mode: points every half beat; a position on a half-beat point is half a
    // beat from the whole beats either side.
    const BeatGrid constant (nullptr, true, 120.0, 44100.0, 441000.0, 0, 0);
    const auto half = constant.beatAt (3 * 22050 + 11025 - 1);
    ASSERT_TRUE (half.has_value());
    EXPECT_NEAR (half->beat, 3 * 22050.0, 1.0);
    EXPECT_NEAR (half->length, 22050.0, 1.0);
    EXPECT_FALSE (BeatGrid (nullptr, false, 120.0, 44100.0, 1000.0, 0, 0).beatAt (10.0).has_value());
}

TEST (HostPhaseLock, TheHoldTrimsSmallErrorsTowardsTheHostAndJumpsLargeOnes)
{
    const auto list = beatsEvery (22050, 40);
    const BeatGrid grid (&list, false, 120.0, 44100.0, 40 * 22050.0, 0, 0);
    const HostPhaseLock hold;
    const double beatSeconds = 0.5;

    struct Case { double deckAheadMs; double hostBeats; bool jump; };
    const Case cases[] = {
        { 0.0, 8.0, false },       // on the beat
        { 0.5, 8.0, false },       // half a millisecond ahead: slow down a little
        { -0.5, 13.0, false },     // behind: speed up
        { 3.0, 16.0, false },      // beyond the trim's reach: the largest trim
        { 40.0, 8.0, true },       // far off: jump
        { -40.0, 8.0, true },
        { 0.5, 7.9999999, false }, // the host's beat wraps: still half a millisecond
    };
    for (const auto& c : cases)
    {
        const double heard = 10 * 22050 + c.deckAheadMs / 1000.0 / beatSeconds * 22050.0;
        const auto error = HostPhaseLock::phaseError (grid, heard, c.hostBeats);
        ASSERT_TRUE (error.has_value());
        EXPECT_NEAR (*error * beatSeconds * 1000.0, c.deckAheadMs, 0.01) << c.deckAheadMs;

        const auto r = hold.follow (grid, heard, { c.hostBeats, 120.0 }, 44100.0, 1.0);
        EXPECT_EQ (r.jump, c.jump) << c.deckAheadMs;
        if (c.jump)
        {
            // The jump lands the heard beat on the host's.
            EXPECT_NEAR (r.shiftFrames, -c.deckAheadMs / 1000.0 * 44100.0, 0.5);
            EXPECT_EQ (r.trim, 1.0);
        }
        else
        {
            // Towards the host, in the hold's steps, never beyond its largest trim.
            const double pull = std::clamp (-c.deckAheadMs / 1000.0 / HostPhaseLock::kPullSeconds,
                                            -HostPhaseLock::kMaxTrim, HostPhaseLock::kMaxTrim);
            const double expected = 1.0 + std::round (pull / HostPhaseLock::kTrimStep) * HostPhaseLock::kTrimStep;
            EXPECT_NEAR (r.trim, expected, 1e-6) << c.deckAheadMs;
        }
    }

    // A grid with no beat near the deck, or a host without a tempo, holds nothing.
    EXPECT_EQ (hold.follow (grid, 100.0 * 22050, { 8.0, 120.0 }, 44100.0, 1.0).trim, 1.0);
    EXPECT_EQ (hold.follow (grid, 10 * 22050 + 100, { 8.0, 0.0 }, 44100.0, 1.0).trim, 1.0);
}

TEST (HostPhaseLock, TheHostsBeatComesFromItsMusicalPositionAndItsBarStart)
{
    HostPosition p;
    p.tempo = 126.0;
    p.timeInSeconds = 10.0;        // at 126 from the start this would be 21 beats ...
    p.ppqPosition = 21.37;         // ... but the tempo changed: the position says 21.37
    p.ppqValid = true;
    EXPECT_NEAR (HostPhaseLock::hostPhase (p.beats()), 0.37, 1e-9);
    p.barStartPpq = 19.5;          // a 7/8 bar: beats are counted from where it starts
    p.barStartValid = true;
    EXPECT_NEAR (HostPhaseLock::hostPhase (p.beats()), -0.13, 1e-9);
    p.ppqValid = false;            // a host that gives seconds only
    p.barStartValid = false;
    EXPECT_NEAR (HostPhaseLock::hostPhase (p.beats()), 0.0, 1e-9);
}

} // namespace
} // namespace pt
