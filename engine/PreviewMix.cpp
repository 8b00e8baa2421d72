/*
 * Holds two channel buffers, sized once to at least one frame, and fills them each block from the
 * preview player. `pull` clamps `n` to that size, zeroes the frames, and then lets the player mix
 * in.
 */
#include "engine/PreviewMix.h"

#include "library/FileStreamPlayer.h"

#include <algorithm>

namespace pt
{

PreviewMix::PreviewMix (int maxFrames)
{
    for (auto& channel : buffer)
        channel.assign (size_t (std::max (maxFrames, 1)), 0.0f);
}

bool PreviewMix::pull (FileStreamPlayer& player, int n) noexcept
{
    n = std::clamp (n, 0, int (buffer[0].size()));
    if (n == 0 || ! player.isPlaying())   // an idle preview costs nothing
        return false;
    std::fill_n (buffer[0].data(), n, 0.0f);
    std::fill_n (buffer[1].data(), n, 0.0f);
    return player.mixInto (buffer[0].data(), buffer[1].data(), n);
}

} // namespace pt
