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
// The low band and the kick agreeing on the position halfway between the grid's beats:
// each at least this much stronger there, with the onsets there at least kAgreeOffbeat
// of the grid's and the harmony changing on the grid at most kAgreeChords as much as there.
constexpr double kAgreeLead = 1.1;
constexpr double kAgreeOffbeat = 0.5;
constexpr double kAgreeChords = 1.2;
// Drums alone half a period away (see onlyDrumsHalfAway): the percussive band's share
// of the onsets there, that share against the grid's, the loudest drum hit there against
// the grid's loudest, and the low band's loudest there against the grid's.
constexpr double kDrumShareHalf = 1.6;
constexpr double kDrumShareLead = 1.6;
constexpr double kDrumReach = 0.95;
constexpr double kDrumLowReach = 0.15;
// A chop that itself reads as a drum (a muted guitar) hides the drums half a period
// away from the share above; then the grid still moves when the onsets there are rather
// more percussive than the grid's (both figures), the loudest low drum hit of the cycle
// is there (a kick, louder than any bass attack on the grid), and the chord attacks are
// on the grid: the pitched rise half a period away under this share of the grid's.
constexpr double kChordDrumShareHalf = 1.2;
constexpr double kChordDrumShareLead = 1.2;
constexpr double kKickLead = 1.0;
constexpr double kTonalHalfShare = 0.3;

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

/** How much new pitched sound starts near beat + fraction, averaged over the grid's
    beats: the rise of each pitch class from the pitch-class frame that ends at the
    position to the one that starts there, less the median rise over the twelve (what a
    drum hit or a swell adds to every class alike), summed where positive. A chord that
    stops adds nothing; one that starts adds the rise of its notes. */
double tonalAttackAt (const std::vector<double>& beats, double period, const std::vector<float>& chroma,
                      int every, int lag, double fraction)
{
    const int count = int (chroma.size() / 12);
    if (count == 0 || every <= 0)
        return 0.0;
    // A pitch-class window spans 2 * lag + 4 onset frames (2048 samples against the
    // onset window's 512, at 128 a hop), so frames `span` apart do not overlap.
    const int span = (2 * lag + 4 + every - 1) / every;
    double sum = 0.0;
    int n = 0;
    std::array<double, 12> rise {}, sorted {};
    for (double b : beats)
    {
        const double t = b + fraction * period;
        const int centre = int (std::lround ((t + 2 * lag + 2) / every));   // its window starts at t
        if (centre - 1 - span < 0 || centre + 1 >= count)
            continue;
        double best = 0.0;
        for (int j = centre - 1; j <= centre + 1; ++j)
        {
            const float* after = chroma.data() + size_t (j) * 12;
            const float* before = chroma.data() + size_t (j - span) * 12;
            for (size_t k = 0; k < 12; ++k)
                rise[k] = double (after[k]) - double (before[k]);
            sorted = rise;
            std::nth_element (sorted.begin(), sorted.begin() + 6, sorted.end());
            const double common = sorted[6];
            double pitched = 0.0;
            for (double v : rise)
                pitched += std::max (0.0, v - common);
            best = std::max (best, pitched);
        }
        sum += best;
        ++n;
    }
    return n > 0 ? sum / n : 0.0;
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

/** The same beats played with a muted-guitar chop: the chop is short and dull, so the
    percussive band counts it as a drum and the grid's share of drum onsets is as high as
    anywhere. What still tells it from a drum is its pitch: the chords start on the grid
    and nothing pitched starts half a period away, where the kick is the loudest low drum
    hit of the cycle. On a grid that is right, the chords or the bass start on it, or the
    kick falls on it. */
bool chordsOnGridKickHalfAway (const TempoTrackerBeats::Result& r, const std::vector<float>& e,
                               const std::vector<float>& low, const std::vector<float>& drums,
                               const std::vector<float>& lowDrums, const std::vector<float>& chroma,
                               int every, int lag)
{
    const double p = r.period;
    const double tiny = 1e-9;
    const double gridShare = sumOf (cycleStrengths (r.beats, p, drums, 0.0))
                           / std::max (tiny, sumOf (cycleStrengths (r.beats, p, e, 0.0)));
    const double halfShare = sumOf (cycleStrengths (r.beats, p, drums, 0.5))
                           / std::max (tiny, sumOf (cycleStrengths (r.beats, p, e, 0.5)));
    const double lowReach = maxOf (cycleStrengths (r.beats, p, low, 0.5))
                          / std::max (tiny, maxOf (cycleStrengths (r.beats, p, low, 0.0)));
    const double kickLead = maxOf (cycleStrengths (r.beats, p, lowDrums, 0.5))
                          / std::max (tiny, maxOf (cycleStrengths (r.beats, p, lowDrums, 0.0)));
    const double tonalGrid = tonalAttackAt (r.beats, p, chroma, every, lag, 0.0);
    const double tonalHalf = tonalAttackAt (r.beats, p, chroma, every, lag, 0.5);
    const double tonalRatio = tonalHalf / std::max (tiny, tonalGrid);
    return halfShare > kChordDrumShareHalf && halfShare > kChordDrumShareLead * gridShare
        && lowReach > kDrumLowReach && kickLead > kKickLead && tonalGrid > tiny && tonalRatio < kTonalHalfShare;
}
}

double TempoTrackerPhase::strengthAt (const std::vector<double>& beats, double period, const std::vector<float>& e,
                                      double fraction)
{
    return vendor::strengthAt (beats, period, e, fraction);
}

double TempoTrackerPhase::beatShift (const TempoTrackerBeats::Result& r, const std::vector<float>& e,
                                     const std::vector<float>& low, const std::vector<float>& chroma,
                                     int chromaEvery, int chromaLag,
                                     const std::vector<float>& drums, const std::vector<float>& lowDrums)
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

    // The loudest onsets on the grid, but the bass and the kick both halfway between, and
    // the harmony changing no more on the grid than there: a loud offbeat (hats, a chord
    // chop, a snare pushed by the mix) has the grid; the beat is where the low end agrees.
    if (half > kAgreeOffbeat * atGrid && ! lowDrums.empty() && lowAtHalf > kAgreeLead * lowAtGrid
        && strengthAt (r.beats, p, lowDrums, 0.5) > kAgreeLead * strengthAt (r.beats, p, lowDrums, 0.0))
    {
        double changeGrid = 0.0, changeHalf = 0.0;
        for (double b : r.beats)
        {
            changeGrid += change (b);
            changeHalf += change (b + 0.5 * p);
        }
        if (changeGrid <= kAgreeChords * changeHalf)
            return 0.5 * p;
    }

    if (half < kOffbeatStrength * atGrid)
    {
        if (! drums.empty() && onlyDrumsHalfAway (r, e, low, drums))
            return 0.5 * p;
        if (! drums.empty() && ! lowDrums.empty()
            && chordsOnGridKickHalfAway (r, e, low, drums, lowDrums, chroma, chromaEvery, chromaLag))
            return 0.5 * p;
        return 0.0;
    }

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
