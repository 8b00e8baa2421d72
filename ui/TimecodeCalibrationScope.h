#pragma once
// The calibration scope: the 125 x 125 picture the deck's timecode input draws (see
// TimecodeScope), shown twice its size and refreshed on a timer. A clean quadrature
// signal draws a round ring; an oval asks for more GAIN on one side, a haze for a higher
// RUMBLE. Message thread only.

#include "engine/Engine.h"

#include <juce_gui_basics/juce_gui_basics.h>

namespace pt
{

class TimecodeCalibrationScope final : public juce::Component, private juce::Timer
{
public:
    TimecodeCalibrationScope (Engine* engine, int deckIndex);

    void paint (juce::Graphics&) override;
    /** Copies the scope's pixels into the picture (the timer calls it). */
    void refresh();
    const juce::Image& image() const noexcept { return picture; }

private:
    void timerCallback() override { refresh(); }

    Engine* const engine;
    const int deckIndex;
    juce::Image picture { juce::Image::RGB, TimecodeScope::kSize, TimecodeScope::kSize, true };
};

} // namespace pt
