#include "vendor_dsp/TempoTrackerPhase.h"

#include "vendor_dsp/TempoTrackerChroma.h"

#include <algorithm>
#include <array>
#include <cmath>

namespace pt::vendor
{

namespace
{
// Swing: the event a third of a period after the grid must clearly beat the one two
// thirds after it, and be a real event (not a ghost note).
constexpr double kSwingDominance = 1.5;
constexpr double kSwingPresence = 0.3;
constexpr double kSwingStraightShare = 0.5;
// Offbeat: onsets half a period away at least this strong relative to the grid's, and
// the harmony changing there by this many standard deviations more.
constexpr double kOffbeatStrength = 0.6;
constexpr double kHarmonyMargin = 0.3;
// Offbeat-accented styles (ska, the skank of punk and reggae) put a loud chop on every
// offbeat and the kick drum and bass on the beats. When the grid has locked onto the
// chop, the low band says so: its onsets half a period away outweigh those on the grid
// by this factor, and are a real part of the low band (its envelope has unit mean
// square), not the tail of a sustained bass.
constexpr double kLowBandLead = 3.0;
constexpr double kLowBandPresence = 1.0;
// Drums alone half a period away (see onlyDrumsHalfAway): the percussive band's share
// of the onsets there, that share against the grid's, the loudest drum hit there against
// the grid's loudest, and the low band's loudest there against the grid's.
constexpr double kDrumShareHalf = 1.6;
constexpr double kDrumShareLead = 1.6;
constexpr double kDrumReach = 0.95;
constexpr double kDrumLowReach = 0.15;

/** Mean over the grid's beats of the strongest envelope value near beat + fraction. */
double strengthAt (const std::vector<double>& beats, double period, const std::vector<float>& e, double fraction)
{
    const int reach = std::max (1, int (std::lround (0.03 * period)));
    double sum = 0.0;
    int count = 0;
    for (double b : beats)
    {
        const int centre = int (std::lround (b + fraction * period));
        if (centre - reach < 0 || centre + reach >= int (e.size()))
            continue;
        float peak = 0.0f;
        for (int k = centre - reach; k <= centre + reach; ++k)
            peak = std::max (peak, e[size_t (k)]);
        sum += peak;
        ++count;
    }
    return count > 0 ? sum / count : 0.0;
}

/** strengthAt for each of the four positions of a four-beat cycle of the grid. */
std::array<double, 4> cycleStrengths (const std::vector<double>& beats, double period, const std::vector<float>& e,
                                      double fraction)
{
    std::array<double, 4> out {};
    for (size_t c = 0; c < 4; ++c)
    {
        std::vector<double> some;
        for (size_t i = c; i < beats.size(); i += 4)
            some.push_back (beats[i]);
        out[c] = strengthAt (some, period, e, fraction);
    }
    return out;
}

double sumOf (const std::array<double, 4>& a) { return a[0] + a[1] + a[2] + a[3]; }
double maxOf (const std::array<double, 4>& a) { return *std::max_element (a.begin(), a.end()); }

/** Reggae's one-drop and rockers beats: the skank, the bass and the organ all sound on
    the offbeats, so every tonal cue puts the grid there; the beat itself carries only the
    drums (a kick, once a bar in the one-drop, and a side-stick). A grid that has locked
    onto such a chop shows it in the percussive band: half a period away the onsets are
    mostly drums (their share of all onsets well above the grid's), the loudest of them
    is as loud as anything percussive on the grid, and they reach into the low band (a
    kick, not a lone hi-hat). The grid's own positions are taken per beat of a four-beat
    cycle, because the one-drop's drum hit falls on one beat of the four. */
bool onlyDrumsHalfAway (const TempoTrackerBeats::Result& r, const std::vector<float>& e,
                        const std::vector<float>& low, const std::vector<float>& drums)
{
    const double p = r.period;
    const auto drumsGrid = cycleStrengths (r.beats, p, drums, 0.0), drumsHalf = cycleStrengths (r.beats, p, drums, 0.5);
    const auto allGrid = cycleStrengths (r.beats, p, e, 0.0), allHalf = cycleStrengths (r.beats, p, e, 0.5);
    const auto lowGrid = cycleStrengths (r.beats, p, low, 0.0), lowHalf = cycleStrengths (r.beats, p, low, 0.5);
    const double tiny = 1e-9;
    const double gridShare = sumOf (drumsGrid) / std::max (tiny, sumOf (allGrid));
    const double halfShare = sumOf (drumsHalf) / std::max (tiny, sumOf (allHalf));
    return halfShare > kDrumShareHalf && halfShare > kDrumShareLead * gridShare
        && maxOf (drumsHalf) > kDrumReach * maxOf (drumsGrid)
        && maxOf (lowHalf) > kDrumLowReach * maxOf (lowGrid);
}
}

double TempoTrackerPhase::beatShift (const TempoTrackerBeats::Result& r, const std::vector<float>& e,
                                     const std::vector<float>& low, const std::vector<float>& chroma,
                                     int chromaEvery, int chromaLag,
                                     const std::vector<float>& drums)
{
    if (! r.oneGrid || r.beats.size() < 8 || r.period < 4.0)
        return 0.0;
    const double p = r.period;

    const double atGrid = strengthAt (r.beats, p, e, 0.0);
    const double third = strengthAt (r.beats, p, e, 1.0 / 3.0);
    const double twoThirds = strengthAt (r.beats, p, e, 2.0 / 3.0);
    const double half = strengthAt (r.beats, p, e, 0.5);
    // Swung music has (almost) nothing on the straight offbeat; music with straight
    // eighths and a figure a third in is not swung.
    if (third > kSwingDominance * twoThirds && third > kSwingPresence * atGrid && half < kSwingStraightShare * third)
        return p / 3.0;

    const double lowAtGrid = strengthAt (r.beats, p, low, 0.0);
    const double lowAtHalf = strengthAt (r.beats, p, low, 0.5);
    if (lowAtHalf > kLowBandLead * lowAtGrid && lowAtHalf > kLowBandPresence)
        return 0.5 * p;

    if (half < kOffbeatStrength * atGrid)
    {
        if (! drums.empty() && onlyDrumsHalfAway (r, e, low, drums))
            return 0.5 * p;
        return 0.0;
    }

    // Harmonic change at a position: the pitch-class profile of the half period after it
    // against that of the half period before it (cosine distance).
    auto profile = [&] (double from, double to) { return chromaProfile (chroma, from, to, chromaEvery, chromaLag).sum; };
    auto change = [&] (double at)
    {
        const auto before = profile (at - 0.5 * p, at);
        const auto after = profile (at, at + 0.5 * p);
        double ab = 0.0, aa = 0.0, bb = 0.0;
        for (size_t k = 0; k < 12; ++k)
        {
            ab += before[k] * after[k];
            aa += before[k] * before[k];
            bb += after[k] * after[k];
        }
        return aa > 1e-12 && bb > 1e-12 ? 1.0 - ab / std::sqrt (aa * bb) : 0.0;
    };

    std::vector<double> onGrid, offGrid;
    for (double b : r.beats)
    {
        onGrid.push_back (change (b));
        offGrid.push_back (change (b + 0.5 * p));
    }
    double mean = 0.0, var = 0.0, diff = 0.0;
    for (size_t i = 0; i < onGrid.size(); ++i)
    {
        mean += onGrid[i] + offGrid[i];
        diff += offGrid[i] - onGrid[i];
    }
    const double n = double (onGrid.size());
    mean /= 2.0 * n;
    for (size_t i = 0; i < onGrid.size(); ++i)
        var += (onGrid[i] - mean) * (onGrid[i] - mean) + (offGrid[i] - mean) * (offGrid[i] - mean);
    const double sd = std::sqrt (var / (2.0 * n));
    if (sd > 1e-9 && diff / n / sd > kHarmonyMargin)
        return 0.5 * p;
    return 0.0;
}

} // namespace pt::vendor
