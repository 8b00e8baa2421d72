#pragma once
// The tonal shape of a stretch of music, from the tracker's pitch-class frames: each
// frame's twelve values are first made relative to their own mean (the shape of the
// harmony, not its level), and the positive parts summed over the frames inside [from, to]
// (input frames). Used where the tracker asks whether the harmony changes at a beat.

#include <algorithm>
#include <array>
#include <cmath>
#include <vector>

namespace pt
{

struct ChromaSum
{
    std::array<double, 12> sum {};
    int frames = 0;
};

inline ChromaSum chromaProfile (const std::vector<float>& chroma, double from, double to,
                                int chromaEvery, int chromaLag) noexcept
{
    ChromaSum out;
    const int count = int (chroma.size() / 12);
    const int j0 = std::max (0, int (std::ceil ((from + chromaLag) / chromaEvery)));
    const int j1 = std::min (count - 1, int (std::floor ((to + chromaLag) / chromaEvery)));
    for (int j = j0; j <= j1; ++j)
    {
        const float* c = chroma.data() + size_t (j) * 12;
        double mean = 0.0;
        for (int k = 0; k < 12; ++k)
            mean += c[k];
        mean /= 12.0;
        for (int k = 0; k < 12; ++k)
            out.sum[size_t (k)] += std::max (0.0, c[k] - mean);
        ++out.frames;
    }
    return out;
}

} // namespace pt
