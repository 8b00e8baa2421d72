#pragma once
// Where a decoded song's music starts and ends: the first and one past the last frame
// above an audibility floor, so that leading and trailing silence (and the encoder's
// padding) is neither waited for nor mixed over. Plain code; off the audio thread.

#include <cstdint>

namespace pt::automix
{

struct MusicBounds
{
    /** -54 dBFS in 16-bit samples: quieter than any fade a DJ would keep. */
    static constexpr int kFloor = 65;

    double start = 0.0;
    double end = 0.0;

    /** Measures interleaved stereo 16-bit frames. A silent song has start == end == 0. */
    static MusicBounds measure (const std::int16_t* interleaved, int frames) noexcept;
};

} // namespace pt::automix
