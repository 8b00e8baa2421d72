#pragma once
// The deck's time-stretcher: changes tempo and key independently, in real time.
//
// `CreateStretcher` is the factory the deck uses. It takes the processing block (output
// frames per `process` call, at most 1024), the channel count (1..48), the sample rate
// (8000..384000 Hz) and a mode: 2 and 3 select `CStretchClassic` (the cheaper engine the
// deck uses), 0 and 1 `CStretchPro`, 4 and 5 `CStretchSolo` (the finer engine, tuned for
// low latency). Anything else is refused with nullptr.
//
// Every stretcher is aligned: after construction or `reset`, output frame k is the input
// heard at frame k (times the tempo ratio), not the input of some tens of milliseconds
// before. A stretcher's analysis window would otherwise delay everything it outputs, so
// a deck would start late and sit behind its beat grid by that delay. The factors may
// change at any time; a change of the pitch factor keeps the alignment too.
//
// Threads: one thread at a time (the audio thread). `setFactors`, `inputFramesNeeded`,
// `process` and `reset` neither allocate nor lock once the stretcher is made.

#include <memory>

namespace pt
{

class CStretch
{
public:
    virtual ~CStretch() = default;

    /** `stretch`: output length over input length (1 / tempo ratio); `pitch`: frequency
        ratio (1 keeps the key). The third argument is reserved and must be 0. */
    virtual void setFactors (double stretch, double pitch, int reserved = 0) noexcept = 0;

    /** Input frames to give to the next `process` call so that it can yield a block; 0
        when a block is already waiting. */
    virtual int inputFramesNeeded() noexcept = 0;

    /** Takes `numFrames` input frames (may be 0) and writes one block of output into
        `output` when one is ready. Returns the frames written: the block size, or 0. */
    virtual int process (const float* const* input, int numFrames, float* const* output) noexcept = 0;

    /** Forgets all audio; the next output is aligned to the next input. */
    virtual void reset() noexcept = 0;

    /** As reset, but primed with the audio that was heard just before the next input
        (`numFrames` frames, oldest first), so the output starts at full level instead
        of fading in from silence. */
    virtual void resetWithHistory (const float* const* history, int numFrames) noexcept = 0;

    virtual int blockSize() const noexcept = 0;
    virtual int numChannels() const noexcept = 0;
    virtual double sampleRate() const noexcept = 0;
};

std::unique_ptr<CStretch> CreateStretcher (int blockSize, int numChannels, double sampleRate, int mode);

} // namespace pt
