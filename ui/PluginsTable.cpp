/*
 * Fills and paints the plug-in results table. The constructor adds one header column per
 * PluginsTableText column, setPlugins copies the list and refreshes the box, and the
 * TableListBoxModel callbacks paint each row from that copy through cellText.
 */
#include "ui/PluginsTable.h"

#include "plugins/PluginsTableText.h"

namespace pt
{

PluginsTable::PluginsTable()
{
    const auto columns = PluginsTableText::columns();
    // Widths in pixels, in the order of the columns.
    const int widths[] = { 160, 50, 70, 180, 120, 90, 100, 60 };
    for (int c = 0; c < columns.size(); ++c)
        box.getHeader().addColumn (columns[c], c + 1, widths[c]);
    addAndMakeVisible (box);
}

void PluginsTable::setPlugins (const KnownPlugins& plugins)
{
    list = plugins;
    box.updateContent();
    repaint();
}

juce::String PluginsTable::cellText (int row, int column) const
{
    // A row outside the list gives an empty string; for example, row 5 of a three-row list shows
    // nothing.
    return row >= 0 && row < int (list.size()) ? PluginsTableText::cell (list[size_t (row)], column) : juce::String();
}

void PluginsTable::paintRowBackground (juce::Graphics& g, int, int, int, bool selected)
{
    g.fillAll (selected ? juce::Colours::darkslategrey : juce::Colour (0xff202020));
}

void PluginsTable::paintCell (juce::Graphics& g, int row, int columnId, int w, int h, bool)
{
    // Turns the 1-based header id back into the 0-based column that cellText expects.
    const auto text = cellText (row, columnId - 1);
    // Only cells whose text is exactly "CRASHED" or "FAILED" are drawn in orange-red.
    g.setColour (text == "CRASHED" || text == "FAILED" ? juce::Colours::orangered : juce::Colours::white);
    g.setFont (12.0f);
    g.drawText (text, 4, 0, w - 8, h, juce::Justification::centredLeft, true);
}

} // namespace pt
