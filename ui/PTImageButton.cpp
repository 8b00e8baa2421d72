/*
 * Paints the deck button as the look-and-feel's background plus either its text or a vector glyph,
 * and splits mouse presses. A popup-menu (right) press goes only to `onRightClick` and never
 * reaches `TextButton`, so it neither presses nor clicks the button. Left presses and releases go
 * through the base class first and then report `onPressChange` with true or false.
 */
#include "ui/PTImageButton.h"

namespace pt
{

PTImageButton::PTImageButton (const juce::String& componentName, const juce::String& text, Glyph g)
    : juce::TextButton (text), glyph (g)
{
    // Name and component ID get the same string, so a lookup by either finds the button.
    setName (componentName);
    setComponentID (componentName);
}

void PTImageButton::setLitColour (juce::Colour colour)
{
    // Only the toggled-on fill changes: `PTLookAndFeel::drawButtonBackground` reads this colour
    // whenever the toggle state is on.
    setColour (juce::TextButton::buttonOnColourId, colour);
}

void PTImageButton::paintButton (juce::Graphics& g, bool highlighted, bool down)
{
    auto& lf = getLookAndFeel();
    lf.drawButtonBackground (g, *this, findColour (juce::TextButton::buttonColourId), highlighted, down);
    // With no glyph the button is an ordinary text button drawn by the look-and-feel.
    if (glyph == Glyph::none)
    {
        lf.drawButtonText (g, *this, highlighted, down);
        return;
    }

    const auto colour = findColour (getToggleState() ? juce::TextButton::textColourOnId : juce::TextButton::textColourOffId);
    // Inset by 28% of the height, then squared to the shorter side and centred; a 60×24 button
    // insets 6.72 to 46.56×10.56, then draws in a centred 10.56 square.
    auto r = getLocalBounds().toFloat().reduced (getHeight() * 0.28f);
    r = r.withSizeKeepingCentre (juce::jmin (r.getWidth(), r.getHeight()), juce::jmin (r.getWidth(), r.getHeight()));
    juce::Path p;
    switch (glyph)
    {
        case Glyph::play:
            // A triangle over the left 55% of the square, then two bars at 68–80% and 88–100% of
            // its width.
            p.addTriangle (r.getX(), r.getY(), r.getX(), r.getBottom(), r.getX() + r.getWidth() * 0.55f, r.getCentreY());
            p.addRectangle (r.getX() + r.getWidth() * 0.68f, r.getY(), r.getWidth() * 0.12f, r.getHeight());
            p.addRectangle (r.getX() + r.getWidth() * 0.88f, r.getY(), r.getWidth() * 0.12f, r.getHeight());
            break;
        // Two left-pointing triangles, each half the width, with tips at the centre and at the
        // left edge; `nudgePlus` mirrors them.
        case Glyph::nudgeMinus:
            p.addTriangle (r.getRight(), r.getY(), r.getRight(), r.getBottom(), r.getCentreX(), r.getCentreY());
            p.addTriangle (r.getCentreX(), r.getY(), r.getCentreX(), r.getBottom(), r.getX(), r.getCentreY());
            break;
        case Glyph::nudgePlus:
            p.addTriangle (r.getX(), r.getY(), r.getX(), r.getBottom(), r.getCentreX(), r.getCentreY());
            p.addTriangle (r.getCentreX(), r.getY(), r.getCentreX(), r.getBottom(), r.getRight(), r.getCentreY());
            break;
        case Glyph::folder:
            p.addRoundedRectangle (r.getX(), r.getY() + r.getHeight() * 0.2f, r.getWidth(), r.getHeight() * 0.75f, 1.5f);
            p.addRectangle (r.getX(), r.getY() + r.getHeight() * 0.08f, r.getWidth() * 0.45f, r.getHeight() * 0.2f);
            break;
        case Glyph::gear:
            p.addStar (r.getCentre(), 8, r.getWidth() * 0.36f, r.getWidth() * 0.5f);
            p.addEllipse (r.reduced (r.getWidth() * 0.32f));
            // Even-odd filling turns the ellipse inside the star into a hole instead of filling it
            // over.
            p.setUsingNonZeroWinding (false);
            break;
        case Glyph::none:
            break;
    }
    g.setColour (colour);
    g.fillPath (p);
}

void PTImageButton::mouseDown (const juce::MouseEvent& e)
{
    if (e.mods.isPopupMenu())
    {
        if (onRightClick)
            onRightClick();
        return;
    }
    juce::TextButton::mouseDown (e);
    if (onPressChange)
        onPressChange (true);
}

void PTImageButton::mouseUp (const juce::MouseEvent& e)
{
    // A popup-menu release is skipped as its press was, so the base class never sees a release
    // without a press.
    if (e.mods.isPopupMenu())
        return;
    juce::TextButton::mouseUp (e);
    // Runs after the base release handling, so any click the base class reports comes before
    // `onPressChange (false)`.
    if (onPressChange)
        onPressChange (false);
}

} // namespace pt
