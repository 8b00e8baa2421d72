#pragma once
// The low band of one automix voice, for the bass swap: a 24 dB/octave high-pass (two
// Butterworth sections, a Linkwitz-Riley pair) at 180 Hz. A voice whose bass is held out
// plays the high-passed signal; its low band is what the high-pass removed, so
// `high + g (x - high)` is the voice with its bass at gain g, and exactly the voice itself
// at g = 1, whatever the filter's phase.
//
// DSP class: prepare() off the audio thread, process() and reset() on it; no allocation.

namespace pt::automix
{

class BassCut
{
public:
    static constexpr double kCutoffHz = 180.0;

    void prepare (double sampleRate) noexcept;
    void reset() noexcept;

    /** Replaces `left`/`right` by the voice with its low band at `bassGain[i]`. */
    void process (float* left, float* right, const float* bassGain, int n) noexcept;

private:
    struct Section
    {
        double z1 = 0.0, z2 = 0.0;
        double run (double x, const double* b, const double* a) noexcept
        {
            const double y = b[0] * x + z1;
            z1 = b[1] * x - a[1] * y + z2;
            z2 = b[2] * x - a[2] * y;
            return y;
        }
    };
    double b[3] { 1.0, 0.0, 0.0 }, a[3] { 1.0, 0.0, 0.0 };
    Section sections[2][2];   // [channel][stage]
};

} // namespace pt::automix
