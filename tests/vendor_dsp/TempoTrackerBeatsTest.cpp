#include "vendor_dsp/TempoTrackerBeats.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <vector>

namespace pt
{
namespace
{

using vendor::TempoTrackerBeats;

// An onset envelope of `beats` beats at a period that is not a whole number of frames:
// a hit on every beat, one of `offbeatHeight` halfway between, over a low noise floor.
std::vector<float> beatsAndOffbeats (double period, int beats, float offbeatHeight)
{
    std::vector<float> e (std::size_t (period * (beats + 1)), 0.0f);
    std::uint32_t seed = 12345;
    for (auto& v : e)
    {
        seed = seed * 1664525u + 1013904223u;
        v = 0.2f * float (seed >> 8) / float (1 << 24);
    }
    auto hit = [&e] (double at, float height)
    {
        const auto i = std::size_t (at);
        const float f = float (at - double (i));
        e[i] += height * (1.0f - f);
        e[i + 1] += height * f;
    };
    for (int k = 0; k < beats; ++k)
    {
        hit (3.0 + k * period, 1.0f);
        hit (3.0 + (k + 0.5) * period, offbeatHeight);
    }
    return e;
}

struct GridCase
{
    double period;
    float offbeatHeight;
};

class FittedGrid : public ::testing::TestWithParam<GridCase>
{
};

// Offbeats as loud as the beats (eighth-note riffs) cancel the envelope's component at
// the beat period; the fitted period must still be exact, or a long track drifts by
// half a beat against its grid.
TEST_P (FittedGrid, PeriodIsExactWhetherOrNotTheOffbeatsAreAsLoudAsTheBeats)
{
    const auto c = GetParam();
    const int beats = 400;
    const auto e = beatsAndOffbeats (c.period, beats, c.offbeatHeight);
    const auto grid = TempoTrackerBeats::fitGrid (e, 0, int (e.size()), std::round (c.period), 0.03);
    // Drift over the whole track: under 5 % of a period.
    EXPECT_LT (std::abs (grid.period - c.period) * beats, 0.05 * c.period) << "fitted " << grid.period;
}

INSTANTIATE_TEST_SUITE_P (PeriodsAndOffbeats, FittedGrid,
                          ::testing::Values (GridCase { 54.4, 1.0f }, GridCase { 54.4, 0.7f }, GridCase { 54.4, 0.0f },
                                             GridCase { 36.91, 1.0f }, GridCase { 36.91, 0.0f },
                                             GridCase { 61.3, 1.0f }, GridCase { 61.3, 0.0f }));

} // namespace
} // namespace pt
