#pragma once
// The decoded track of one deck: 24 minutes of stereo frames of signed 16-bit samples at
// the track's own sample rate, up to 192 kHz (24 minutes at 44.1 kHz are 63,504,000 frames;
// at 192 kHz 276,480,000 frames, 1.1 GB). The limit is a duration, so a hi-res track is not
// cut shorter than a CD-rate one.
//
// The store is one anonymous private mapping reserved once, when the deck is created, for
// 24 minutes at the highest rate, without swap accounting, so it costs address space only:
// a page becomes resident when the loader first writes it, and reading a page nobody wrote
// yields zeros without making it resident. A 44.1 kHz track therefore costs the same memory
// as it did with a store sized for 44.1 kHz, and nothing is ever allocated or handed over
// when a track of another rate is loaded: the audio thread always reads the same mapping.
// Should the full reservation fail (a capped address space), the store falls back to
// 24 minutes at 44.1 kHz and longer hi-res tracks are cut earlier, with the same message.
// Transparent huge pages are asked for, which cuts page faults and TLB misses when the
// loader fills hundreds of megabytes and when playback jumps around a long track.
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
    static constexpr int kCapacitySeconds = 24 * 60;
    static constexpr int kHighestRate = 192000;
    /** Reserved when the deck is created: 24 minutes at the highest rate. */
    static constexpr int kMaxFrames = kCapacitySeconds * kHighestRate;
    /** The fallback reservation, and the capacity for a track of unknown rate: 24 minutes
        at 44.1 kHz. */
    static constexpr int kFramesAt44k = kCapacitySeconds * 44100;
    static constexpr int kChannels = 2;
    static constexpr std::size_t kBytesPerFrame = kChannels * sizeof (std::int16_t);

    /** Thrown when the store's memory cannot be reserved. */
    struct AllocationFailed : std::bad_alloc
    {
        const char* what() const noexcept override { return "bad allocation"; }
    };

    /** Reserves the store, all zeros: `framesToReserve`, or 24 minutes at 44.1 kHz when
        that fails. Throws AllocationFailed when neither can be reserved. */
    explicit SampleStore (int framesToReserve = kMaxFrames);
    ~SampleStore();

    SampleStore (const SampleStore&) = delete;
    SampleStore& operator= (const SampleStore&) = delete;

    /** The frames the store holds, whatever the rate. */
    int reservedFrames() const noexcept { return reserved; }

    /** How many frames of a track at `sampleRate` are kept: 24 minutes at that rate, as
        far as the reservation goes. A rate that is not above 0 counts as 44.1 kHz. */
    int capacityFor (double sampleRate) const noexcept;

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
    int reserved = 0;
    std::size_t bytes = 0;
};

} // namespace pt
