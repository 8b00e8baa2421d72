#pragma once
// The editor's look: a dark, high-contrast deck drawn with vectors (no bitmap skin).
//
// It owns the palette that every panel and widget draws with and the vector drawing of
// JUCE's buttons, sliders, popup menus and tooltips. One instance per editor, set on the
// editor's top component; message thread only.

#include <juce_gui_basics/juce_gui_basics.h>

namespace pt
{

class PTLookAndFeel final : public juce::LookAndFeel_V4
{
public:
    // Palette, shared by the panels so that the deck reads as one surface.
    static constexpr juce::uint32 kBackground = 0xff121417;
    static constexpr juce::uint32 kPanel      = 0xff1c1f24;
    static constexpr juce::uint32 kPanelEdge  = 0xff2c3037;
    static constexpr juce::uint32 kText       = 0xffe8eaed;
    static constexpr juce::uint32 kTextDim    = 0xff8a9099;
    static constexpr juce::uint32 kAccent     = 0xff2fb8ff;  // deck A's colour
    static constexpr juce::uint32 kPlayGreen  = 0xff35d07f;
    static constexpr juce::uint32 kWarning    = 0xffff270a;
    static constexpr juce::uint32 kAmber      = 0xffffb02e;

    PTLookAndFeel();

    void drawButtonBackground (juce::Graphics&, juce::Button&, const juce::Colour& background,
                               bool highlighted, bool down) override;
    void drawButtonText (juce::Graphics&, juce::TextButton&, bool highlighted, bool down) override;
    void drawLinearSlider (juce::Graphics&, int x, int y, int width, int height, float sliderPos,
                           float minPos, float maxPos, juce::Slider::SliderStyle, juce::Slider&) override;
    void drawRotarySlider (juce::Graphics&, int x, int y, int width, int height, float sliderPos,
                           float startAngle, float endAngle, juce::Slider&) override;
};

} // namespace pt
