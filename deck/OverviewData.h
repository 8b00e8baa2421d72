#pragma once
// The overview of a deck's track: six values per bin of 512 frames, which the waveform
// views draw instead of the samples.
//
// The loader thread writes the bins (through OverviewBuilder) while the editor's views read
// them on the message thread. Every element is a byte-sized atomic accessed with relaxed
// order: on x86 that compiles to plain byte moves, yet the program has no data race, and a
// view that meets a bin being filled simply draws its partial values and draws the bin
// again later. Bytes of one bin are not published together; a view may see a new maximum
// beside an old RMS for one repaint, which is harmless.
//
// At 6 x 540,000 bytes the object is too big for a stack: the deck holds it on the heap.

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>

namespace pt
{

struct OverviewData
{
    static constexpr int kFramesPerBin = 512;
    // Covers the sample store's largest capacity, 24 minutes at 192 kHz (276,480,000
    // frames); a 44.1 kHz track uses the first 124,032 bins.
    static constexpr int kNumBins = 540000;

    template <typename T>
    using Bins = std::array<std::atomic<T>, kNumBins>;

    OverviewData() noexcept { clear(); }

    OverviewData (const OverviewData&) = delete;
    OverviewData& operator= (const OverviewData&) = delete;

    Bins<std::int8_t> maximum;   // the larger of left >> 10 and right >> 10, -32..31
    Bins<std::int8_t> minimum;   // the smaller such value
    Bins<std::uint8_t> rms;      // 0..31
    Bins<std::uint8_t> low;      // band weights: 0..150, 0..160, 0..170
    Bins<std::uint8_t> mid;
    Bins<std::uint8_t> high;

    /** Every value of every bin back to 0 (a new track starts loading). */
    void clear() noexcept
    {
        for (int b = 0; b < kNumBins; ++b)
        {
            maximum[std::size_t (b)].store (0, std::memory_order_relaxed);
            minimum[std::size_t (b)].store (0, std::memory_order_relaxed);
            rms[std::size_t (b)].store (0, std::memory_order_relaxed);
            low[std::size_t (b)].store (0, std::memory_order_relaxed);
            mid[std::size_t (b)].store (0, std::memory_order_relaxed);
            high[std::size_t (b)].store (0, std::memory_order_relaxed);
        }
    }

    static_assert (std::atomic<std::int8_t>::is_always_lock_free && sizeof (std::atomic<std::int8_t>) == 1,
                   "overview bins must stay plain bytes");
};

} // namespace pt
