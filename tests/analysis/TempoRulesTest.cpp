/*
 * Pins the tempo rules: the tracker version by track length, the rounding and bounding of the
 * final tempo, the minimum tempo per threshold setting, and the autogain factor derived from a
 * ReplayGain value.
 */
#include "analysis/TempoRules.h"

#include <gtest/gtest.h>

#include <cmath>

namespace pt
{
namespace
{

TEST (TempoRules, TrackerVersionByLength)
{
    struct Case { double frames, rate; int version; };
    // Tracks shorter than 30 seconds get version 0 and longer ones get version 1, so 29.99 s still
    // gets 0.
    const Case cases[] = {
        { 29.0 * 44100, 44100, 0 },
        { 29.99 * 44100, 44100, 0 },
        { 30.0 * 44100, 44100, 1 },
        { 300.0 * 48000, 48000, 1 },
        { 1000, 0.0, 1 },      // unknown rate: the newer tracker
        { 0, 44100, 0 },
    };
    for (const auto& c : cases)
        EXPECT_EQ (tempo::trackerVersionFor (c.frames, c.rate), c.version) << c.frames << " frames at " << c.rate;
}

TEST (TempoRules, RoundingToHundredthsThenBounds)
{
    struct Case { double tracker, kept; };
    // The tempo is rounded to hundredths, then clamped to 30..250, e.g. 127.9949 becomes 127.99
    // and 25 becomes 30.
    const Case cases[] = {
        { 127.995, 128.00 }, { 127.994, 127.99 }, { 128.0, 128.0 }, { 127.9949, 127.99 },
        { 99.999, 100.0 },   { 25.0, 30.0 },      { 300.0, 250.0 }, { 250.004, 250.0 },
        { 0.0, 30.0 },       { 29.995, 30.0 },
    };
    for (const auto& c : cases)
        EXPECT_NEAR (tempo::finalTempo (c.tracker), c.kept, 1e-9) << c.tracker;
}

TEST (TempoRules, MinimumTempoSetting)
{
    // The minimum rises by 20 BPM per index, starting from 60.
    const double expected[] = { 60, 80, 100, 120, 140, 160 };
    for (int i = 0; i < 6; ++i)
        EXPECT_EQ (tempo::minimumTempoFor (i), expected[i]);
}

TEST (TempoRules, AutogainFromReplayGain)
{
    // The factor is 10^((clamp(dB, -24, 24) + 6) / 20), so -6 dB gives 1 and 0 dB gives 10^0.3.
    EXPECT_NEAR (tempo::autogainFor (-6.0), 1.0f, 1e-6);
    EXPECT_NEAR (tempo::autogainFor (-30.0), std::pow (10.0, -0.9), 1e-6);   // bounded at -24 dB
    EXPECT_NEAR (tempo::autogainFor (-24.0), std::pow (10.0, -0.9), 1e-6);
    EXPECT_NEAR (tempo::autogainFor (30.0), std::pow (10.0, 1.5), 1e-4);     // bounded at +24 dB
    EXPECT_NEAR (tempo::autogainFor (0.0), std::pow (10.0, 0.3), 1e-6);
    EXPECT_NEAR (tempo::autogainFor (-24601.0), std::pow (10.0, -0.9), 1e-6); // no measurement
}

} // namespace
} // namespace pt
