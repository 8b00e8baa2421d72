/*
 * Builds the envelope table. setRows replaces all rows, each a child component holding a name
 * button and two switches, and wires their clicks to select and onFlagsChanged. select keeps
 * exactly one name button toggled and reports the row to onSelect. paint draws the header titles
 * in the same right-hand column widths that resized gives the switches: an 8 px margin, 30 px for
 * "on" and 34 px for "show".
 */
#include "ui/EnvelopeListComponent.h"

#include "ui/PTLookAndFeel.h"

namespace pt
{

EnvelopeListComponent::EnvelopeListComponent()
{
    setName ("EnvelopeListComponent");
}

void EnvelopeListComponent::setRows (const juce::StringArray& names)
{
    // Clearing the owned array deletes the old rows and their buttons.
    rows.clear();
    for (int i = 0; i < names.size(); ++i)
    {
        auto* row = rows.add (new Row());
        row->parameter.setName ("parameter");
        row->parameter.setButtonText (names[i]);
        row->parameter.onClick = [this, i] { select (i); };
        row->visible.setName ("visible");
        row->visible.setTooltip ("Indicates envelope visibility.");
        row->enabled.setName ("enabled");
        row->enabled.setTooltip ("Enable/Disable the parameter envelope.");
        for (auto* t : { &row->visible, &row->enabled })
            t->onClick = [this, i] {
                if (onFlagsChanged)
                    onFlagsChanged (i, rows[i]->visible.getToggleState(), rows[i]->enabled.getToggleState());
            };
        row->addAndMakeVisible (row->parameter);
        row->addAndMakeVisible (row->visible);
        row->addAndMakeVisible (row->enabled);
        addAndMakeVisible (row);
    }
    // The index resets to 0 without toggling a button or calling onSelect; select does both.
    selectedRow = 0;
    resized();
}

void EnvelopeListComponent::setFlags (int row, bool visible, bool enabled)
{
    if (row < 0 || row >= rows.size())
        return;
    // dontSendNotification keeps these updates from running the switches' onClick, so setting
    // flags never calls onFlagsChanged.
    rows[row]->visible.setToggleState (visible, juce::dontSendNotification);
    rows[row]->enabled.setToggleState (enabled, juce::dontSendNotification);
}

bool EnvelopeListComponent::isRowVisible (int row) const { return row >= 0 && row < rows.size() && rows[row]->visible.getToggleState(); }
bool EnvelopeListComponent::isRowEnabled (int row) const { return row >= 0 && row < rows.size() && rows[row]->enabled.getToggleState(); }

void EnvelopeListComponent::select (int row)
{
    if (row < 0 || row >= rows.size())
        return;
    selectedRow = row;
    for (int i = 0; i < rows.size(); ++i)
        rows[i]->parameter.setToggleState (i == row, juce::dontSendNotification);
    if (onSelect)
        onSelect (row);
}

void EnvelopeListComponent::paint (juce::Graphics& g)
{
    g.setColour (juce::Colour (PTLookAndFeel::kTextDim));
    g.setFont (juce::Font (11.0f, juce::Font::bold));
    auto header = getLocalBounds().removeFromTop (kRowHeight);
    header.removeFromRight (8);
    g.drawText ("on", header.removeFromRight (30), juce::Justification::centred, false);
    g.drawText ("show", header.removeFromRight (34), juce::Justification::centred, false);
    g.drawText ("parameter", header.reduced (4, 0), juce::Justification::centredLeft, false);
}

void EnvelopeListComponent::resized()
{
    auto r = getLocalBounds();
    // The first row height is reserved for the header that paint draws.
    r.removeFromTop (kRowHeight);
    for (auto* row : rows)
    {
        row->setBounds (r.removeFromTop (kRowHeight));
        auto cells = row->getLocalBounds();
        cells.removeFromRight (8);
        row->enabled.setBounds (cells.removeFromRight (30));
        row->visible.setBounds (cells.removeFromRight (34));
        row->parameter.setBounds (cells.reduced (1));
    }
}

} // namespace pt
