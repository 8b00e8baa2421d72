#include "vendor_dsp/TempoTrackerKey.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace pt::vendor
{

namespace
{
constexpr double kLowestHz = 55.0;
constexpr double kBassTopHz = 250.0;
constexpr double kMainLowestHz = 100.0;
constexpr double kHighestHz = 2200.0;
constexpr double kPeakRangeDb = 40.0;
// The bass line's note in each spectrum: the lowest peak within this of the loudest below
// kBassTopHz. Below 250 Hz sit the bass note's own second and third harmonics (its octave
// and the fifth above) and the low notes of the chords; counting them all heard a fifth
// along with every bass note, and the chord tones as bass notes.
constexpr double kBassNoteRangeDb = 15.0;
// A peak must stand above -80 dB of full scale: below that is dither and silence.
constexpr double kSilence = 1.0e-4;

// How strongly each scale degree (from the tonic, in semitones) is heard in a key, as
// measured through instruments: the tonic triad first, then the rest of the scale, with
// the overtones of the triad's notes (the fifth above each) lifting the second and the
// seventh a little. The minor profile takes the sixth and seventh of both the natural and
// the harmonic form, as minor-key music uses both.
constexpr double kMajorProfile[12] = { 1.00, 0.10, 0.42, 0.10, 0.62, 0.46, 0.10, 0.82, 0.10, 0.42, 0.10, 0.34 };
constexpr double kMinorProfile[12] = { 1.00, 0.10, 0.42, 0.68, 0.10, 0.46, 0.10, 0.82, 0.50, 0.10, 0.38, 0.30 };
// The bass is heard on the tonic and the fifth most, the fourth next.
constexpr double kBassWeight = 0.5;
// Minor-key music leans on its leading tone (the raised seventh of its dominant chord),
// a note its relative major hardly uses; a minor key's score gains this much per the
// leading tone's share of the track against the mean pitch class. The correlation with
// the minor profile also runs a little lower than the major's for music in either mode
// (minor music mixes the natural and the raised sixth and seventh), which a small lead
// for minor keys makes up: without either, minor pieces that dwell on their relative
// major's chord read as that major key.
constexpr double kLeadingToneWeight = 0.04;
constexpr double kMinorBalance = 0.01;
// How much the ending counts against the whole track.
constexpr double kEndingWeight = 0.5;
// The ending counts only when it holds one chord: every full second of it as alike to the
// whole ending as this (cosine of the pitch-class profiles). A loop fading out changes
// chord every bar or two and mostly falls below; a held last chord stays near 1.
constexpr double kHeldChord = 0.9;
// Keys the whole track can hardly tell from its best (this close in profile correlation),
// which the ending may choose among along with the best key's relative.
constexpr double kNearTie = 0.05;

// log2 to about 1e-4 (a tenth of a cent in pitch): the exponent gives whole octaves, a
// polynomial the mantissa. Every spectrum has a hundred or so peaks to place, and the
// library's logarithms would make the key a tenth of the whole analysis.
inline float fastLog2 (float x) noexcept
{
    union { float f; std::uint32_t i; } v { x };
    const int exponent = int ((v.i >> 23) & 0xff) - 127;
    v.i = (v.i & 0x007fffffu) | 0x3f800000u;   // mantissa in [1, 2)
    const float m = v.f - 1.0f;
    const float ln = m * (0.99949556f + m * (-0.49190896f + m * (0.28947478f + m * (-0.13606275f + m * 0.03215845f))));
    return float (exponent) + ln * 1.44269504f;
}

double correlation (const std::array<double, 12>& x, const double* profile, int tonic) noexcept
{
    double mx = 0.0, mp = 0.0;
    for (int i = 0; i < 12; ++i)
    {
        mx += x[size_t (i)];
        mp += profile[i];
    }
    mx /= 12.0;
    mp /= 12.0;
    double sxy = 0.0, sxx = 0.0, syy = 0.0;
    for (int i = 0; i < 12; ++i)
    {
        const double a = x[size_t ((i + tonic) % 12)] - mx;
        const double b = profile[i] - mp;
        sxy += a * b;
        sxx += a * a;
        syy += b * b;
    }
    return sxx > 0.0 && syy > 0.0 ? sxy / std::sqrt (sxx * syy) : 0.0;
}
}

void TempoTrackerKey::prepare (double hzPerBin, int bins, double spectraPerSecond) noexcept
{
    spectraPerBlock = std::max (1, int (std::lround (spectraPerSecond)));
    spectraInBlock = 0;
    block = 0;
    for (auto& b : endingMain)
        b.fill (0.0);
    for (auto& b : endingBass)
        b.fill (0.0);
    binHz = hzPerBin;
    firstBin = std::max (1, int (std::ceil (kLowestHz / binHz)));
    lastBin = std::min (bins - 2, int (std::floor (kHighestHz / binHz)));
    bassLastBin = std::min (lastBin, int (std::floor (kBassTopHz / binHz)));
    mainFirstBin = std::max (firstBin, int (std::ceil (kMainLowestHz / binHz)));
    main.fill (0.0);
    bass.fill (0.0);
}

void TempoTrackerKey::addSpectrum (const float* magnitude, float scale) noexcept
{
    if (lastBin <= firstBin)
        return;
    float loudest = 0.0f;
    for (int k = firstBin; k <= lastBin; ++k)
        loudest = std::max (loudest, magnitude[k]);
    if (double (loudest) * scale < kSilence)
        return;
    const double floor = std::max (double (loudest) * std::pow (10.0, -kPeakRangeDb / 20.0), kSilence / scale);

    // Only spectra above silence move the ending on, so trailing silence does not push it out.
    if (spectraInBlock == spectraPerBlock)
    {
        block = (block + 1) % kEndingBlocks;
        endingMain[size_t (block)].fill (0.0);
        endingBass[size_t (block)].fill (0.0);
        spectraInBlock = 0;
    }
    ++spectraInBlock;
    auto& blockMain = endingMain[size_t (block)];
    auto& blockBass = endingBass[size_t (block)];

    float bassLoudest = 0.0f;
    for (int k = firstBin; k <= bassLastBin; ++k)
        bassLoudest = std::max (bassLoudest, magnitude[k]);
    const float bassNoteLevel = bassLoudest * float (std::pow (10.0, -kBassNoteRangeDb / 20.0));
    bool bassNoteFound = false;

    const float floorLog2 = fastLog2 (float (floor));
    const float binsPerA = float (440.0 / binHz);
    for (int k = firstBin; k <= lastBin; ++k)
    {
        const float m = magnitude[k];
        if (double (m) <= floor || m <= magnitude[k - 1] || m < magnitude[k + 1])
            continue;
        // The peak's true frequency: a parabola through the log magnitudes of the bin and
        // its neighbours.
        const float a = fastLog2 (magnitude[k - 1] + 1e-12f), b = fastLog2 (m), c = fastLog2 (magnitude[k + 1] + 1e-12f);
        const float denominator = a - 2.0f * b + c;
        const float offset = denominator < 0.0f ? std::clamp (0.5f * (a - c) / denominator, -0.5f, 0.5f) : 0.0f;
        const float semitonesFromA = 12.0f * fastLog2 ((float (k) + offset) / binsPerA);
        const int fine = ((int (std::lround (semitonesFromA * kBinsPerSemitone)) % kFineBins) + kFineBins) % kFineBins;
        const double weight = 6.0206 * double (b - floorLog2);   // dB above the floor
        if (k <= bassLastBin && ! bassNoteFound && m >= bassNoteLevel)
        {
            bassNoteFound = true;
            bass[size_t (fine)] += weight;
            blockBass[size_t (fine)] += weight;
        }
        if (k >= mainFirstBin)
        {
            main[size_t (fine)] += weight;
            blockMain[size_t (fine)] += weight;
        }
    }
}

double TempoTrackerKey::tuning() const noexcept
{
    double re = 0.0, im = 0.0;
    for (int b = 0; b < kFineBins; ++b)
    {
        const double w = main[size_t (b)] + bass[size_t (b)];
        const double angle = 2.0 * M_PI * (b % kBinsPerSemitone) / kBinsPerSemitone;
        re += w * std::cos (angle);
        im += w * std::sin (angle);
    }
    if (re == 0.0 && im == 0.0)
        return 0.0;
    return 100.0 * std::atan2 (im, re) / (2.0 * M_PI);
}

std::array<double, 12> TempoTrackerKey::fold (const std::array<double, kFineBins>& fine, double cents) const noexcept
{
    std::array<double, 12> out {};
    for (int b = 0; b < kFineBins; ++b)
    {
        const double semitones = double (b) / kBinsPerSemitone - cents / 100.0;
        const double nearest = std::round (semitones);
        const double off = std::abs (semitones - nearest);
        // Fine bin 0 is A: pitch class 9.
        const int pitchClass = ((int (nearest) + 9) % 12 + 12) % 12;
        out[size_t (pitchClass)] += fine[size_t (b)] * std::max (0.0, 1.0 - 2.0 * off);
    }
    return out;
}

bool TempoTrackerKey::profile (std::array<double, 12>& out) const noexcept
{
    out = fold (main, tuning());
    double total = 0.0;
    for (double v : out)
        total += v;
    if (! (total > 0.0))
        return false;
    for (auto& v : out)
        v /= total;
    return true;
}

bool TempoTrackerKey::endingHoldsOneChord (const std::array<double, 12>& ending, double cents) const noexcept
{
    // The block still filling is left out: it may hold only the last chord's release.
    int full = 0;
    for (int b = 0; b < kEndingBlocks; ++b)
    {
        if (b == block)
            continue;
        const auto x = fold (endingMain[size_t (b)], cents);
        double dot = 0.0, xx = 0.0, ee = 0.0;
        for (size_t i = 0; i < 12; ++i)
        {
            dot += x[i] * ending[i];
            xx += x[i] * x[i];
            ee += ending[i] * ending[i];
        }
        if (! (xx > 0.0))
            continue;   // a silent or drums-only second says nothing about the chord
        if (dot < kHeldChord * std::sqrt (xx * ee))
            return false;
        ++full;
    }
    return full > 0;
}

TempoTrackerKey::Result TempoTrackerKey::estimate() const noexcept
{
    Result result;
    result.tuningCents = tuning();
    const auto all = fold (main, result.tuningCents);
    const auto low = fold (bass, result.tuningCents);
    Fine endMain {}, endBass {};
    for (int b = 0; b < kEndingBlocks; ++b)
        for (int i = 0; i < kFineBins; ++i)
        {
            endMain[size_t (i)] += endingMain[size_t (b)][size_t (i)];
            endBass[size_t (i)] += endingBass[size_t (b)][size_t (i)];
        }
    const auto endAll = fold (endMain, result.tuningCents);
    const auto endLow = fold (endBass, result.tuningCents);
    double total = 0.0;
    for (double v : all)
        total += v;
    if (! (total > 0.0))
        return result;

    // The whole track picks the key; a held last chord only settles it among its relative
    // key (the same seven notes, so the one choice the whole track's notes cannot make)
    // and keys all but tied with it. Letting the ending weigh against every key would pull
    // a track that stops on its fourth or fifth towards that chord's key.
    auto score = [&] (int key, const std::array<double, 12>& x, const std::array<double, 12>& bassOf) {
        const double* profile = key < 12 ? kMajorProfile : kMinorProfile;
        return correlation (x, profile, key % 12) + kBassWeight * correlation (bassOf, profile, key % 12);
    };
    std::array<double, 24> whole {};
    int top = 0;
    const double meanClass = total / 12.0;
    for (int key = 0; key < 24; ++key)
    {
        whole[size_t (key)] = score (key, all, low);
        if (key >= 12)
            whole[size_t (key)] += kMinorBalance + kLeadingToneWeight * all[size_t ((key + 11) % 12)] / meanClass;
        if (whole[size_t (key)] > whole[size_t (top)])
            top = key;
    }
    const int relative = top < 12 ? 12 + (top + 9) % 12 : (top - 12 + 3) % 12;
    const bool useEnding = endingHoldsOneChord (endAll, result.tuningCents);
    std::array<bool, 24> candidate {};
    for (int key = 0; key < 24; ++key)
        candidate[size_t (key)] = key == top
                                  || (useEnding && (key == relative
                                                    || (whole[size_t (top)] - whole[size_t (key)]) / (1.0 + kBassWeight) <= kNearTie));

    double best = -1e9, second = -1e9, runnerUp = -1e9;   // runnerUp: the best key left out
    for (int key = 0; key < 24; ++key)
    {
        if (! candidate[size_t (key)])
        {
            runnerUp = std::max (runnerUp, whole[size_t (key)]);
            continue;
        }
        const double withEnding = whole[size_t (key)] + (useEnding ? kEndingWeight * score (key, endAll, endLow) : 0.0);
        if (withEnding > best)
        {
            second = best;
            best = withEnding;
            result.key = key;
        }
        else if (withEnding > second)
            second = withEnding;
    }
    // As sure as the less clear of the two choices: the key against those left out, and
    // with the ending against the other candidates.
    result.confidence = (whole[size_t (top)] - runnerUp) / (1.0 + kBassWeight);
    if (second > -1e9)
        result.confidence = std::min (result.confidence, (best - second) / ((1.0 + kBassWeight) * (1.0 + kEndingWeight)));
    return result;
}

} // namespace pt::vendor
