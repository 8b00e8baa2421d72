#pragma once
// Builds a deck's overview bins from the frames the loader stores.
//
// The loader thread owns the builder: after each decoded packet has been written into the
// sample store it hands the same frames over with addFrames(), and reset() starts a new
// track. Per frame, the bin of 512 frames that holds it keeps the largest and smallest of
// the two channels shifted right by 10 bits; the squares of the larger value are summed
// and every 511 frames sqrt(sum / 512) becomes the RMS byte of the bin that frame is in;
// every 512 frames the mono block (left + right) / 65536 is transformed and split into the
// low, mid and high band weights, each smoothed against the previous bin's value.
//
// The RMS window counts 511 frames and divides by 512, independently of the bins; that is
// the defined RMS value, not a slip. It means the window drifts one frame per bin against
// the bins, so about one bin in 512 has its RMS written twice and a bin's RMS may include
// frames of the bin before.
//
// Bins are written as the frames arrive, so the editor can draw the track while it loads:
// the maximum and minimum of a bin are published when the bin is complete and at the end of
// every addFrames() call, the RMS and band bytes when their windows complete. Nothing is
// allocated after construction.

#include "deck/OverviewData.h"
#include "deck/SampleStore.h"
#include "deck/RealFft512.h"

#include <cstdint>

namespace pt
{

class OverviewBuilder
{
public:
    /** Frames beyond this index are ignored (the sample store's capacity). */
    static constexpr int kMaxFrames = SampleStore::kMaxFrames;
    static_assert ((long long) OverviewData::kNumBins * OverviewData::kFramesPerBin >= kMaxFrames,
                   "the overview covers the whole store");

    explicit OverviewBuilder (OverviewData& target) noexcept;

    /** Clears the overview and forgets every partial window and the previous bin's band
        values, as a new track starts loading. */
    void reset() noexcept;

    /** Adds `count` stored frames, interleaved left and right as in the sample store, the
        first of them at frame index `firstFrame`. Frames must arrive in order, without gaps:
        the RMS and band windows count frames, not positions. Frames outside
        0..kMaxFrames - 1 are ignored. */
    void addFrames (const std::int16_t* interleavedFrames, int firstFrame, int count) noexcept;

private:
    void moveToBin (int bin) noexcept;
    void publishExtremes() noexcept;
    void finishBlock (int bin) noexcept;

    static constexpr int kRmsWindow = 511;

    OverviewData& data;
    RealFft512 fft;

    alignas (16) float block[RealFft512::kSize];
    int blockFill = 0;

    int rmsFrames = 0;
    int rmsSum = 0;

    int currentBin = -1;  // the bin whose extremes are held below, -1 for none
    int binMaximum = 0;
    int binMinimum = 0;

    int previousLow = 0;
    int previousMid = 0;
    int previousHigh = 0;
};

} // namespace pt
