#pragma once
// The channel strip's bipolar filter knob: low-pass to the left of centre, high-pass to
// the right, nothing within 0.001 of the centre.
//
// Left of centre both channels' ladder low-passes go fully wet with cutoff control
// 1 - 2v; right of centre the high-pass band processor runs with amount 2 (v - 0.5), its
// corner sweeping from 32 Hz up to about 5.5 kHz. Whatever is not in use fades out on its
// own ramps, so crossing the centre never clicks.
//
// Audio thread only: the knob value is passed in with each block.

#include "mixer/BandProcessor.h"
#include "mixer/LadderFilter.h"

namespace pt
{

class FilterKnob
{
public:
    static constexpr double kCentreBand = 0.001;
    static constexpr double kHighPassTempo = 120.0;
    static constexpr double kHighPassResonance = 0.5;

    FilterKnob() noexcept;

    void prepare (double sampleRate, int maxBlock) noexcept;
    void reset() noexcept;

    void process (float* left, float* right, int n, double knob) noexcept;

    const LadderFilter& ladder (int channel) const noexcept { return ladders[channel & 1]; }
    const BandProcessor& highPass() const noexcept { return highPassSide; }

private:
    LadderFilter ladders[2];
    BandProcessor highPassSide { BandProcessor::Mode::HighPass };
};

} // namespace pt
