/*
 * Scans interleaved stereo frames from both ends for the first and the last frame where either
 * channel exceeds the floor.
 */
#include "automix/MusicBounds.h"

#include <cstdlib>

namespace pt::automix
{

namespace
{
    bool audible (const std::int16_t* f) noexcept
    {
        return std::abs (int (f[0])) > MusicBounds::kFloor || std::abs (int (f[1])) > MusicBounds::kFloor;
    }
} // namespace

MusicBounds MusicBounds::measure (const std::int16_t* x, int frames) noexcept
{
    MusicBounds b;
    if (x == nullptr || frames <= 0)
        return b;
    int first = 0;
    while (first < frames && ! audible (x + 2 * first))
        ++first;
    if (first == frames)
        return b;
    int last = frames - 1;
    // The backward scan stops at first, which is known to be audible, so end is always at least
    // first + 1.
    while (last > first && ! audible (x + 2 * last))
        --last;
    b.start = first;
    b.end = last + 1;
    return b;
}

} // namespace pt::automix
