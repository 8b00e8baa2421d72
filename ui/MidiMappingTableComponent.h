#pragma once
// The MIDI learn editor's table: one row per command of the chosen category, with the
// command's name, a control-type combo box and the bound message ("CH 1 - CC 7").
//
// Double click or Return on a row asks for learn, Delete asks to forget; the owner
// (`MidiMappingComponent`) does both. The rows are read from the mapping whenever the table
// repaints, so a message learned on the MIDI thread shows at the next refresh.
//
// Message thread only.

#include "midi/MappedCommands.h"
#include "midi/MidiMapping.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <vector>

namespace pt
{

class MidiMappingTableComponent final : public juce::Component, private juce::TableListBoxModel
{
public:
    enum Column { CommandColumn = 1, ControlTypeColumn = 2, MessageColumn = 3 };

    MidiMappingTableComponent (MidiMapping& mapping, const MappedCommands& commands);

    /** Shows the commands of a category of `MidiMapping::categoryNames()` (0 = all). */
    void setCategory (int category);
    int category() const noexcept { return shownCategory; }

    /** The command shown in a table row; 0 when the row does not exist. */
    int commandAt (int row) const;
    int rowOf (int command) const;
    /** The selected command; 0 when none. */
    int selectedCommand() const;
    void selectCommand (int command);
    int numRows() const { return int (commands.size()); }

    /** Re-reads the rows from the mapping. */
    void refresh();

    /** The text of a cell as the table shows it (names and messages; the control type's
        item text for the combo box column). */
    juce::String cellText (int row, int column) const;

    /** The combo box of a row's control type, when that row is on screen. */
    juce::ComboBox* controlTypeBox (int row);

    std::function<void (int command)> onLearnRequested;
    std::function<void (int command)> onForgetRequested;

    juce::TableListBox& table() noexcept { return tableBox; }

    void resized() override;

    static constexpr const char* kControlTypeTooltip = "Select control type.";

private:
    int getNumRows() override;
    void paintRowBackground (juce::Graphics&, int row, int width, int height, bool selected) override;
    void paintCell (juce::Graphics&, int row, int column, int width, int height, bool selected) override;
    juce::Component* refreshComponentForCell (int row, int column, bool selected, juce::Component* existing) override;
    void cellDoubleClicked (int row, int column, const juce::MouseEvent&) override;
    void returnKeyPressed (int lastRowSelected) override;
    void deleteKeyPressed (int lastRowSelected) override;

    class ControlTypeBox;

    MidiMapping& mapping;
    const MappedCommands& descriptions;
    juce::TableListBox tableBox;
    std::vector<int> commands;
    int shownCategory = 0;
};

} // namespace pt
