#pragma once
// A knob of the editor (master volume and the panels' knobs). Like the linear fader it
// resets on a double click through `onReset`. Message thread only.

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

namespace pt
{

class PTImageRotarySlider : public juce::Slider
{
public:
    explicit PTImageRotarySlider (const juce::String& componentName);

    std::function<void()> onReset;

    void mouseDoubleClick (const juce::MouseEvent&) override;
};

} // namespace pt
