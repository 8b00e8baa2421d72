/*
 * Supplies the pieces that every utility panel shares: the component name used for lookup, a
 * depth-first search for named child controls, and setters that change a control only when its
 * value differs and never notify. It also offers row and column layout in equal shares and paints
 * the title in dim bold capitals at the top. Subclasses build their own controls and call these
 * helpers from refreshFromEngine and resized.
 */
#include "ui/UtilityPanel.h"

#include "ui/PTLookAndFeel.h"

#include <cmath>

namespace pt
{

UtilityPanel::UtilityPanel (Engine& e, int index, const juce::String& className, const juce::String& t)
    : engine (e), deckIndex (index), panelTitle (t)
{
    setName (className);
    setOpaque (false);
}

juce::Component* UtilityPanel::findControl (const juce::String& componentName, int occurrence) const
{
    int seen = 0;
    // The walk goes depth first in child order and seen counts matches across the whole tree, so
    // occurrence 1 returns the second match met in that order.
    std::function<juce::Component* (const juce::Component&)> walk = [&] (const juce::Component& parent) -> juce::Component* {
        for (auto* child : parent.getChildren())
        {
            // Because of the short-circuit &&, seen goes up only when the name matches.
            if (child->getName() == componentName && seen++ == occurrence)
                return child;
            if (auto* found = walk (*child))
                return found;
        }
        return nullptr;
    };
    return walk (*this);
}

void UtilityPanel::show (juce::Slider& slider, double value)
{
    // The 1e-6 tolerance skips setValue for rounding noise, and a slider the user is holding is
    // left alone so the drag is not overridden.
    if (! slider.isMouseButtonDown() && std::abs (slider.getValue() - value) > 1.0e-6)
        slider.setValue (value, juce::dontSendNotification);
}

void UtilityPanel::show (juce::Button& button, bool on)
{
    if (button.getToggleState() != on)
        button.setToggleState (on, juce::dontSendNotification);
}

void UtilityPanel::show (juce::ComboBox& box, int id)
{
    // A box whose popup is open is left alone, so the selection does not change under the user.
    if (box.getSelectedId() != id && ! box.isPopupActive())
        box.setSelectedId (id, juce::dontSendNotification);
}

void UtilityPanel::column (juce::Rectangle<int> area, std::initializer_list<juce::Component*> items, int gap)
{
    const int n = int (items.size());
    if (n == 0)
        return;
    // Each cell gets an equal share of the height left after the gaps: height 100, three items and
    // a gap of 3 give 31 each, leaving 1 pixel unused.
    const int h = (area.getHeight() - gap * (n - 1)) / n;
    for (auto* c : items)
    {
        auto cell = area.removeFromTop (h);
        area.removeFromTop (gap);
        // A null entry still uses up its cell and its gap.
        if (c != nullptr)
            c->setBounds (cell);
    }
}

void UtilityPanel::row (juce::Rectangle<int> area, std::initializer_list<juce::Component*> items, int gap)
{
    const int n = int (items.size());
    if (n == 0)
        return;
    const int w = (area.getWidth() - gap * (n - 1)) / n;
    for (auto* c : items)
    {
        auto cell = area.removeFromLeft (w);
        area.removeFromLeft (gap);
        if (c != nullptr)
            c->setBounds (cell);
    }
}

void UtilityPanel::paint (juce::Graphics& g)
{
    g.setColour (juce::Colour (PTLookAndFeel::kTextDim));
    g.setFont (juce::Font (10.0f, juce::Font::bold));
    g.drawText (panelTitle.toUpperCase(), getLocalBounds().reduced (4, 2).removeFromTop (12), juce::Justification::centredLeft, false);
}

} // namespace pt
