/*
 * Builds biquad coefficients for a low shelf, a peak and a high shelf from a gain in dB, and runs
 * the three sections in series over a stereo block in place. process turns each knob or kill into
 * a target gain and calls computeBand for a band only when that target has moved past the
 * threshold. coeffDb records the gain that each band's coefficients were made for. A band held at
 * exactly 0 dB is skipped, and only its state is advanced. prepare rebuilds the coefficients for a
 * new rate, and the constructor runs it at 44100 Hz.
 */
#include "mixer/ThreeBandEq.h"

#include "mixer/DenormalFlush.h"

#include <algorithm>
#include <cmath>

namespace pt
{

namespace
{
    constexpr double kPi = 3.14159265358979323846;

    struct Raw
    {
        double b0, b1, b2, a0, a1, a2;
    };

    // Divides every term by a0 so that the leading feedback coefficient is 1, and negates a1 and
    // a2 so that runPair can add all five products.
    ThreeBandEq::Coefficients normalise (const Raw& r) noexcept
    {
        ThreeBandEq::Coefficients c;
        c.b0 = float (r.b0 / r.a0);
        c.b1 = float (r.b1 / r.a0);
        c.b2 = float (r.b2 / r.a0);
        c.a1 = float (-r.a1 / r.a0);
        c.a2 = float (-r.a2 / r.a0);
        return c;
    }

    // A frequency above Nyquist is clamped to it, and a rate of zero or less falls back to 44100
    // Hz; for example, 100 Hz at 48000 Hz gives w0 = 2π·100/48000 ≈ 0.0131 rad.
    double clampedW0 (double sampleRate, double hz) noexcept
    {
        const double fs = sampleRate > 0.0 ? sampleRate : 44100.0;
        return 2.0 * kPi * std::clamp (hz, 1.0, fs / 2.0) / fs;
    }

