#pragma once
// A click track and where its clicks come out: for tests that place a deck's beats
// against the host's.

#include <algorithm>
#include <cmath>
#include <vector>

namespace pt::test
{

/** One click of a click track: a short, bright burst. */
inline double clickBurst (int k)
{
    return k >= 0 && k < 64 ? std::sin (k * 0.9) * (1.0 - k / 64.0) * 0.8 : 0.0;
}

/** Where a click's energy centre lies, in frames after it starts. */
inline double clickBurstCentre()
{
    double weighted = 0.0, total = 0.0;
    for (int k = 0; k < 64; ++k)
    {
        weighted += clickBurst (k) * clickBurst (k) * k;
        total += clickBurst (k) * clickBurst (k);
    }
    return weighted / total;
}

/** Frames where a click train's clicks come out: local peaks above half the loudest. */
inline std::vector<int> clickFrames (const std::vector<float>& x, int spacing)
{
    float loudest = 0.0f;
    for (float v : x) loudest = std::max (loudest, std::abs (v));
    std::vector<int> found;
    for (int i = 0; i < int (x.size());)
    {
        if (std::abs (x[size_t (i)]) > loudest * 0.5f)
        {
            // The energy centre of the click: robust against the stretcher's smearing,
            // which moves a single peak sample around more than it moves the click.
            double weighted = 0.0, total = 0.0;
            for (int j = std::max (0, i - 100); j < std::min (int (x.size()), i + 300); ++j)
            {
                const double e = double (x[size_t (j)]) * x[size_t (j)];
                weighted += e * j;
                total += e;
            }
            found.push_back (int (std::lround (weighted / total)));
            i += spacing / 2;
        }
        else
            ++i;
    }
    return found;
}

} // namespace pt::test
