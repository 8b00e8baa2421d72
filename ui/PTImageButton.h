#pragma once
// The deck's push and toggle button. The name says "image" because panels treat it as
// the skinned button of the deck; here it draws a vector glyph (play, nudge arrows, gear,
// folder) or its text, lit when its toggle state is on. It reports right-clicks
// separately, since several deck buttons give the right mouse button its own meaning.
//
// Message thread only.

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

namespace pt
{

class PTImageButton : public juce::TextButton
{
public:
    enum class Glyph { none, play, nudgeMinus, nudgePlus, folder, gear };

    PTImageButton (const juce::String& componentName, const juce::String& text, Glyph glyph = Glyph::none);

    /** Called for a right-button press instead of a click. */
    std::function<void()> onRightClick;
    /** Called with true on press and false on release of the left button (momentary use). */
    std::function<void (bool)> onPressChange;

    void setLitColour (juce::Colour colour);

    void paintButton (juce::Graphics&, bool highlighted, bool down) override;
    void mouseDown (const juce::MouseEvent&) override;
    void mouseUp (const juce::MouseEvent&) override;

private:
    Glyph glyph;
};

} // namespace pt
