/*
 * Each block, routes the knob to one side: wet ladders for low-pass, the running high-pass
 * processor for high-pass, or neither near the centre. Both sides are processed every block, so
 * the released side keeps ramping out on its own.
 */
#include "mixer/FilterKnob.h"

#include <algorithm>
#include <cmath>

namespace pt
{

// Fixed resonance, no LFO and a full wet mix, so the tempo passed to it has no audible effect.
FilterKnob::FilterKnob() noexcept
{
    highPassSide.setSecond (kHighPassResonance);
    highPassSide.setLfo (0.0, BandProcessor::LfoShape::Sine);
    highPassSide.setMixTarget (1.0);
}

void FilterKnob::prepare (double sampleRate, int maxBlock) noexcept
{
    for (auto& l : ladders)
        l.prepare (sampleRate, maxBlock);
    highPassSide.prepare (sampleRate, maxBlock);
}

void FilterKnob::reset() noexcept
{
    for (auto& l : ladders)
        l.reset();
    highPassSide.reset();
    highPassSide.setStopped (true);
}

void FilterKnob::process (float* left, float* right, int n, double knob) noexcept
{
    // NaN is treated as the centre.
    const double v = std::isnan (knob) ? 0.5 : std::clamp (knob, 0.0, 1.0);

    if (std::abs (v - 0.5) < kCentreBand)
    {
        for (auto& l : ladders)
            l.setWet (false);
        highPassSide.setStopped (true);
    }
    else if (v < 0.5)
    {
        for (auto& l : ladders)
        {
            // Example: v = 0.25 gives cutoff control 0.5.
            l.setCutoffControl (1.0 - 2.0 * v);
            l.setWet (true);
        }
        highPassSide.setStopped (true);
    }
    else
    {
        for (auto& l : ladders)
            l.setWet (false);
        // Example: v = 0.75 gives amount 0.5, a corner of about 419 Hz.
        highPassSide.setAmount (2.0 * (v - 0.5));
        highPassSide.setStopped (false);
    }

    LadderFilter::processPair (ladders[0], left, ladders[1], right, n);
    highPassSide.process (left, right, n, kHighPassTempo);
}

} // namespace pt
