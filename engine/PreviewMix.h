#pragma once
// The library's preview on its way to the plug-in's output. Each block it pulls what the
// preview player plays into buffers of its own, so that the master stage can add it after
// the master volume (the volume is the deck's, not the preview's) and ahead of the
// limiter: the limiter and its ceiling stay the last stage of everything the host gets.
//
// Built off the audio thread, its buffers allocated once for the longest piece the engine
// renders; pull() and the buffers on the audio thread only.

#include <vector>

namespace pt
{

class FileStreamPlayer;

class PreviewMix
{
public:
    explicit PreviewMix (int maxFrames);

    /** Pulls n frames (at most maxFrames) from the player. False when it had nothing to
        add; then the buffers mean nothing. */
    bool pull (FileStreamPlayer& player, int n) noexcept;

    const float* left() const noexcept  { return buffer[0].data(); }
    const float* right() const noexcept { return buffer[1].data(); }

private:
    std::vector<float> buffer[2];
};

} // namespace pt
