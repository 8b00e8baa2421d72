#pragma once
// What a deck asks of a timecode decoder: for every input sample a playback speed
// (1.0 = the record's nominal speed, negative = backwards) and a time fix in seconds
// from the start of the record, or -1 where the sample brings no new fix.
//
// Decoders are plain DSP classes: the audio thread feeds them chunks of input after the
// deck's input gain; they never allocate, lock or wait once made.

namespace pt
{

class TimecodeTracker
{
public:
    virtual ~TimecodeTracker() = default;

    virtual void setSampleRate (double sampleRate) noexcept = 0;
    /** One speed and one time value per sample (time -1: no new fix). */
    virtual void process (const float* left, const float* right, double* speedOut, double* timeOut, int count) noexcept = 0;
    /** The input peak follower is above zero. */
    virtual bool signalPresent() const noexcept = 0;
    /** Input below this peak counts as lost (linear). */
    virtual void setThreshold (double linear) noexcept = 0;
    /** Forgets everything heard; the settings (rate, threshold) stay. */
    virtual void reset() noexcept = 0;
    /** Whether the decoder can deliver positions at all (Absolute mode needs them). */
    virtual bool deliversPositions() const noexcept = 0;
};

} // namespace pt
