#pragma once
// Control CD signals for tests: generated frames, played backwards, resampled to another
// speed (band-limited), with noise and dropouts, as a turntable or CD player would give.

#include "timecode/ControlCDSignal.h"

#include <algorithm>
#include <cmath>
#include <random>
#include <vector>

namespace pt::test
{

struct Stereo
{
    std::vector<float> left, right;
    size_t size() const { return left.size(); }
};

/** Frames [first, first + count) of the control CD. */
inline Stereo controlCd (int first, int count)
{
    const ControlCDSignal signal;
    Stereo s;
    s.left.resize (size_t (count) * ControlCDSignal::kFrameSamples);
    s.right.resize (s.left.size());
    for (int f = 0; f < count; ++f)
        signal.writeFrame (std::uint32_t (first + f), s.left.data() + size_t (f) * ControlCDSignal::kFrameSamples,
                           s.right.data() + size_t (f) * ControlCDSignal::kFrameSamples);
    return s;
}

inline Stereo reversed (Stereo s)
{
    std::reverse (s.left.begin(), s.left.end());
    std::reverse (s.right.begin(), s.right.end());
    return s;
}

/** Windowed-sinc read of `x` at fractional index `at`, low-passed to `cutoff` (0..1 of Nyquist). */
inline float sincRead (const std::vector<float>& x, double at, double cutoff)
{
    constexpr int kHalf = 24;
    constexpr double kPi = 3.141592653589793;
    const auto centre = static_cast<long> (std::floor (at));
    double sum = 0.0;
    for (long k = centre - kHalf + 1; k <= centre + kHalf; ++k)
    {
        if (k < 0 || k >= long (x.size()))
            continue;
        const double d = at - double (k);
        const double sinc = std::abs (d) < 1e-12 ? cutoff : std::sin (kPi * d * cutoff) / (kPi * d);
        const double w = 0.42 + 0.5 * std::cos (kPi * d / kHalf) + 0.08 * std::cos (2.0 * kPi * d / kHalf);
        sum += double (x[size_t (k)]) * sinc * w;
    }
    return float (sum);
}

/** Plays `s` with a speed that may change per output sample (negative plays backwards),
    starting at input index `start`, for `count` output samples. */
template <typename SpeedAt>
Stereo play (const Stereo& s, double start, int count, SpeedAt speedAt)
{
    Stereo out;
    out.left.resize (size_t (count));
    out.right.resize (size_t (count));
    double at = start;
    for (int i = 0; i < count; ++i)
    {
        const double v = speedAt (i);
        const double cutoff = std::min (1.0, 0.95 / std::max (1.0, std::abs (v)));
        out.left[size_t (i)] = sincRead (s.left, at, cutoff);
        out.right[size_t (i)] = sincRead (s.right, at, cutoff);
        at += v;
    }
    return out;
}

inline Stereo atSpeed (const Stereo& s, double speed)
{
    const int count = int (double (s.size() - 64) / std::abs (speed));
    return play (s, speed > 0 ? 32.0 : double (s.size() - 32), count, [speed] (int) { return speed; });
}

inline void addNoise (Stereo& s, double rmsDb, unsigned seed = 7)
{
    std::mt19937 random (seed);
    // Uniform noise of this RMS: amplitude a has RMS a / sqrt(3).
    const double a = std::pow (10.0, rmsDb / 20.0) * std::sqrt (3.0);
    std::uniform_real_distribution<double> d (-a, a);
    for (size_t i = 0; i < s.size(); ++i)
    {
        s.left[i] += float (d (random));
        s.right[i] += float (d (random));
    }
}

/** Silences `length` samples every `period` samples, starting at `first`. */
inline void addDropouts (Stereo& s, size_t first, size_t period, size_t length)
{
    for (size_t at = first; at < s.size(); at += period)
        for (size_t i = at; i < std::min (s.size(), at + length); ++i)
            s.left[i] = s.right[i] = 0.0f;
}

} // namespace pt::test
