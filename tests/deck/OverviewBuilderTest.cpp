// The overview bins a load builds: extremes, RMS and the three smoothed band values.

#include "deck/OverviewBuilder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <memory>
#include <random>
#include <string>
#include <thread>
#include <vector>

namespace pt
{
namespace
{

constexpr double kPi = 3.14159265358979323846;
constexpr int kBin = 512;

using Frames = std::vector<std::int16_t>;  // interleaved left, right

void appendConstant (Frames& frames, int count, int left, int right)
{
    for (int i = 0; i < count; ++i)
    {
        frames.push_back (std::int16_t (left));
        frames.push_back (std::int16_t (right));
    }
}

// A full-scale (or quieter) sine on both channels, continuing its phase across calls.
void appendSine (Frames& frames, int count, double hz, double amplitude = 32767.0)
{
    const int start = int (frames.size() / 2);
    for (int i = 0; i < count; ++i)
    {
        const auto v = std::int16_t (std::lround (amplitude * std::sin (2.0 * kPi * hz * (start + i) / 44100.0)));
        frames.push_back (v);
        frames.push_back (v);
    }
}

struct Overview
{
    std::unique_ptr<OverviewData> data = std::make_unique<OverviewData>();
    OverviewBuilder builder { *data };

    void add (const Frames& frames, int firstFrame = 0)
    {
        builder.addFrames (frames.data(), firstFrame, int (frames.size() / 2));
    }
};

// The band values of one bin as defined, from a plain DFT in double precision, before
// rounding: { low, mid, high }.
std::vector<double> unroundedBands (const Frames& frames, int bin)
{
    std::vector<double> mono (kBin);
    for (int n = 0; n < kBin; ++n)
    {
        const size_t i = size_t (bin * kBin + n);
        mono[size_t (n)] = (frames[2 * i] + frames[2 * i + 1]) * 0.5 / 32768.0;
    }

    double low = -120.0, mid = -120.0, high = -120.0, floor = 255.0;
    for (int k = 0; k < 256; ++k)
    {
        double re = 0.0, im = 0.0;
        for (int n = 0; n < kBin; ++n)
        {
            const double angle = -2.0 * kPi * double ((k * n) % kBin) / kBin;
            re += mono[size_t (n)] * std::cos (angle);
            im += mono[size_t (n)] * std::sin (angle);
        }
        const double magnitude = std::sqrt (re * re + im * im);
        double& peak = k <= 3 ? low : k <= 24 ? mid : high;
        peak = std::max (peak, magnitude);
        floor = std::min (floor, magnitude);
    }

    double range = std::max ({ low, mid, high }) - floor;
    if (range == 0.0)
        range = 1.0;
    const double l = (low - floor) / range, u = (mid - floor) / range, h = (high - floor) / range;
    return { l * l * (3.0 - 2.0 * l) * 150.0, u * 160.0, h * h * (3.0 - 2.0 * h) * 170.0 };
}

// Rounds a reference value, refusing fixtures whose value sits so close to a rounding edge
// that float and double arithmetic could honestly disagree.
int roundAwayFromEdge (double value)
{
    const double fraction = value - std::floor (value);
    EXPECT_GT (std::abs (fraction - 0.5), 1e-4) << value << " sits on a rounding edge; change the fixture";
    return int (std::lround (value));
}

using Bands = std::array<int, 3>;  // low, mid, high

Bands storedBands (const OverviewData& data, int bin)
{
    return { data.low[size_t (bin)].load(), data.mid[size_t (bin)].load(), data.high[size_t (bin)].load() };
}

// The stored bands of bins 0..count-1: each new value smoothed against the bin before.
std::vector<Bands> expectedBands (const Frames& frames, int count)
{
    std::vector<Bands> result;
    Bands previous { 0, 0, 0 };
    for (int bin = 0; bin < count; ++bin)
    {
        const auto fresh = unroundedBands (frames, bin);
        Bands stored {};
        for (size_t band = 0; band < 3; ++band)
        {
            const int next = roundAwayFromEdge (fresh[band]);
            // Integers: a half is exact here and rounds up.
            stored[band] = int (std::lround (previous[band] + (next - previous[band]) * 0.5));
        }
        result.push_back (stored);
        previous = stored;
    }
    return result;
}

TEST (OverviewBuilder, SilenceAfterResetIsZeroEverywhere)
{
    Overview overview;
    Frames loud;
    appendSine (loud, 4 * kBin, 100.0);
    overview.add (loud);
    ASSERT_GT (overview.data->low[3].load(), 0);

    // A new load: the old bins and the previous bin's band values are both gone.
    overview.builder.reset();
    Frames silence;
    appendConstant (silence, 4 * kBin, 0, 0);
    overview.add (silence);

    for (int bin = 0; bin < 4; ++bin)
    {
        SCOPED_TRACE (bin);
        EXPECT_EQ (overview.data->maximum[size_t (bin)].load(), 0);
        EXPECT_EQ (overview.data->minimum[size_t (bin)].load(), 0);
        EXPECT_EQ (overview.data->rms[size_t (bin)].load(), 0);
        EXPECT_EQ (storedBands (*overview.data, bin), (Bands { 0, 0, 0 }));
    }
}

TEST (OverviewBuilder, ExtremesAreTheChannelsShiftedRightByTenBits)
{
    Frames frames;
    // Bin 0: both signs; the shift rounds towards minus infinity (-20000 >> 10 is -20).
    appendConstant (frames, 100, 5000, -1025);      // 4, -2
    appendConstant (frames, 100, -20000, 31000);    // -20, 30
    appendConstant (frames, 312, 1024, -32768);     // 1, -32
    // Bin 1: only positive values; the minimum stays at the cleared 0.
    appendConstant (frames, kBin, 2048, 3000);      // 2, 2
    // Bin 2: only negative values; the maximum stays at 0.
    appendConstant (frames, kBin, -3000, -1);       // -3, -1
    // Bin 3: the largest positive sample.
    appendConstant (frames, kBin, 32767, 1023);     // 31, 0

    // A packet that ends inside a bin already shows that bin's extremes so far.
    Overview overview;
    overview.builder.addFrames (frames.data(), 0, 100);
    EXPECT_EQ (overview.data->maximum[0].load(), 4);
    EXPECT_EQ (overview.data->minimum[0].load(), -2);

    overview.builder.addFrames (frames.data() + 200, 100, int (frames.size() / 2) - 100);
    const int maxima[] = { 30, 2, 0, 31 };
    const int minima[] = { -32, 0, -3, 0 };
    for (int bin = 0; bin < 4; ++bin)
    {
        EXPECT_EQ (overview.data->maximum[size_t (bin)].load(), maxima[bin]) << bin;
        EXPECT_EQ (overview.data->minimum[size_t (bin)].load(), minima[bin]) << bin;
    }
}

TEST (OverviewBuilder, RmsOfTheLargerChannelOver511FramesDividedBy512)
{
    Frames frames;
    appendConstant (frames, kBin, 8192, -32768);   // larger shifted value 8 (not |-32|)
    appendConstant (frames, kBin, 16384, 0);       // 16
    appendConstant (frames, kBin, 0, 0);

    Overview overview;
    overview.add (frames);
    // Frames 0..510, all 8: sqrt (511 x 64 / 512) = 7.99, stored in bin 0 as 7.
    EXPECT_EQ (overview.data->rms[0].load(), 7);
    // Frames 511..1021: one 8 from bin 0 and 510 x 16: sqrt (130624 / 512) = 15.97, in bin 1.
    EXPECT_EQ (overview.data->rms[1].load(), 15);
    // Frames 1022..1532: the last two 16s of bin 1 and silence: sqrt (512 / 512), in bin 2.
    EXPECT_EQ (overview.data->rms[2].load(), 1);
}

// Per frame, exactly as defined: the builder's runs of frames must give the same bins
// whatever sizes the loader's packets have, also past the point (bin 510) where the RMS
// window has slipped a whole frame and writes one bin twice.
TEST (OverviewBuilder, AnyPacketSizesGiveTheFrameByFrameResult)
{
    constexpr int kBins = 1100;
    Frames frames;
    std::mt19937 random (11);
    for (int bin = 0; bin < kBins; ++bin)
    {
        std::uniform_int_distribution<int> sample (-(bin * 29 % 32768), bin * 31 % 32768);
        for (int i = 0; i < kBin; ++i)
        {
            frames.push_back (std::int16_t (sample (random)));
            frames.push_back (std::int16_t (sample (random)));
        }
    }

    std::vector<int> maxima (kBins, 0), minima (kBins, 0), rms (kBins, 0);
    int sum = 0, counted = 0;
    for (int i = 0; i < kBins * kBin; ++i)
    {
        const int b = i / kBin;
        const int l = frames[size_t (2 * i)] >> 10, r = frames[size_t (2 * i + 1)] >> 10;
        maxima[size_t (b)] = std::max (maxima[size_t (b)], std::max (l, r));
        minima[size_t (b)] = std::min (minima[size_t (b)], std::min (l, r));
        sum += std::max (l, r) * std::max (l, r);
        if (++counted == 511)
        {
            rms[size_t (b)] = int (std::sqrt (sum / 512.0));
            sum = counted = 0;
        }
    }

    Overview whole, packets;
    whole.add (frames);
    std::uniform_int_distribution<int> packetSize (1, 1500);
    for (int first = 0; first < kBins * kBin;)
    {
        const int count = std::min (packetSize (random), kBins * kBin - first);
        packets.builder.addFrames (frames.data() + 2 * size_t (first), first, count);
        first += count;
    }

    for (int bin = 0; bin < kBins; ++bin)
    {
        SCOPED_TRACE (bin);
        const size_t b = size_t (bin);
        ASSERT_EQ (packets.data->maximum[b].load(), maxima[b]);
        ASSERT_EQ (packets.data->minimum[b].load(), minima[b]);
        ASSERT_EQ (packets.data->rms[b].load(), rms[b]);
        ASSERT_EQ (storedBands (*packets.data, bin), storedBands (*whole.data, bin));
        ASSERT_EQ (whole.data->rms[b].load(), rms[b]);
    }
}

struct ToneCase
{
    std::string name;
    std::vector<double> binFrequencies;  // one per bin, 0 for silence
};

TEST (OverviewBuilder, BandValuesFollowTheSpectrumSmoothedFromBinToBin)
{
    const std::vector<ToneCase> cases {
        { "100 Hz", { 100.0, 100.0, 100.0 } },  // energy in FFT bin 1: the low band
        { "10 kHz", { 10000.0, 10000.0 } },
        { "1 kHz at half level then silence", { -1000.0, 0.0, 0.0 } },
        { "high, then low, then silence", { 10000.0, 100.0, 0.0 } },
        { "low, then mid, then high", { 60.0, 900.0, 12000.0 } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        Frames frames;
        for (const double hz : c.binFrequencies)
        {
            if (hz == 0.0)
                appendConstant (frames, kBin, 0, 0);
            else
                appendSine (frames, kBin, std::abs (hz), hz < 0 ? 16384.0 : 32767.0);
        }

        Overview overview;
        overview.add (frames);
        const auto expected = expectedBands (frames, int (c.binFrequencies.size()));
        for (int bin = 0; bin < int (expected.size()); ++bin)
            EXPECT_EQ (storedBands (*overview.data, bin), expected[size_t (bin)]) << "bin " << bin;
    }
}

TEST (OverviewBuilder, PureTonesLandInTheirBand)
{
    // 0 low (FFT bins 0..3), 1 mid (4..24), 2 high (25..255). Tones at a bin's exact
    // frequency (k x 44100 / 512 Hz) put all their energy into that one bin, which pins the
    // band edges.
    struct Tone { double hz; int dominant; };
    const double binHz = 44100.0 / 512.0;
    const Tone tones[] = { { 100.0, 0 }, { 3 * binHz, 0 }, { 4 * binHz, 1 }, { 1000.0, 1 }, { 24 * binHz, 1 },
                           { 25 * binHz, 2 }, { 10000.0, 2 }, { 255 * binHz, 2 } };
    for (const Tone& tone : tones)
    {
        SCOPED_TRACE (tone.hz);
        Frames frames;
        appendSine (frames, 8 * kBin, tone.hz);
        Overview overview;
        overview.add (frames);

        // After a few bins the smoothing has settled close to the tone's own values.
        const Bands values = storedBands (*overview.data, 7);
        const int peaks[3] = { 150, 160, 170 };
        EXPECT_GE (values[size_t (tone.dominant)], peaks[tone.dominant] - 10) << testing::PrintToString (values);
        for (size_t other = 0; other < 3; ++other)
        {
            if (int (other) != tone.dominant)
            {
                EXPECT_LT (values[other], values[size_t (tone.dominant)] / 2) << testing::PrintToString (values);
            }
        }
    }
}

TEST (OverviewBuilder, FramesOutsideTheStoreAreIgnored)
{
    Overview overview;
    Frames frames;
    appendConstant (frames, 100, 31744, 31744);  // 31, dropped: before frame 0
    appendConstant (frames, 412, 4096, 4096);    // 4

    overview.add (frames, -100);
    EXPECT_EQ (overview.data->maximum[0].load(), 4);

    // At the far end only the frames below the capacity count; nothing is written past
    // the last bin.
    Frames tail;
    appendConstant (tail, 256, 8192, 8192);      // 8
    appendConstant (tail, 256, 31744, 31744);    // 31, dropped: past the end
    overview.add (tail, OverviewBuilder::kMaxFrames - 256);
    const int firstTailBin = (OverviewBuilder::kMaxFrames - 256) / OverviewData::kFramesPerBin;
    const int lastStoreBin = (OverviewBuilder::kMaxFrames - 1) / OverviewData::kFramesPerBin;
    EXPECT_EQ (overview.data->maximum[size_t (firstTailBin)].load(), 8);
    EXPECT_EQ (overview.data->maximum[size_t (lastStoreBin)].load(), 8);
    for (int bin = lastStoreBin + 1; bin < OverviewData::kNumBins; ++bin)
        EXPECT_EQ (overview.data->maximum[size_t (bin)].load(), 0) << bin;

    overview.add (tail, OverviewBuilder::kMaxFrames);
    overview.add (tail, -100000);
    EXPECT_EQ (overview.data->maximum[0].load(), 4);
    EXPECT_EQ (overview.data->maximum[size_t (lastStoreBin)].load(), 8);
}

// The editor draws the overview while the loader fills it; every value it can meet is a
// whole, valid byte (and, under the thread sanitizer, the two threads share no plain data).
TEST (OverviewBuilder, ViewsReadWhileTheLoaderWrites)
{
    Frames frames;
    for (int bin = 0; bin < 300; ++bin)
        appendSine (frames, kBin, bin % 3 == 0 ? 100.0 : bin % 3 == 1 ? 1000.0 : 10000.0, 100.0 * bin);

    Overview overview;
    std::atomic<bool> loading { true };
    int outOfRange = 0;
    std::thread view ([&]
    {
        const OverviewData& d = *overview.data;
        do
        {
            for (size_t b = 0; b < 300; ++b)
            {
                const int maximum = d.maximum[b].load (std::memory_order_relaxed);
                const int minimum = d.minimum[b].load (std::memory_order_relaxed);
                if (maximum < -32 || maximum > 31 || minimum < -32 || minimum > 31 || d.rms[b].load() > 31
                    || d.low[b].load() > 150 || d.mid[b].load() > 160 || d.high[b].load() > 170)
                    ++outOfRange;
            }
        } while (loading.load());
    });

    for (int first = 0; first < 300 * kBin; first += 1152)
        overview.builder.addFrames (frames.data() + 2 * size_t (first), first, std::min (1152, 300 * kBin - first));
    loading = false;
    view.join();

    EXPECT_EQ (outOfRange, 0);
    EXPECT_GT (overview.data->maximum[299].load(), 20);
}

} // namespace
} // namespace pt
