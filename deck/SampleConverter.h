#pragma once
// Turns the decoder's interleaved output into the sample store's 16-bit stereo frames.
//
// The loader thread calls convert() once per decoded packet, with the store itself (at the
// write position) as the destination, so a packet is converted in one pass and nothing is
// allocated or copied twice. The decoder's sample format codes are:
//
//   0  unsigned 8-bit   (x - 128) x 256
//   1  signed 16-bit    as is
//   2  signed 32-bit    the upper 16 bits
//   3  32-bit float     x x 32767, clamped to -32767..32767, rounded to nearest (ties to
//                       even); NaN gives 0
//   4  64-bit float     as code 3
//
// A mono stream is stored on both channels. Any channel count other than 1 or 2, and any
// other format code, stores nothing. A partial frame at the end of the buffer is ignored.
// Stateless; any thread.

#include <cstdint>

namespace pt
{

class SampleConverter
{
public:
    /** Bytes of one sample of a format code, 0 for an unknown code. */
    static int bytesPerSample (int sampleFormat) noexcept;

    /** Converts the whole frames held in `numBytes` bytes at `samples`, at most `maxFrames`
        of them, into `destination` (left, right, left, right, ...). Returns the number of
        frames written. `samples` need not be aligned. */
    static int convert (const void* samples, int numBytes, int sampleFormat, int numChannels,
                        std::int16_t* destination, int maxFrames) noexcept;
};

} // namespace pt
