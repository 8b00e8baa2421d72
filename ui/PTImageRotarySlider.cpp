/*
 * A 0–1 knob with no text box that responds to horizontal and vertical drags and passes double
 * clicks to `onReset`.
 */
#include "ui/PTImageRotarySlider.h"

namespace pt
{

PTImageRotarySlider::PTImageRotarySlider (const juce::String& componentName)
    : juce::Slider (juce::Slider::RotaryHorizontalVerticalDrag, juce::Slider::NoTextBox)
{
    setName (componentName);
    setComponentID (componentName);
    setRange (0.0, 1.0);
    // The arc runs from 1.25π to 2.75π: 270 degrees, centred at the top.
    setRotaryParameters (juce::MathConstants<float>::pi * 1.25f, juce::MathConstants<float>::pi * 2.75f, true);
}

void PTImageRotarySlider::mouseDoubleClick (const juce::MouseEvent&)
{
    if (onReset)
        onReset();
}

} // namespace pt
