#pragma once
// The decoded track of one deck: 63,504,000 stereo frames of signed 16-bit samples (24
// minutes at 44.1 kHz, 254,016,000 bytes), allocated once when the deck is created.
//
// The store is one anonymous private mapping reserved without swap accounting, so it costs
// address space only: a page becomes resident when the loader first writes it, and reading
// a page nobody wrote yields zeros without making it resident. Transparent huge pages are
// asked for, which cuts page faults and TLB misses when the loader fills hundreds of
// megabytes and when playback jumps around a long track.
//
// Frames are interleaved (left, right, left, right, ...):
// - the loader's most common input, 16-bit stereo, is already in that layout, so storing a
//   packet is a single memcpy, and every other format converts in one sequential pass;
// - the playback core's cubic interpolation reads four neighbouring frames of both channels;
//   interleaved they are 16 adjacent bytes, usually one cache line, instead of two lines in
//   two places 127 MB apart.
//
// Threads: the loader thread writes frames at and above the deck's length and then raises
// the length; the audio thread reads only frames below the length it has read. For those
// reads to see the samples, the length must be raised with release order and read with
// acquire order (both plain moves on x86). releaseTouchedPages() runs on the loader thread
// while the deck is reset (length 0), when nothing reads the store.

#include <cstddef>
#include <cstdint>
#include <new>

namespace pt
{

class SampleStore
{
public:
    static constexpr int kCapacityFrames = 63504000;
    static constexpr int kChannels = 2;
    static constexpr std::size_t kBytes = std::size_t (kCapacityFrames) * kChannels * sizeof (std::int16_t);

    /** Thrown when the store's memory cannot be reserved. */
    struct AllocationFailed : std::bad_alloc
    {
        const char* what() const noexcept override { return "bad allocation"; }
    };

    /** Reserves the store, all zeros. Throws AllocationFailed. */
    SampleStore();
    ~SampleStore();

    SampleStore (const SampleStore&) = delete;
    SampleStore& operator= (const SampleStore&) = delete;

    /** Frame i's left sample is at [2 i], its right sample at [2 i + 1]. */
    std::int16_t* frames() noexcept { return samples; }
    const std::int16_t* frames() const noexcept { return samples; }

    std::int16_t* frame (int index) noexcept { return samples + 2 * std::size_t (index); }
    const std::int16_t* frame (int index) const noexcept { return samples + 2 * std::size_t (index); }

    /** Gives every written page back to the system; the whole store reads as zeros again.
        Call it before loading a track, so that a short track after a long one does not keep
        the long one's memory resident. Not while anything reads the store. */
    void releaseTouchedPages() noexcept;

private:
    std::int16_t* samples = nullptr;
};

} // namespace pt
