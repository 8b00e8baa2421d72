/*
 * Sets a dark palette for windows, buttons, sliders, labels, menus and tooltips, and draws
 * buttons, linear faders and rotary knobs with vectors. A button's fill switches to
 * `buttonOnColourId` while its toggle state is on, and its text follows `textColourOnId` and
 * `textColourOffId` the same way, so one colour ID decides how a button looks when lit. Faders
 * draw a groove, ticks and a thumb at the pixel position JUCE passes. Knobs draw a full dark arc,
 * a value arc up to the current angle, and a pointer.
 */
#include "ui/PTLookAndFeel.h"

namespace pt
{

PTLookAndFeel::PTLookAndFeel()
{
    using C = juce::Colour;
    setColour (juce::ResizableWindow::backgroundColourId, C (kBackground));
    setColour (juce::TextButton::buttonColourId, C (0xff262a31));
    setColour (juce::TextButton::buttonOnColourId, C (kAccent));
    setColour (juce::TextButton::textColourOffId, C (kText));
    // Near-black text, so the label stays readable on the accent-coloured lit fill.
    setColour (juce::TextButton::textColourOnId, C (0xff0b0c0e));
    setColour (juce::Slider::thumbColourId, C (kText));
    setColour (juce::Slider::trackColourId, C (kAccent));
    setColour (juce::Slider::backgroundColourId, C (0xff0b0c0e));
    setColour (juce::Label::textColourId, C (kText));
    setColour (juce::PopupMenu::backgroundColourId, C (kPanel));
    setColour (juce::PopupMenu::textColourId, C (kText));
    setColour (juce::PopupMenu::highlightedBackgroundColourId, C (kAccent));
    setColour (juce::TooltipWindow::backgroundColourId, C (0xff2a2e35));
    setColour (juce::TooltipWindow::textColourId, C (kText));
    setColour (juce::TooltipWindow::outlineColourId, C (kPanelEdge));
}

void PTLookAndFeel::drawButtonBackground (juce::Graphics& g, juce::Button& button, const juce::Colour& background,
                                          bool highlighted, bool down)
{
    auto r = button.getLocalBounds().toFloat().reduced (1.0f);
    // A press brightens the fill more than hovering does (0.25 against 0.1).
    auto fill = button.getToggleState() ? button.findColour (juce::TextButton::buttonOnColourId) : background;
    if (down)
        fill = fill.brighter (0.25f);
    else if (highlighted)
        fill = fill.brighter (0.1f);
    // Both gradient points have x = 0, so the shade varies only from a slightly brighter top to a
    // darker bottom.
    g.setGradientFill (juce::ColourGradient (fill.brighter (0.08f), 0.0f, r.getY(), fill.darker (0.2f), 0.0f, r.getBottom(), false));
    g.fillRoundedRectangle (r, 3.0f);
    // A lit button's edge comes from its own fill; an unlit one gets the panel edge colour.
    g.setColour (button.getToggleState() ? fill.brighter (0.4f) : juce::Colour (kPanelEdge).brighter (0.15f));
    g.drawRoundedRectangle (r, 3.0f, 1.0f);
}

void PTLookAndFeel::drawButtonText (juce::Graphics& g, juce::TextButton& button, bool, bool)
{
    g.setColour (button.findColour (button.getToggleState() ? juce::TextButton::textColourOnId
                                                            : juce::TextButton::textColourOffId));
    // The size is the smaller of 13 and 55% of the height: a 20-px button gets 11, while a 30-px
    // button is capped at 13 instead of 16.5.
    g.setFont (juce::Font (juce::jmin (13.0f, float (button.getHeight()) * 0.55f), juce::Font::bold));
    // One line at most; text that doesn't fit is squeezed or shortened instead of wrapping.
    g.drawFittedText (button.getButtonText(), button.getLocalBounds().reduced (3, 1), juce::Justification::centred, 1);
}

void PTLookAndFeel::drawLinearSlider (juce::Graphics& g, int x, int y, int width, int height, float sliderPos,
                                      float, float, juce::Slider::SliderStyle style, juce::Slider& slider)
{
    const bool vertical = style == juce::Slider::LinearVertical;
    auto area = juce::Rectangle<int> (x, y, width, height).toFloat();
    // A 4-px groove centred across the slider's thickness.
    const auto groove = vertical ? area.withSizeKeepingCentre (4.0f, area.getHeight())
                                 : area.withSizeKeepingCentre (area.getWidth(), 4.0f);
    g.setColour (slider.findColour (juce::Slider::backgroundColourId));
    g.fillRoundedRectangle (groove.expanded (1.0f), 2.0f);

    // Scale ticks help the eye find the centre of a pitch fader.
    g.setColour (juce::Colour (kPanelEdge).brighter (0.3f));
    // Eleven ticks at each tenth, drawn only on vertical faders; the middle one (i == 5) spans the
    // full width, the others are 5 px long.
    for (int i = 0; i <= 10; ++i)
    {
        const float t = float (i) / 10.0f;
        if (vertical)
        {
            const float ty = area.getY() + t * area.getHeight();
            g.fillRect (area.getX(), ty, i == 5 ? area.getWidth() : 5.0f, 1.0f);
        }
    }

    // The thumb spans the width less 2 px and is 12 px long (10 px on horizontal faders), centred
    // on `sliderPos`.
    const auto thumb = vertical ? juce::Rectangle<float> (area.getWidth() - 2.0f, 12.0f).withCentre ({ area.getCentreX(), sliderPos })
                                : juce::Rectangle<float> (10.0f, area.getHeight() - 2.0f).withCentre ({ sliderPos, area.getCentreY() });
    g.setColour (juce::Colour (0xff3a3f47));
    g.fillRoundedRectangle (thumb, 2.0f);
    g.setColour (slider.findColour (juce::Slider::thumbColourId));
    // A 2-px line across the thumb's middle, in the thumb colour, marks the exact value.
    if (vertical)
        g.fillRect (thumb.getX() + 2.0f, thumb.getCentreY() - 1.0f, thumb.getWidth() - 4.0f, 2.0f);
    else
        g.fillRect (thumb.getCentreX() - 1.0f, thumb.getY() + 2.0f, 2.0f, thumb.getHeight() - 4.0f);
}

void PTLookAndFeel::drawRotarySlider (juce::Graphics& g, int x, int y, int width, int height, float sliderPos,
                                      float startAngle, float endAngle, juce::Slider& slider)
{
    const auto bounds = juce::Rectangle<int> (x, y, width, height).toFloat().reduced (3.0f);
    const float radius = juce::jmin (bounds.getWidth(), bounds.getHeight()) * 0.5f;
    const auto centre = bounds.getCentre();
    // `sliderPos` is the 0–1 proportion here: with the knob's 1.25π–2.75π range, 0.5 gives 2π,
    // pointing straight up.
    const float angle = startAngle + sliderPos * (endAngle - startAngle);

    juce::Path track;
    // The dark full-range arc is stroked first, so the coloured value arc from `startAngle` draws
    // over it.
    track.addCentredArc (centre.x, centre.y, radius, radius, 0.0f, startAngle, endAngle, true);
    g.setColour (juce::Colour (0xff0b0c0e));
    g.strokePath (track, juce::PathStrokeType (3.0f));
    juce::Path value;
    value.addCentredArc (centre.x, centre.y, radius, radius, 0.0f, startAngle, angle, true);
    g.setColour (slider.findColour (juce::Slider::trackColourId));
    g.strokePath (value, juce::PathStrokeType (3.0f));

    g.setColour (juce::Colour (0xff2a2e35));
    // The knob body's diameter is 1.5 × radius, leaving the arcs visible around it.
    g.fillEllipse (juce::Rectangle<float> (radius * 1.5f, radius * 1.5f).withCentre (centre));
    g.setColour (slider.findColour (juce::Slider::thumbColourId));
    // JUCE angles run clockwise from 12 o'clock, hence sin for x and −cos for y; the pointer ends
    // at 70% of the radius, inside the 75% body.
    const juce::Point<float> tip (centre.x + std::sin (angle) * radius * 0.7f, centre.y - std::cos (angle) * radius * 0.7f);
    g.drawLine ({ centre, tip }, 2.0f);
}

} // namespace pt
