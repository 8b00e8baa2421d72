#include "ui/PTImageLinearSlider.h"

namespace pt
{

PTImageLinearSlider::PTImageLinearSlider (const juce::String& componentName, juce::Slider::SliderStyle style)
    : juce::Slider (style, juce::Slider::NoTextBox)
{
    setName (componentName);
    setComponentID (componentName);
    setRange (0.0, 1.0);
    // A double click is ours (reset), not JUCE's return-to-default of the value alone.
    setDoubleClickReturnValue (false, 0.0);
}

void PTImageLinearSlider::mouseDoubleClick (const juce::MouseEvent&)
{
    if (onReset)
        onReset();
}

} // namespace pt
