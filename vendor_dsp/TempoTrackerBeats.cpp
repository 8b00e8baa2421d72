#include "vendor_dsp/TempoTrackerBeats.h"

#include <algorithm>
#include <cmath>
#include <utility>

namespace pt::vendor
{

namespace
{
// How hard the beat chain holds on to the period: a beat 10 % early or late costs about
// three times an average onset, so the chain bends for tempo drift, not for a fill.
constexpr double kTightness = 300.0;
// A chained beat is on the fitted grid when it lies within this share of a period
// (about 60 ms at 120 BPM), or within this many onset frames at fast tempos.
constexpr double kOnGridShare = 0.12;
constexpr double kOnGridMinFrames = 3.0;
// Steady when this share of chained beats sits on one grid.
constexpr double kSteadyShare = 0.75;
// A run needs this many beats before it gets a grid of its own.
constexpr int kMinRunBeats = 16;
// A run's last beats leave it when they are off its line by more than this share of a
// period (about 20 ms at 120 BPM): the drift at the start of a tempo change.
constexpr double kRunEndShare = 0.04;
constexpr int kPhaseBins = 48;

double wrapToHalfPeriod (double d, double p) noexcept
{
    d = std::fmod (d, p);
    if (d < 0.0)
        d += p;
    return d > 0.5 * p ? d - p : d;
}

double median (std::vector<double> v)
{
    if (v.empty())
        return 0.0;
    const auto mid = v.begin() + std::ptrdiff_t (v.size() / 2);
    std::nth_element (v.begin(), mid, v.end());
    return *mid;
}
}

std::vector<int> TempoTrackerBeats::chainBeats (const std::vector<float>& e, double period)
{
    const int n = int (e.size());
    std::vector<int> beats;
    if (n == 0 || period < 2.0)
        return beats;

    const int minStep = std::max (1, int (std::floor (period * 0.67)));
    const int maxStep = int (std::ceil (period * 1.5));
    std::vector<double> penalty (size_t (maxStep + 1), 0.0);
    for (int d = minStep; d <= maxStep; ++d)
    {
        const double l = std::log (d / period);
        penalty[size_t (d)] = kTightness * l * l;
    }

    std::vector<double> score (size_t (n), 0.0);
    std::vector<int> back (size_t (n), -1);
    for (int i = 0; i < n; ++i)
    {
        double best = 0.0;
        int from = -1;
        for (int d = minStep; d <= maxStep && d <= i; ++d)
        {
            const double s = score[size_t (i - d)] - penalty[size_t (d)];
            if (s > best)
            {
                best = s;
                from = i - d;
            }
        }
        score[size_t (i)] = e[size_t (i)] + best;
        back[size_t (i)] = from;
    }

    // End on the best-scoring frame of the last period.
    int end = n - 1;
    for (int i = std::max (0, n - int (period)); i < n; ++i)
        if (score[size_t (i)] > score[size_t (end)])
            end = i;
    for (int i = end; i >= 0; i = back[size_t (i)])
        beats.push_back (i);
    std::reverse (beats.begin(), beats.end());
    return beats;
}

TempoTrackerBeats::Grid TempoTrackerBeats::fitGrid (const std::vector<float>& e, int from, int to,
                                                    double period, double range)
{
    Grid grid;
    from = std::max (0, from);
    to = std::min (int (e.size()), to);
    if (to - from < 2 || period < 2.0)
        return grid;

    double hist[kPhaseBins];
    auto scoreFor = [&] (double p, double* phaseOut)
    {
        std::fill (hist, hist + kPhaseBins, 0.0);
        const double step = 1.0 / p;
        double phase = std::fmod (double (from) / p, 1.0);
        for (int i = from; i < to; ++i)
        {
            hist[int (phase * kPhaseBins)] += e[size_t (i)];
            phase += step;
            if (phase >= 1.0)
                phase -= 1.0;
        }
        // Smooth over about a frame either way, circularly, and take the peak.
        const int spread = std::max (1, int (std::lround (kPhaseBins / p)));
        double best = -1.0;
        int bestBin = 0;
        for (int b = 0; b < kPhaseBins; ++b)
        {
            double s = 0.0;
            for (int k = -spread; k <= spread; ++k)
                s += hist[(b + k + kPhaseBins) % kPhaseBins] * (spread + 1 - std::abs (k));
            if (s > best)
            {
                best = s;
                bestBin = b;
            }
        }
        if (phaseOut != nullptr)
        {
            // Circular centroid of the peak's neighbourhood, for a phase finer than a bin.
            double sx = 0.0, sy = 0.0;
            const int reach = std::max (2, kPhaseBins / 10);
            for (int k = -reach; k <= reach; ++k)
            {
                const int b = (bestBin + k + kPhaseBins) % kPhaseBins;
                const double angle = 2.0 * M_PI * (b + 0.5) / kPhaseBins;
                sx += hist[b] * std::cos (angle);
                sy += hist[b] * std::sin (angle);
            }
            double frac = std::atan2 (sy, sx) / (2.0 * M_PI);
            if (frac < 0.0)
                frac += 1.0;
            *phaseOut = frac * p;
        }
        return best;
    };

    auto search = [&] (double centre, double span, double relStep)
    {
        double bestP = centre, bestS = -1.0;
        for (double r = -span; r <= span + 1e-12; r += relStep)
        {
            const double p = centre * (1.0 + r);
            const double s = scoreFor (p, nullptr);
            if (s > bestS)
            {
                bestS = s;
                bestP = p;
            }
        }
        return bestP;
    };

    // The fine search maximises the power of the envelope at the period and at half of it
    // (its first two Fourier coefficients there): smooth in the period, so it settles on the
    // exact tempo where the histogram peak only moves bin by bin. The half period counts
    // because where the offbeats are as loud as the beats (eighth-note riffs, a backbeat
    // with hats between) they cancel the beat's own coefficient, which then peaks wherever
    // a few stretches happen to line up, up to 0.1 % off the tempo: half a beat of drift
    // over a long track.
    auto resultant = [&] (double q)
    {
        double sx = 0.0, sy = 0.0;
        const double w = 2.0 * M_PI / q;
        // Rotate a unit phasor instead of calling sin and cos per frame.
        double c = std::cos (w * from), sn = std::sin (w * from);
        const double cw = std::cos (w), sw = std::sin (w);
        for (int i = from; i < to; ++i)
        {
            sx += e[size_t (i)] * c;
            sy += e[size_t (i)] * sn;
            const double nc = c * cw - sn * sw;
            sn = sn * cw + c * sw;
            c = nc;
        }
        return sx * sx + sy * sy;
    };

    double p = search (period, range, 0.0005);
    double bestFine = -1.0;
    const double coarse = p;
    for (double r = -0.0008; r <= 0.0008 + 1e-12; r += 0.00002)
    {
        const double q = coarse * (1.0 + r);
        const double s = resultant (q) + resultant (0.5 * q);
        if (s > bestFine)
        {
            bestFine = s;
            p = q;
        }
    }
    grid.period = p;
    grid.score = scoreFor (p, &grid.phase);
    return grid;
}

void TempoTrackerBeats::shiftGrid (Result& result, double shift, int from, int to)
{
    if (! result.oneGrid || result.period <= 0.0)
        return;
    const double p = result.period;
    result.phase = std::fmod (result.phase + shift, p);
    if (result.phase < 0.0)
        result.phase += p;
    result.beats.clear();
    result.periods.clear();
    double k = std::ceil ((from - 0.5 * p - result.phase) / p);
    for (double t = result.phase + k * p; t < to; t = result.phase + (++k) * p)
    {
        result.beats.push_back (t);
        result.periods.push_back (p);
    }
}

TempoTrackerBeats::Result TempoTrackerBeats::track (const std::vector<float>& e, double period,
                                                    int activeStart, int activeEnd, bool steadyOnly)
{
    Result result;
    const int n = int (e.size());
    activeStart = std::clamp (activeStart, 0, n);
    activeEnd = std::clamp (activeEnd, activeStart, n);
    if (activeEnd - activeStart < 2 || period < 2.0)
        return result;

    const auto chain = chainBeats (e, period);
    std::vector<int> active;
    for (int b : chain)
        if (b >= activeStart && b < activeEnd)
            active.push_back (b);

    std::vector<double> intervals;
    for (size_t i = 1; i < active.size(); ++i)
        intervals.push_back (double (active[i] - active[i - 1]));
    const double chainPeriod = intervals.empty() ? period : median (intervals);

    auto grid = fitGrid (e, activeStart, activeEnd, chainPeriod, 0.03);
    if (grid.period <= 0.0)
        return result;

    const double tolerance = std::max (kOnGridMinFrames, kOnGridShare * grid.period);
    // With offbeats as loud as the beats all through (chords pushed onto them, eighth-note
    // riffs), the envelope's phase histogram has two near-equal peaks half a period apart;
    // the beat is the one most of the chain sits on.
    {
        int near = 0, half = 0;
        for (int b : active)
        {
            const double d = std::abs (wrapToHalfPeriod (b - grid.phase, grid.period));
            near += d <= tolerance ? 1 : 0;
            half += std::abs (d - 0.5 * grid.period) <= tolerance ? 1 : 0;
        }
        if (half > near)
            grid.phase = std::fmod (grid.phase + 0.5 * grid.period, grid.period);
    }
    // A chain that leaves the grid by half a period and stays there for a long stretch at
    // the grid's own period has not changed tempo: it followed the offbeats through a quiet
    // intro or a break (pushed chords, a syncopated figure) where no drums hold the beat.
    // Such stretches count as on the grid, so the one grid covers them too.
    int onGrid = 0, offbeatRun = 0;
    std::vector<std::pair<int, int>> offbeatStretches;   // first and last chained beat
    for (size_t i = 0; i <= active.size(); ++i)
    {
        const bool atEnd = i == active.size();
        const double d = atEnd ? 0.0 : wrapToHalfPeriod (active[i] - grid.phase, grid.period);
        if (! atEnd && std::abs (d) <= tolerance)
            ++onGrid;
        if (! atEnd && std::abs (std::abs (d) - 0.5 * grid.period) <= tolerance)
        {
            ++offbeatRun;
            continue;
        }
        if (offbeatRun >= kMinRunBeats)
        {
            onGrid += offbeatRun;
            offbeatStretches.push_back ({ active[i - size_t (offbeatRun)], active[i - 1] });
        }
        offbeatRun = 0;
    }
    // The offbeat stretches pull the fitted period (their pulse is in antiphase with the
    // grid's): fit the grid again where the beat is held, and lay it over them.
    if (! offbeatStretches.empty())
    {
        auto held = e;
        for (const auto& [first, last] : offbeatStretches)
            for (int k = std::max (0, int (first - 0.5 * grid.period)); k < std::min (n, int (last + 0.5 * grid.period)); ++k)
                held[size_t (k)] = 0.0f;
        const auto refit = fitGrid (held, activeStart, activeEnd, grid.period, 0.01);
        if (refit.period > 0.0)
            grid = refit;
    }
    result.steadiness = active.empty() ? 1.0 : double (onGrid) / double (active.size());

    auto emitGrid = [&result] (double p, double phase, double from, double to)
    {
        double k = std::ceil ((from - phase) / p);
        for (double t = phase + k * p; t < to; t = phase + (++k) * p)
        {
            result.beats.push_back (t);
            result.periods.push_back (p);
        }
    };

    if (steadyOnly || result.steadiness >= kSteadyShare || active.size() < size_t (kMinRunBeats))
    {
        emitGrid (grid.period, grid.phase, activeStart - 0.5 * grid.period, activeEnd);
        result.period = grid.period;
        result.oneGrid = true;
        result.phase = grid.phase;
        return result;
    }

    // Not steady: cut the chain into straight runs.
    struct Run { size_t first, last; };
    std::vector<Run> runs;
    size_t start = 0;
    while (start < active.size())
    {
        size_t end = start;
        double sumI = 0, sumT = 0, sumII = 0, sumIT = 0;
        auto add = [&] (size_t j)
        {
            const double i = double (j - start), t = active[j];
            sumI += i; sumT += t; sumII += i * i; sumIT += i * t;
        };
        add (start);
        while (end + 1 < active.size())
        {
            const size_t j = end + 1;
            const double count = double (end - start + 1);
            double predicted;
            if (count < 4)
                predicted = active[end] + (count >= 2 ? double (active[end] - active[end - 1]) : chainPeriod);
            else
            {
                const double slope = (count * sumIT - sumI * sumT) / (count * sumII - sumI * sumI);
                const double offset = (sumT - slope * sumI) / count;
                predicted = offset + slope * double (j - start);
            }
            const double slack = count < 4 ? 0.15 * chainPeriod : tolerance;
            if (std::abs (active[j] - predicted) > slack)
                break;
            add (j);
            end = j;
        }
        // A tempo change shows first as a few beats drifting off the line, each still
        // within the tolerance: hand those to the next run.
        const double count = double (end - start + 1);
        if (count >= 4)
        {
            const double slope = (count * sumIT - sumI * sumT) / (count * sumII - sumI * sumI);
            const double offset = (sumT - slope * sumI) / count;
            while (end > start + 3
                   && std::abs (active[end] - (offset + slope * double (end - start))) > kRunEndShare * chainPeriod)
                --end;
        }
        runs.push_back ({ start, end });
        start = end + 1;
    }

    std::vector<double> beats, periods;
    double longest = 0.0;
    result.period = chainPeriod;
    for (const auto& run : runs)
    {
        const size_t count = run.last - run.first + 1;
        if (count >= size_t (kMinRunBeats))
        {
            const double from = active[run.first], to = active[run.last];
            const double p = (to - from) / double (count - 1);
            const auto g = fitGrid (e, int (from - 0.5 * p), int (to + 0.5 * p) + 1, p, 0.01);
            // Only over the run itself: at its ends the neighbouring run takes over.
            emitGrid (g.period, g.phase, from - 0.25 * g.period, to + 0.25 * g.period);
            if (to - from > longest)
            {
                longest = to - from;
                result.period = g.period;
            }
        }
        else
            for (size_t j = run.first; j <= run.last; ++j)
            {
                result.beats.push_back (active[j]);
                result.periods.push_back (0.0);
            }
    }

    // Merge the pieces: in order, no two beats closer than 40 % of a period, and local
    // periods from the neighbours where a chained beat has none.
    std::vector<size_t> order (result.beats.size());
    for (size_t i = 0; i < order.size(); ++i)
        order[i] = i;
    std::sort (order.begin(), order.end(), [&] (size_t a, size_t b) { return result.beats[a] < result.beats[b]; });
    for (size_t i : order)
    {
        if (! beats.empty() && result.beats[i] - beats.back() < 0.4 * result.period)
            continue;
        beats.push_back (result.beats[i]);
        periods.push_back (result.periods[i]);
    }
    for (size_t i = 0; i < beats.size(); ++i)
        if (periods[i] <= 0.0)
            periods[i] = i + 1 < beats.size() ? beats[i + 1] - beats[i]
                         : i > 0              ? beats[i] - beats[i - 1]
                                              : result.period;
    result.beats = std::move (beats);
    result.periods = std::move (periods);
    return result;
}

} // namespace pt::vendor
