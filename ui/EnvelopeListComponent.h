#pragma once
// The table beside an envelope editor: one row per envelope of a pad or knob, with its
// name (`parameter`), a `visible` switch and an `enabled` switch. Clicking a row selects
// the envelope that the editor shows. Message thread only.

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

namespace pt
{

class EnvelopeListComponent final : public juce::Component
{
public:
    static constexpr int kRowHeight = 22;

    EnvelopeListComponent();

    void setRows (const juce::StringArray& names);
    int rowCount() const noexcept { return rows.size(); }
    void setFlags (int row, bool visible, bool enabled);
    bool isRowVisible (int row) const;
    bool isRowEnabled (int row) const;
    juce::ToggleButton& enabledSwitch (int row) { return rows[row]->enabled; }
    juce::ToggleButton& visibleSwitch (int row) { return rows[row]->visible; }

    void select (int row);
    int selected() const noexcept { return selectedRow; }

    std::function<void (int row)> onSelect;
    std::function<void (int row, bool visible, bool enabled)> onFlagsChanged;

    void paint (juce::Graphics&) override;
    void resized() override;

private:
    struct Row : public juce::Component
    {
        juce::TextButton parameter;
        juce::ToggleButton visible, enabled;
    };
    juce::OwnedArray<Row> rows;
    int selectedRow = 0;
};

} // namespace pt
