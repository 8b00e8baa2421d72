#pragma once
// A fader of the deck (pitch, volume, EQ...). It resets to its default on a double click,
// as every fader's tooltip promises, by calling `onReset`: the panel sends the matching
// reset command rather than moving the engine itself. Drawn with vectors by the editor's
// look-and-feel. Message thread only.

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

namespace pt
{

class PTImageLinearSlider : public juce::Slider
{
public:
    PTImageLinearSlider (const juce::String& componentName, juce::Slider::SliderStyle style);

    std::function<void()> onReset;

    void mouseDoubleClick (const juce::MouseEvent&) override;
};

} // namespace pt
