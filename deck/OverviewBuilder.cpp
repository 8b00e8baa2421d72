/*
 * Turns interleaved 16-bit stereo frames into the overview bytes of each 512-frame bin. addFrames
 * cuts the incoming frames into runs that end at the input's end, a bin's end, an RMS window's end
 * or a full FFT block. accumulateRun folds each run into the held extremes, the square sum and the
 * mono block. A full window stores an RMS byte, and a full block goes through finishBlock for the
 * band bytes. The partial windows, the block fill and the previous band values carry over between
 * calls, so frames must come in order.
 */
#include "deck/OverviewBuilder.h"

#include <algorithm>
#include <cmath>

#if defined(__SSE2__)
 #include <emmintrin.h>
#endif

namespace pt
{

namespace
{
// A frame index shifted right by this gives its bin: frame 1300 >> 9 is bin 2.
constexpr int kBinShift = 9;  // 512 frames per bin
static_assert ((1 << kBinShift) == OverviewData::kFramesPerBin);
// Equal sizes, with frames arriving from 0 without gaps, make each full FFT block exactly one
// bin's frames.
static_assert (RealFft512::kSize == OverviewData::kFramesPerBin);

// The per-frame work of a run of frames: running extremes of the shifted channels, the sum
// of squares of the larger one, and the mono values. This loop sees every decoded frame.
void accumulateRun (const std::int16_t* frames, int count, int& maximum, int& minimum, int& sumOfSquares,
                    float* mono) noexcept
{
    // Shared by the SIMD loop and the scalar tail, so the tail starts where the four-frame steps
    // stopped.
    int k = 0;
#if defined(__SSE2__)
    // Four frames (eight samples) per step, all in 16-bit lanes: the shifted values fit,
    // and swapping the two lanes of each frame puts its larger and smaller value in both.
    __m128i runMax = _mm_set1_epi16 (std::int16_t (maximum));
    __m128i runMin = _mm_set1_epi16 (std::int16_t (minimum));
    __m128i runSum = _mm_setzero_si128();
    const __m128i ones = _mm_set1_epi16 (1);
    const __m128 monoScale = _mm_set1_ps (1.0f / 65536.0f);
    // A run of fewer than four frames skips this loop and goes entirely through the scalar tail.
    for (; k + 4 <= count; k += 4)
    {
        const __m128i samples = _mm_loadu_si128 (reinterpret_cast<const __m128i*> (frames + 2 * k));
        // An arithmetic shift, like the scalar >> 10 below: every result lies in -32..31.
        const __m128i shifted = _mm_srai_epi16 (samples, 10);
        const __m128i swapped = _mm_shufflehi_epi16 (_mm_shufflelo_epi16 (shifted, _MM_SHUFFLE (2, 3, 0, 1)),
                                                     _MM_SHUFFLE (2, 3, 0, 1));
        const __m128i larger = _mm_max_epi16 (shifted, swapped);
        runMax = _mm_max_epi16 (runMax, larger);
        runMin = _mm_min_epi16 (runMin, _mm_min_epi16 (shifted, swapped));
        // madd adds adjacent lanes, and both lanes of a frame hold its larger value, so each
        // square is counted twice; at most 2 x 1024 per frame, far inside 32 bits.
        runSum = _mm_add_epi32 (runSum, _mm_madd_epi16 (larger, larger));  // twice each square
        const __m128i leftPlusRight = _mm_madd_epi16 (samples, ones);      // one int32 per frame
        _mm_storeu_ps (mono + k, _mm_mul_ps (_mm_cvtepi32_ps (leftPlusRight), monoScale));
    }
    // Without a SIMD step, the vectors still hold only the seeds, which equal maximum and minimum,
    // so nothing needs reducing.
    if (k > 0)
    {
        // Swapping 64-bit halves, then 32-bit pairs, then 16-bit neighbours leaves the extreme of
        // all eight lanes in lane 0.
        runMax = _mm_max_epi16 (runMax, _mm_shuffle_epi32 (runMax, _MM_SHUFFLE (1, 0, 3, 2)));
        runMax = _mm_max_epi16 (runMax, _mm_shuffle_epi32 (runMax, _MM_SHUFFLE (2, 3, 0, 1)));
        runMax = _mm_max_epi16 (runMax, _mm_shufflelo_epi16 (runMax, _MM_SHUFFLE (2, 3, 0, 1)));
        runMin = _mm_min_epi16 (runMin, _mm_shuffle_epi32 (runMin, _MM_SHUFFLE (1, 0, 3, 2)));
        runMin = _mm_min_epi16 (runMin, _mm_shuffle_epi32 (runMin, _MM_SHUFFLE (2, 3, 0, 1)));
        runMin = _mm_min_epi16 (runMin, _mm_shufflelo_epi16 (runMin, _MM_SHUFFLE (2, 3, 0, 1)));
        runSum = _mm_add_epi32 (runSum, _mm_shuffle_epi32 (runSum, _MM_SHUFFLE (1, 0, 3, 2)));
        runSum = _mm_add_epi32 (runSum, _mm_shuffle_epi32 (runSum, _MM_SHUFFLE (2, 3, 0, 1)));
        maximum = std::int16_t (_mm_extract_epi16 (runMax, 0));
        minimum = std::int16_t (_mm_extract_epi16 (runMin, 0));
        // The doubled sum is always even, so halving it is exact.
        sumOfSquares += _mm_cvtsi128_si32 (runSum) / 2;
    }
#endif
    for (; k < count; ++k)
    {
        const int left = frames[2 * k], right = frames[2 * k + 1];
        const int l = left >> 10, r = right >> 10;
        const int larger = std::max (l, r);
        maximum = std::max (maximum, larger);
        minimum = std::min (minimum, std::min (l, r));
        sumOfSquares += larger * larger;
        // The sum of two 16-bit values fits in a float's 24-bit mantissa, and 1/65536 is a power
        // of two.
        mono[k] = float (left + right) * (1.0f / 65536.0f);  // (left + right) x 0.5 / 32768, exact
    }
}

// The largest and smallest of a bin range, four lanes at a time where SSE is there (a
// scalar maximum is one long chain of dependent comparisons).
float largestOf (const float* values, int count) noexcept
{
    int i = 0;
    // Reads values[0], so count must be at least 1.
    float result = values[0];
#if defined(__SSE2__)
    if (count >= 4)
    {
        __m128 m = _mm_loadu_ps (values);
        for (i = 4; i + 4 <= count; i += 4)
            m = _mm_max_ps (m, _mm_loadu_ps (values + i));
        m = _mm_max_ps (m, _mm_movehl_ps (m, m));
        m = _mm_max_ss (m, _mm_shuffle_ps (m, m, 1));
        result = _mm_cvtss_f32 (m);
    }
#endif
    for (; i < count; ++i)
        result = std::max (result, values[i]);
    return result;
}

float smallestOf (const float* values, int count) noexcept
{
    int i = 0;
    float result = values[0];
#if defined(__SSE2__)
    if (count >= 4)
    {
        __m128 m = _mm_loadu_ps (values);
        for (i = 4; i + 4 <= count; i += 4)
            m = _mm_min_ps (m, _mm_loadu_ps (values + i));
        m = _mm_min_ps (m, _mm_movehl_ps (m, m));
        m = _mm_min_ss (m, _mm_shuffle_ps (m, m, 1));
        result = _mm_cvtss_f32 (m);
    }
#endif
    for (; i < count; ++i)
        result = std::min (result, values[i]);
    return result;
}

// Rounds halfway toward the new value: from 10 toward 15 gives 12.5, which lround makes 13; from
// 10 toward 5 gives 7.5, which becomes 8.
int smoothed (int previous, int next) noexcept
{
    return int (std::lround (previous + (next - previous) * 0.5));
}
} // namespace

OverviewBuilder::OverviewBuilder (OverviewData& target) noexcept : data (target)
{
    reset();
}

void OverviewBuilder::reset() noexcept
{
    data.clear();
    blockFill = 0;
    rmsFrames = 0;
    rmsSum = 0;
    currentBin = -1;
    binMaximum = 0;
    binMinimum = 0;
    previousLow = previousMid = previousHigh = 0;
}

void OverviewBuilder::addFrames (const std::int16_t* frames, int firstFrame, int count) noexcept
{
    // Clamps the end to the store's capacity. With firstFrame -100 and count 300, index starts at
    // 0, end is 200, and the pointer skips the 100 leading frames.
    const int end = int (std::min<long long> ((long long) firstFrame + count, kMaxFrames));
    int index = std::max (firstFrame, 0);
    if (index >= end)
        return;
    frames += 2 * (long long) (index - firstFrame);

    while (index < end)
    {
        const int bin = index >> kBinShift;
        if (bin != currentBin)
            moveToBin (bin);

        // A run of frames in which no window completes and the bin does not change.
        const int binEnd = (bin + 1) << kBinShift;
        // Every bound is at least 1, because the window and the block are reset the moment they
        // fill, so the loop always advances.
        const int run = std::min ({ end - index, binEnd - index, kRmsWindow - rmsFrames,
                                    RealFft512::kSize - blockFill });

        accumulateRun (frames, run, binMaximum, binMinimum, rmsSum, block + blockFill);
        rmsFrames += run;
        blockFill += run;
        frames += 2 * run;
        index += run;

        if (rmsFrames == kRmsWindow)
        {
            // The largest sum is 511 x 1024, and sqrt(523264 / 512) is about 31.97, which the byte
            // conversion truncates to 31.
            data.rms[std::size_t (bin)].store (std::uint8_t (std::sqrt (rmsSum * (1.0 / 512.0))), std::memory_order_relaxed);
            rmsFrames = 0;
            rmsSum = 0;
        }
        if (blockFill == RealFft512::kSize)
        {
            finishBlock (bin);
            blockFill = 0;
        }
    }

    // Publishing at the end of each call makes a partly filled bin visible while loading goes on.
    publishExtremes();
}

void OverviewBuilder::moveToBin (int bin) noexcept
{
    // The bin being left gets its final extremes before the held values are replaced.
    publishExtremes();
    currentBin = bin;
    // A fresh bin holds 0 (the overview was cleared), which is where its extremes start.
    binMaximum = data.maximum[std::size_t (bin)].load (std::memory_order_relaxed);
    binMinimum = data.minimum[std::size_t (bin)].load (std::memory_order_relaxed);
}

void OverviewBuilder::publishExtremes() noexcept
{
    // After reset no bin is held, so there is nothing to publish.
    if (currentBin < 0)
        return;
    data.maximum[std::size_t (currentBin)].store (std::int8_t (binMaximum), std::memory_order_relaxed);
    data.minimum[std::size_t (currentBin)].store (std::int8_t (binMinimum), std::memory_order_relaxed);
}

void OverviewBuilder::finishBlock (int bin) noexcept
{
    // Compared as squared magnitudes; the square root is taken of the four results only.
    alignas (16) float power[RealFft512::kNumBins];
    fft.powerSpectrum (block, power);

    // Bins 0..3 form the low band, 4..24 the mid band and 25..255 the high band.
    const double lowPeak = std::max (-120.0, std::sqrt (double (largestOf (power, 4))));
    const double midPeak = std::max (-120.0, std::sqrt (double (largestOf (power + 4, 21))));
    const double highPeak = std::max (-120.0, std::sqrt (double (largestOf (power + 25, 231))));
    const double floor = std::min (255.0, std::sqrt (double (smallestOf (power, RealFft512::kNumBins))));

    double range = std::max ({ lowPeak, midPeak, highPeak }) - floor;
    // All peaks equal to the floor, as in digital silence, would otherwise divide by zero; with
    // range 1 all three weights come out 0.
    if (range == 0.0)
        range = 1.0;
    const double l = (lowPeak - floor) / range;
    const double u = (midPeak - floor) / range;
    const double h = (highPeak - floor) / range;

    // Low and high go through the smoothstep l*l*(3 - 2l): l = 0.5 gives 75 of 150, while mid is
    // linear, so u = 0.5 gives 80 of 160. The band holding the largest peak reaches its full
    // scale.
    const int newLow = int (std::lround (l * l * (3.0 - 2.0 * l) * 150.0)) & 0xFF;
    const int newMid = int (std::lround (u * 160.0)) & 0xFF;
    const int newHigh = int (std::lround (h * h * (3.0 - 2.0 * h) * 170.0)) & 0xFF;

    // Each band is averaged with the previous bin's value, which reset sets back to 0.
    previousLow = smoothed (previousLow, newLow);
    previousMid = smoothed (previousMid, newMid);
    previousHigh = smoothed (previousHigh, newHigh);

    data.low[std::size_t (bin)].store (std::uint8_t (previousLow), std::memory_order_relaxed);
    data.mid[std::size_t (bin)].store (std::uint8_t (previousMid), std::memory_order_relaxed);
    data.high[std::size_t (bin)].store (std::uint8_t (previousHigh), std::memory_order_relaxed);
}

} // namespace pt
