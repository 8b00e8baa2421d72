#pragma once
// The known-plugins results table of the VST Plugins page: one row per plug-in, the
// columns "Name", "Format", "Verified", "Directory", "Manufacturer", "Instrument/FX",
// "Inputs/Outputs", "Latency". Message thread only.

#include "plugins/KnownPluginsFile.h"

#include <juce_gui_basics/juce_gui_basics.h>

namespace pt
{

class PluginsTable final : public juce::Component, private juce::TableListBoxModel
{
public:
    PluginsTable();

    void setPlugins (const KnownPlugins& plugins);
    const KnownPlugins& plugins() const noexcept { return list; }
    juce::String cellText (int row, int column) const;   // column 0..7
    juce::TableListBox& table() noexcept { return box; }

    void resized() override { box.setBounds (getLocalBounds()); }

private:
    int getNumRows() override { return int (list.size()); }
    void paintRowBackground (juce::Graphics&, int row, int w, int h, bool selected) override;
    void paintCell (juce::Graphics&, int row, int columnId, int w, int h, bool selected) override;

    juce::TableListBox box { "PluginsTable", this };
    KnownPlugins list;
};

} // namespace pt
