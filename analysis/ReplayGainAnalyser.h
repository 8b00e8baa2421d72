#pragma once
// Loudness of a track by the published ReplayGain method, for the deck's automatic gain.
//
// Samples (two channels, in 16-bit units: full scale is 32767) pass an equal-loudness
// filter (a 10th-order fit of the ear's sensitivity followed by a 150 Hz high-pass);
// every 50 ms of filtered signal gives one mean-square level, counted in a histogram of
// 0..120 dB at 100 steps per dB. The title gain is 64.82 dB minus the level that 5 % of
// the blocks exceed, i.e. the change that brings the track to the reference loudness.
// The filter coefficients exist for the standard rates (8, 11.025, 12, 16, 22.05, 24, 32,
// 44.1 and 48 kHz); prepare() refuses any other rate and the caller falls back to 44.1.
//
// One object per analysis thread; it allocates only in prepare() and titleGainDb().

#include <array>
#include <cstdint>
#include <vector>

namespace pt
{

class ReplayGainAnalyser
{
public:
    static constexpr double kReferenceDb = 64.82;
    static constexpr int kStepsPerDb = 100;
    static constexpr int kHistogramSize = 120 * kStepsPerDb;
    /** What titleGainDb() returns when no whole 50 ms block was analysed. */
    static constexpr double kNotEnoughSamples = -24601.0;

    /** True when `sampleRate` is one of the standard rates. */
    static bool supportsRate (int sampleRate) noexcept;

    /** Chooses the filters for `sampleRate` and clears everything; false (and nothing
        changed) for a rate without filters. */
    bool prepare (int sampleRate);

    /** Feeds `frames` frames; `right` may be null for mono. */
    void process (const float* left, const float* right, int frames) noexcept;

    /** The gain in dB of what was fed since the last call; the histogram moves into the
        album totals and the filters start again from silence. */
    double titleGainDb();
    /** The gain of everything fed since prepare(). */
    double albumGainDb() const;

    int sampleRate() const noexcept { return rate; }

    struct Coefficients
    {
        int rate;
        std::array<double, 11> yuleB, yuleA;
        std::array<double, 3> butterB, butterA;
    };

private:
    static constexpr int kHistory = 10;   // the longest filter memory
    static constexpr int kChunk = 1024;   // samples filtered per pass

    // Each stage's signal of one chunk, preceded by its last kHistory values.
    struct ChannelState
    {
        std::vector<double> input, loudness, output;
    };

    static const Coefficients* coefficientsFor (int sampleRate) noexcept;
    static double gainFromHistogram (const std::vector<std::uint32_t>& histogram);
    void filterChunk (int n) noexcept;
    static void keepHistory (ChannelState& state, int n) noexcept;
    void resetFilters() noexcept;

    const Coefficients* coefficients = nullptr;
    int rate = 0;
    int blockLength = 0;
    int inBlock = 0;
    double blockSum = 0.0;
    ChannelState left, right;
    std::vector<std::uint32_t> title, album;
};

} // namespace pt
