#include "vendor_dsp/TempoTrackerPhase.h"

#include <gtest/gtest.h>

#include <array>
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

} // namespace
} // namespace pt
