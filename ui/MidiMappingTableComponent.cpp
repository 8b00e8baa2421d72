/*
 * Shows the commands of one category as rows of a TableListBox whose model is this component.
 * `commands` holds the command numbers of the current category, and every paint or cell request
 * maps a row to its command with commandAt and reads that command's row from the mapping, so
 * refresh only has to update and repaint. The control-type column is the only one with a child
 * component, a ControlTypeBox that writes the chosen type straight into the mapping; the other
 * columns are drawn as text from cellText. Double click, Return and Delete are turned into command
 * numbers for onLearnRequested or onForgetRequested, with 0 meaning no command throughout.
 */
#include "ui/MidiMappingTableComponent.h"

namespace pt
{

// One box is reused per visible control-type cell and retargeted with show(); its command stays 0
// until then, so onChange writes nothing before it has a row.
class MidiMappingTableComponent::ControlTypeBox final : public juce::ComboBox
{
public:
    explicit ControlTypeBox (MidiMapping& m) : mapping (m)
    {
        const auto& names = MidiMapping::controlTypeNames();
        // Item ids are type + 1 because a ComboBox id of 0 means no selection.
        for (int i = 0; i < names.size(); ++i)
            addItem (names[i], i + 1);
        setTooltip (kControlTypeTooltip);
        // The item's value (its number minus 1) is the row's control type.
        onChange = [this] { if (command > 0) mapping.setControlType (command, getSelectedId() - 1); };
    }

    void show (int commandIndex)
    {
        command = commandIndex;
        // Sent without notification so that showing a row does not fire onChange and write the
        // displayed type back into the mapping.
        setSelectedId (mapping.row (commandIndex).controlType + 1, juce::dontSendNotification);
    }

private:
    MidiMapping& mapping;
    int command = 0;
};

MidiMappingTableComponent::MidiMappingTableComponent (MidiMapping& m, const MappedCommands& c)
    : mapping (m), descriptions (c)
{
    auto& header = tableBox.getHeader();
    // Widths 260, 130 and 140 are starting sizes with a minimum of 80 and no maximum (-1);
    // stretch-to-fit scales them to the table's width.
    const int columnFlags = juce::TableHeaderComponent::visible | juce::TableHeaderComponent::resizable;
    header.addColumn ("Command", CommandColumn, 260, 80, -1, columnFlags);
    header.addColumn ("Control Type", ControlTypeColumn, 130, 80, -1, columnFlags);
    header.addColumn ("MIDI Message", MessageColumn, 140, 80, -1, columnFlags);
    header.setStretchToFitActive (true);
    tableBox.setModel (this);
    tableBox.setRowHeight (22);
    tableBox.setMultipleSelectionEnabled (false);
    addAndMakeVisible (tableBox);
    // Fills `commands` before the first paint, so the table is never shown with an empty list for
    // category 0.
    setCategory (0);
}

void MidiMappingTableComponent::setCategory (int category)
{
    // Clamped into the category list: -1 (a combo id of 0 minus 1) becomes 0, and an index past
    // the end becomes the last category.
    shownCategory = juce::jlimit (0, MidiMapping::categoryNames().size() - 1, category);
    commands = MidiMapping::commandsIn (shownCategory);
    // Row indices referred to the old list, so any selection would now point at a different
    // command.
    tableBox.deselectAllRows();
    refresh();
}

int MidiMappingTableComponent::commandAt (int row) const
{
    // Any row outside the list, including -1 from getSelectedRow with nothing selected, gives 0.
    return juce::isPositiveAndBelow (row, int (commands.size())) ? commands[size_t (row)] : 0;
}

int MidiMappingTableComponent::rowOf (int command) const
{
    const auto it = std::find (commands.begin(), commands.end(), command);
    // -1 when the command is not in the shown category.
    return it == commands.end() ? -1 : int (it - commands.begin());
}

int MidiMappingTableComponent::selectedCommand() const
{
    return commandAt (tableBox.getSelectedRow());
}

void MidiMappingTableComponent::selectCommand (int command)
{
    if (const int row = rowOf (command); row >= 0)
        tableBox.selectRow (row);
}

void MidiMappingTableComponent::refresh()
{
    // updateContent re-reads the row count and refreshes the cell components; repaint redraws the
    // text cells from the mapping.
    tableBox.updateContent();
    tableBox.repaint();
}

juce::String MidiMappingTableComponent::cellText (int row, int column) const
{
    const int command = commandAt (row);
    if (command == 0)
        return {};
    const auto r = mapping.row (command);
    switch (column)
    {
        case CommandColumn:     return juce::String (descriptions.info (command).name);
        // Clamped to 0..3, so a stored type of 7 is shown with item 3's name.
        case ControlTypeColumn: return MidiMapping::controlTypeNames()[juce::jlimit (0, 3, r.controlType)];
        case MessageColumn:     return MidiMapping::messageText (r.status, r.data);
        default:                return {};
    }
}

juce::ComboBox* MidiMappingTableComponent::controlTypeBox (int row)
{
    // Null when the row has no live cell component, for example when it is scrolled off screen.
    return dynamic_cast<juce::ComboBox*> (tableBox.getCellComponent (ControlTypeColumn, row));
}

void MidiMappingTableComponent::resized()
{
    tableBox.setBounds (getLocalBounds());
}

int MidiMappingTableComponent::getNumRows()
{
    return int (commands.size());
}

void MidiMappingTableComponent::paintRowBackground (juce::Graphics& g, int, int, int, bool selected)
{
    g.fillAll (selected ? juce::Colour (0xff3a5f8a) : juce::Colour (0xff202020));
}

void MidiMappingTableComponent::paintCell (juce::Graphics& g, int row, int column, int width, int height, bool)
{
    // This column is drawn by its ControlTypeBox, not as text.
    if (column == ControlTypeColumn)
        return;
    g.setColour (juce::Colours::white);
    g.setFont (14.0f);
    g.drawText (cellText (row, column), 4, 0, width - 8, height, juce::Justification::centredLeft, true);
}

juce::Component* MidiMappingTableComponent::refreshComponentForCell (int row, int column, bool, juce::Component* existing)
{
    // The table hands over the cell's old component. Returning nullptr leaves the cell with none,
    // so the old one is deleted here.
    if (column != ControlTypeColumn || commandAt (row) == 0)
    {
        delete existing;
        return nullptr;
    }
    // A box from an earlier refresh is reused and only retargeted to the new row's command.
    auto* box = dynamic_cast<ControlTypeBox*> (existing);
    if (box == nullptr)
    {
        delete existing;
        box = new ControlTypeBox (mapping);
    }
    box->show (commandAt (row));
    return box;
}

void MidiMappingTableComponent::cellDoubleClicked (int row, int, const juce::MouseEvent&)
{
    // commandAt guards against rows that no longer exist after a category change.
    if (const int command = commandAt (row); command != 0 && onLearnRequested)
        onLearnRequested (command);
}

void MidiMappingTableComponent::returnKeyPressed (int lastRowSelected)
{
    if (const int command = commandAt (lastRowSelected); command != 0 && onLearnRequested)
        onLearnRequested (command);
}

void MidiMappingTableComponent::deleteKeyPressed (int lastRowSelected)
{
    // Delete only asks; the owner decides whether and how to forget.
    if (const int command = commandAt (lastRowSelected); command != 0 && onForgetRequested)
        onForgetRequested (command);
}

} // namespace pt
