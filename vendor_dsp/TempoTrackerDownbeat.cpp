/*
 * Picks the bar length (three or four beats) and the index of the first downbeat from a list of
 * beat positions. Each beat gets a harmonic-change value and a bass value, and both are
 * standardised over the track and then added with weights 1.0 and 0.7. The harmonic-change value
 * is the cosine distance between the pitch-class profile of the two beats after it and that of the
 * two beats before it. The bass value is the log of the strongest low onset within two frames of
 * the beat. Every phase of each bar length is scored on that combined cue, and three wins only
 * when clearly ahead.
 */
#include "vendor_dsp/TempoTrackerDownbeat.h"

#include "vendor_dsp/TempoTrackerChroma.h"

#include <algorithm>
#include <array>
#include <cmath>

namespace pt::vendor
{

namespace
{
// Three beats a bar must beat four by this factor: most DJ music is in four.
constexpr double kThreePreference = 1.35;
constexpr double kHarmonyWeight = 1.0;
constexpr double kBassWeight = 0.7;

using Profile = std::array<double, 12>;

// Z-scores in place; when the spread is below 1e-12 every entry becomes 0, so a flat cue adds
// nothing instead of dividing by zero.
void standardise (std::vector<double>& v)
{
    if (v.empty())
        return;
    double mean = 0.0;
    for (double x : v)
        mean += x;
    mean /= double (v.size());
    double var = 0.0;
    for (double x : v)
        var += (x - mean) * (x - mean);
    const double sd = std::sqrt (var / double (v.size()));
    for (double& x : v)
        x = sd > 1e-12 ? (x - mean) / sd : 0.0;
}

double cosineDistance (const Profile& a, const Profile& b)
{
    double ab = 0.0, aa = 0.0, bb = 0.0;
    for (size_t i = 0; i < 12; ++i)
    {
        ab += a[i] * b[i];
        aa += a[i] * a[i];
        bb += b[i] * b[i];
    }
    // A silent side (all-zero profile) counts as no change; the profiles are sums of non-negative
    // values, so the distance lies in [0, 1].
    if (aa <= 1e-12 || bb <= 1e-12)
        return 0.0;
    return 1.0 - ab / std::sqrt (aa * bb);
}
}

TempoTrackerDownbeat::Result TempoTrackerDownbeat::find (const std::vector<double>& beats,
                                                         const std::vector<float>& lowOnset,
                                                         const std::vector<float>& chroma,
                                                         int chromaEvery, int chromaLag)
{
    Result result;
    const size_t n = beats.size();
    // Fewer than eight beats leave the defaults: four beats a bar, first downbeat at beat 0.
    if (n < 8)
        return result;

    // Pitch-class profile of each beat: the mean of the frames inside it, with each
    // frame's profile first made relative to its own mean (the tonal shape, not level).
    std::vector<Profile> profile (n);
    for (size_t i = 0; i < n; ++i)
    {
        const double from = beats[i];
        // The last beat has no successor, so its span repeats the previous interval; beats[i - 1]
        // exists because n >= 8.
        const double to = i + 1 < n ? beats[i + 1] : beats[i] + (beats[i] - beats[i - 1]);
        const auto shape = chromaProfile (chroma, from, to, chromaEvery, chromaLag);
        Profile p = shape.sum;
        const int count = shape.frames;
        if (count > 0)
            for (double& v : p)
                v /= count;
        profile[i] = p;
    }

    // Harmonic change at beat i: two beats after against two beats before.
    std::vector<double> harmony (n, 0.0), bass (n, 0.0);
    // Runs for i = 2..n-2, so beats 0, 1 and n-1 keep harmony 0; for i = 2 the sum of beats 0 and
    // 1 is compared with that of beats 2 and 3.
    for (size_t i = 2; i + 2 <= n; ++i)
    {
        Profile before {}, after {};
        for (size_t k = 0; k < 12; ++k)
        {
            before[k] = profile[i - 2][k] + profile[i - 1][k];
            after[k] = profile[i][k] + profile[i + 1 < n ? i + 1 : i][k];
        }
        harmony[i] = cosineDistance (before, after);
    }
    for (size_t i = 0; i < n; ++i)
    {
        const int centre = int (std::lround (beats[i]));
        float peak = 0.0f;
        for (int k = centre - 2; k <= centre + 2; ++k)
            if (k >= 0 && k < int (lowOnset.size()))
                peak = std::max (peak, lowOnset[size_t (k)]);
        bass[i] = std::log1p (peak);
    }
    standardise (harmony);
    standardise (bass);

    std::vector<double> cue (n);
    for (size_t i = 0; i < n; ++i)
        cue[i] = kHarmonyWeight * harmony[i] + kBassWeight * bass[i];

    // For a bar length m and start position r: mean cue on bar starts minus the mean
    // elsewhere.
    auto best = [&] (int m, int& phaseOut)
    {
        double bestScore = -1e300;
        for (int r = 0; r < m; ++r)
        {
            double on = 0.0, off = 0.0;
            int nOn = 0, nOff = 0;
            for (size_t i = 0; i < n; ++i)
                if (int (i % size_t (m)) == r)
                {
                    on += cue[i];
                    ++nOn;
                }
                else
                {
                    off += cue[i];
                    ++nOff;
                }
            // Phase r marks beats r, r + m, r + 2m... as bar starts, so r is also the first
            // downbeat's index; with m = 4, n = 10, r = 1, beats 1, 5 and 9 are on and the other
            // seven off.
            const double score = (nOn > 0 ? on / nOn : 0.0) - (nOff > 0 ? off / nOff : 0.0);
            if (score > bestScore)
            {
                bestScore = score;
                phaseOut = r;
            }
        }
        return bestScore;
    };

    int phase4 = 0, phase3 = 0;
    const double score4 = best (4, phase4);
    const double score3 = best (3, phase3);
    // Both scores use the same standardised cue: with score4 = 0.4 three needs more than 0.54, and
    // if score4 is negative any positive score3 wins.
    if (score3 > 0.0 && score3 > kThreePreference * score4)
    {
        result.beatsPerBar = 3;
        result.firstDownbeat = phase3;
    }
    else
    {
        result.beatsPerBar = 4;
        result.firstDownbeat = phase4;
    }
    return result;
}

} // namespace pt::vendor
