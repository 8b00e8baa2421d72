#pragma once
// The band isolator in front of the effect units: two Linkwitz-Riley crossovers per
// channel (300 Hz, then 3 kHz on the rest) split the deck signal into low, mid and high.
// Each band with its flag set goes to the effects buffer, the others to a side buffer
// that is added back after the units; a band's gain ramps over 64 samples when its flag
// changes, so switching a band in or out never clicks.
//
// Audio thread: split and join. prepare() allocates the side buffer (maxBlock samples per
// channel) and may only run off the audio thread or with an unchanged maxBlock.

#include "effects/LinkwitzRiley4.h"
#include "mixer/LinearRamp.h"

#include <vector>

namespace pt
{

class BandIsolator
{
public:
    enum Band { Low = 0, Mid = 1, High = 2 };
    static constexpr double kLowCornerHz = 300.0;
    static constexpr double kHighCornerHz = 3000.0;
    static constexpr int kRampSamples = 64;
    static constexpr int kFlushInterval = 32;

    BandIsolator() noexcept;

    void prepare (double sampleRate, int maxBlock);
    void reset() noexcept;

    void setBandOn (int band, bool on) noexcept;

    /** In place: the buffers become the effects' input; the rest is kept aside. */
    void split (float* left, float* right, int n) noexcept;
    /** Adds the side buffer of the last split back. */
    void join (float* left, float* right, int n) const noexcept;

    float bandGain (int band) const noexcept { return gains[band].value(); }

private:
    LinkwitzRiley4 lowSplit[2], highSplit[2];
    LinearRamp gains[3];
    std::vector<float> side[2];
    double sampleRate = 44100.0;
    int flushCountdown = 0;   // runs on across blocks: where it flushes never depends on them
};

} // namespace pt