    // The equaliser's slope of 1.5 clamps to 1, so (1/s - 1) vanishes and alpha becomes sin(w0)/√2
    // whatever the gain.
    double shelfAlpha (double w0, double a, double slope) noexcept
    {
        const double s = std::clamp (slope, 0.0001, 1.0);
        return std::sin (w0) / 2.0 * std::sqrt ((a + 1.0 / a) * (1.0 / s - 1.0) + 2.0);
    }
} // namespace

// The coefficients exist at 44100 Hz for the gains in coeffDb, which are all 0 dB at first, so
// process works before any prepare call.
ThreeBandEq::ThreeBandEq() noexcept
{
    prepare (44100.0, 0);
}

void ThreeBandEq::prepare (double newSampleRate, int) noexcept
{
    sampleRate = newSampleRate > 0.0 ? newSampleRate : 44100.0;
    // Each band keeps its held gain and is rebuilt only for the new rate; the states are then
    // cleared, because history from the old coefficients does not fit the new ones.
    for (int b = 0; b < kNumBands; ++b)
        computeBand (b, coeffDb[b]);
    reset();
}

void ThreeBandEq::reset() noexcept
{
    for (auto& band : states)
        for (auto& s : band)
            s = State {};
}

double ThreeBandEq::knobToDb (double v) noexcept
{
    // Clamping first keeps the result within -30..+10 dB; for example, v = 0.75 gives u = 0.25 and
    // 10 - 40·0.0625 = 7.5 dB.
    const double u = 1.0 - std::clamp (v, 0.0, 1.0);
    return 10.0 - 40.0 * u * u;
}

ThreeBandEq::Coefficients ThreeBandEq::lowShelf (double sr, double hz, double slope, double db) noexcept
{
    // a is the square root of the linear gain; the -78 dB kill gives a ≈ 0.0112.
    const double a = std::pow (10.0, db / 40.0);
    const double w0 = clampedW0 (sr, hz);
    const double cw = std::cos (w0);
    const double alpha = shelfAlpha (w0, a, slope);
    const double twoSqrtAAlpha = 2.0 * std::sqrt (a) * alpha;
    return normalise ({ a * ((a + 1) - (a - 1) * cw + twoSqrtAAlpha),
                        2 * a * ((a - 1) - (a + 1) * cw),
                        a * ((a + 1) - (a - 1) * cw - twoSqrtAAlpha),
                        (a + 1) + (a - 1) * cw + twoSqrtAAlpha,
                        -2 * ((a - 1) + (a + 1) * cw),
                        (a + 1) + (a - 1) * cw - twoSqrtAAlpha });
}

ThreeBandEq::Coefficients ThreeBandEq::highShelf (double sr, double hz, double slope, double db) noexcept
{
    const double a = std::pow (10.0, db / 40.0);
    const double w0 = clampedW0 (sr, hz);
    const double cw = std::cos (w0);
    const double alpha = shelfAlpha (w0, a, slope);
    const double twoSqrtAAlpha = 2.0 * std::sqrt (a) * alpha;
    return normalise ({ a * ((a + 1) + (a - 1) * cw + twoSqrtAAlpha),
                        -2 * a * ((a - 1) + (a + 1) * cw),
                        a * ((a + 1) + (a - 1) * cw - twoSqrtAAlpha),
                        (a + 1) - (a - 1) * cw + twoSqrtAAlpha,
                        2 * ((a - 1) - (a + 1) * cw),
                        (a + 1) - (a - 1) * cw - twoSqrtAAlpha });
}

ThreeBandEq::Coefficients ThreeBandEq::peaking (double sr, double hz, double octaves, double db) noexcept
{
    const double a = std::pow (10.0, db / 40.0);
    const double w0 = clampedW0 (sr, hz);
    const double sw = std::sin (w0), cw = std::cos (w0);
    const double bw = std::clamp (octaves, 0.0001, 4.0);
    const double alpha = sw * std::sinh (std::log (2.0) / 2.0 * bw * w0 / sw);
    return normalise ({ 1 + alpha * a, -2 * cw, 1 - alpha * a,
                        1 + alpha / a, -2 * cw, 1 - alpha / a });
}

void ThreeBandEq::computeBand (int band, double db) noexcept
{
    switch (band)
    {
        case Low:  coeffs[band] = lowShelf (sampleRate, kLowHz, kShelfSlope, db); break;
        case Mid:  coeffs[band] = peaking (sampleRate, kMidHz, kMidBandwidthOctaves, db); break;
        case High: coeffs[band] = highShelf (sampleRate, kHighHz, kShelfSlope, db); break;
        // Any other index leaves both the coefficients and coeffDb untouched.
        default:   return;
    }
    // process compares the next target with this value, not with the knob.
    coeffDb[band] = db;
}

void ThreeBandEq::process (float* left, float* right, int n, const EqSettings& settings) noexcept
{
    // Three kill sections in series would still pass a residue, so the block is zeroed outright
    // and the states are left as they were.
    if (settings.killLow && settings.killMid && settings.killHigh)
    {
        std::fill_n (left, n, 0.0f);
        std::fill_n (right, n, 0.0f);
        return;
    }

    const double targetDb[kNumBands] = {
        settings.killLow  ? kKillDb : knobToDb (settings.low),
        settings.killMid  ? kKillDb : knobToDb (settings.mid),
        settings.killHigh ? kKillDb : knobToDb (settings.high) };

    // A target within 0.02 dB of the held gain keeps the old coefficients; for example, a move
    // from 0 dB to 0.015 dB changes nothing.
    for (int b = 0; b < kNumBands; ++b)
        if (std::abs (targetDb[b] - coeffDb[b]) > kRecomputeThresholdDb)
            computeBand (b, targetDb[b]);

    float* channels[2] = { left, right };
    for (int b = 0; b < kNumBands; ++b)
    {
        // A centred knob gives exactly 0.0 here, because 10 - 40·0.5² has no rounding, so equality
        // is the right test.
        if (coeffDb[b] == 0.0)
        {
            // A centred band is the identity. Running it anyway would not be: its
            // feedback terms cancel its feed-forward terms only up to rounding, and
            // that residue rings on for seconds in the 100 Hz shelf after the music
            // stops. The states are kept as the identity would leave them, so the
            // band joins in without a step when its knob moves. (Bands run one after
            // the other, so each band sees the channel as the bands before left it.)
            for (int ch = 0; ch < 2; ++ch)
            {
                auto& s = states[b][ch];
                const float* x = channels[ch];
                s.x2 = s.y2 = n >= 2 ? x[n - 2] : s.x1;
                s.x1 = s.y1 = x[n - 1];
            }
            continue;
        }
        runPair (coeffs[b], states[b][0], states[b][1], left, right, n);
    }
}

void ThreeBandEq::runPair (const Coefficients& c, State& sl, State& sr, float* left, float* right, int n) noexcept
{
    // Both channels in one loop: each section is a chain of dependent multiply-adds, and
    // two independent chains side by side take hardly longer than one.
    float lx1 = sl.x1, lx2 = sl.x2, ly1 = sl.y1, ly2 = sl.y2;
    float rx1 = sr.x1, rx2 = sr.x2, ry1 = sr.y1, ry2 = sr.y2;
    for (int i = 0; i < n; ++i)
    {
        const float xl = left[i], xr = right[i];
        const float yl = flushDenormal (c.b0 * xl + c.b1 * lx1 + c.b2 * lx2 + c.a1 * ly1 + c.a2 * ly2);
        const float yr = flushDenormal (c.b0 * xr + c.b1 * rx1 + c.b2 * rx2 + c.a1 * ry1 + c.a2 * ry2);
        lx2 = lx1; lx1 = xl; ly2 = ly1; ly1 = yl;
        rx2 = rx1; rx1 = xr; ry2 = ry1; ry1 = yr;
        left[i] = yl;
        right[i] = yr;
    }
    // The state is written back once per block, so the next block continues the recursion without
    // a seam.
    sl = { lx1, lx2, ly1, ly2 };
    sr = { rx1, rx2, ry1, ry2 };
}

} // namespace pt
