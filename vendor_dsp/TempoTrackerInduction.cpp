#include "vendor_dsp/TempoTrackerInduction.h"

#include <algorithm>
#include <cmath>

namespace pt::vendor
{

namespace
{
// Candidate tempos are searched from 40 to 240 BPM in 0.2 % steps. A hint widens the
// search to 30..320: a caller that doubles a slow estimate may ask for more than 250
// (it bounds the result itself).
constexpr double kSearchLowBpm = 40.0;
constexpr double kSearchHighBpm = 240.0;
constexpr double kHintedLowBpm = 30.0;
constexpr double kHintedHighBpm = 320.0;
constexpr double kStep = 1.002;

// Without a hint, tempos near the middle of dance music are preferred; the preference is
// broad (a log-normal weight, one octave wide) so that the music decides. Its centre sits
// above the usual 120 because the periodicity score below leans towards slow levels
// (it counts the half bar and the bar too).
constexpr double kPreferredBpm = 140.0;
constexpr double kPreferenceOctaves = 1.0;
// A busy subdivision read as the beat: the envelope repeats at the winning period much
// less than at twice it, and the low band (kick drums, bass notes) does not repeat at
// the winning period nor at half of it (autocorrelation, mean removed, of an envelope
// with unit mean square). The drums' pulse is then the slower level, which wins instead.
constexpr double kSubdivisionShare = 0.7;
constexpr double kLowBandNoPulse = 0.03;
// The opposite: a fast piece (drum and bass, punk) read at half its tempo. The score above
// leans slow, because a slower level's comb reaches the bar and the two-bar phrase, which
// repeat strongly in all metrical music; a fast piece's backbeat then falls halfway
// between the slow level's beats. When the envelope repeats at half the winning period
// nearly as strongly as at the period itself, the faster level is a pulse and not a
// subdivision (eighth notes under a slow beat repeat clearly less), unless the low band
// says otherwise: a bass or kick that repeats at the winning period much more than at
// half of it marks the slower beat, with chords on its offbeats (oom-pah, ska). The faster
// level must also have something regular between its own beats (a quarter of the winning
// period, as hats on its eighths): without it, the strong half period is more likely
// a grouping of some other tempo (three against two) than a beat. Only where
// the double is a tempo fast music is played at: the winner 80-100 BPM, doubled 160-200.
constexpr double kPulseShare = 0.9;
constexpr double kLowBandHalfShare = 0.5;
constexpr double kFastLowBpm = 160.0;
constexpr double kFastHighBpm = 200.0;
// A hint is followed closely: within about 7 % of it.
constexpr double kHintOctaves = 0.1;

double interpolate (const std::vector<double>& a, double lag) noexcept
{
    if (lag < 0.0)
        return 0.0;
    const auto i = size_t (lag);
    if (i + 1 >= a.size())
        return 0.0;
    const double f = lag - double (i);
    return a[i] * (1.0 - f) + a[i + 1] * f;
}

double logGaussian (double bpm, double centre, double octaves) noexcept
{
    const double d = std::log2 (bpm / centre) / octaves;
    return std::exp (-0.5 * d * d);
}
}

std::vector<double> TempoTrackerInduction::autocorrelation (const std::vector<float>& x, int maxLag)
{
    const int n = int (x.size());
    std::vector<double> a (size_t (maxLag + 1), 0.0);
    for (int lag = 0; lag <= maxLag && lag < n; ++lag)
    {
        double sum = 0.0;
        const float* p = x.data();
        const float* q = x.data() + lag;
        const int terms = n - lag;
        for (int i = 0; i < terms; ++i)
            sum += double (p[i]) * double (q[i]);
        a[size_t (lag)] = sum / terms;
    }
    return a;
}

namespace
{
// How strongly the low band (kick drums, bass notes) repeats at a period and at half of
// it: its autocorrelation with the mean removed.
struct LowBandRepeats
{
    double atBeat, atHalf;
};

LowBandRepeats lowBandRepeats (const std::vector<float>& lowEnvelope, double period)
{
    const auto acf = TempoTrackerInduction::autocorrelation (lowEnvelope, int (std::ceil (period)) + 2);
    double mean = 0.0;
    for (float v : lowEnvelope)
        mean += v;
    mean /= double (lowEnvelope.size());
    return { interpolate (acf, period) - mean * mean, interpolate (acf, 0.5 * period) - mean * mean };
}
} // namespace

TempoTrackerInduction::Result TempoTrackerInduction::estimate (const std::vector<float>& envelope,
                                                               double frameRate, double hintBpm,
                                                               const std::vector<float>* lowEnvelope)
{
    Result result;
    if (envelope.size() < size_t (frameRate * 2.0) || frameRate <= 0.0)
        return result;

    const int maxLag = int (std::ceil (4.0 * 60.0 * frameRate / kHintedLowBpm)) + 2;
    const auto acf = autocorrelation (envelope, maxLag);
    // Remove the envelope's mean so that lags are scored by what repeats, not by level.
    double mean = 0.0;
    for (float v : envelope)
        mean += v;
    mean /= double (envelope.size());
    std::vector<double> a (acf.size());
    for (size_t i = 0; i < acf.size(); ++i)
        a[i] = acf[i] - mean * mean;

    // How strongly the envelope repeats at period `tau`, together with the levels a real
    // beat sits between: its subdivision, the half bar and the bar. A level that is only
    // a subdivision (no grouping above it) or only a bar (nothing regular below it)
    // scores less than the beat in the middle of that hierarchy.
    auto periodicity = [&a] (double tau)
    {
        return interpolate (a, tau) + 0.5 * interpolate (a, 0.5 * tau) + 0.5 * interpolate (a, 2.0 * tau)
               + 0.25 * interpolate (a, 4.0 * tau);
    };

    const bool hinted = hintBpm > 0.0;
    double bestScore = -1e300, bestBpm = 0.0;
    const double low = hinted ? kHintedLowBpm : kSearchLowBpm;
    const double high = hinted ? kHintedHighBpm : kSearchHighBpm;
    for (double bpm = low; bpm <= high; bpm *= kStep)
    {
        const double tau = 60.0 * frameRate / bpm;
        const double weight = hinted ? logGaussian (bpm, hintBpm, kHintOctaves)
                                     : logGaussian (bpm, kPreferredBpm, kPreferenceOctaves);
        const double score = periodicity (tau) * weight;
        if (score > bestScore)
        {
            bestScore = score;
            bestBpm = bpm;
        }
    }
    if (bestBpm <= 0.0 || bestScore <= 0.0)
        return result;

    bool doubled = false;
    if (! hinted && bestBpm * 2.0 >= kFastLowBpm && bestBpm * 2.0 <= kFastHighBpm)
    {
        const double tau = 60.0 * frameRate / bestBpm;
        const double self = interpolate (a, tau), half = interpolate (a, 0.5 * tau);
        const double quarters = interpolate (a, 0.25 * tau) + interpolate (a, 0.75 * tau);
        if (self > 0.0 && half >= kPulseShare * self && quarters > 0.0)
        {
            bool lowMarksSlowBeat = false;
            if (lowEnvelope != nullptr && lowEnvelope->size() == envelope.size())
            {
                const auto low = lowBandRepeats (*lowEnvelope, tau);
                lowMarksSlowBeat = low.atBeat >= kLowBandNoPulse && low.atHalf < kLowBandHalfShare * low.atBeat;
            }
            if (! lowMarksSlowBeat)
            {
                bestBpm *= 2.0;
                doubled = true;
            }
        }
    }

    if (! hinted && ! doubled && lowEnvelope != nullptr && lowEnvelope->size() == envelope.size()
        && bestBpm * 0.5 >= kSearchLowBpm)
    {
        const double tau = 60.0 * frameRate / bestBpm;
        const double self = interpolate (a, tau), twice = interpolate (a, 2.0 * tau);
        if (twice > 0.0 && self < kSubdivisionShare * twice)
        {
            const auto low = lowBandRepeats (*lowEnvelope, tau);
            if (low.atBeat < kLowBandNoPulse && low.atHalf < kLowBandNoPulse)
                bestBpm *= 0.5;
        }
    }

    // Refine on the plain autocorrelation peak near the winner (parabolic fit).
    double tau = 60.0 * frameRate / bestBpm;
    {
        const int lo = std::max (1, int (std::floor (tau * 0.97)));
        const int hi = std::min (int (a.size()) - 2, int (std::ceil (tau * 1.03)));
        int best = int (std::lround (tau));
        for (int l = lo; l <= hi; ++l)
            if (a[size_t (l)] > a[size_t (best)])
                best = l;
        if (best > 0 && best + 1 < int (a.size()))
        {
            const double y0 = a[size_t (best - 1)], y1 = a[size_t (best)], y2 = a[size_t (best + 1)];
            const double denom = y0 - 2.0 * y1 + y2;
            const double shift = denom < 0.0 ? 0.5 * (y0 - y2) / denom : 0.0;
            tau = best + std::clamp (shift, -0.5, 0.5);
        }
    }

    result.periodFrames = tau;
    result.bpm = 60.0 * frameRate / tau;
    return result;
}

} // namespace pt::vendor
