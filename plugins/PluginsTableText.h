#pragma once
// The texts of the known-plugins table: its columns and each cell, shared by the
// preferences page and the command line.

#include "plugins/KnownPluginsFile.h"

namespace pt
{

struct PluginsTableText
{
    static juce::StringArray columns()
    {
        return { "Name", "Format", "Verified", "Directory", "Manufacturer", "Instrument/FX", "Inputs/Outputs", "Latency" };
    }

    static juce::String cell (const KnownPlugin& p, int column)
    {
        const auto& d = p.description;
        switch (column)
        {
            case 0: return d.descriptiveName.isNotEmpty() ? d.descriptiveName : d.name;
            case 1: return "VST";
            case 2: return verifiedText (p.state);
            case 3: return juce::File (d.fileOrIdentifier).getParentDirectory().getFullPathName();
            case 4: return d.manufacturerName;
            case 5: return d.isInstrument ? "Instrument" : "FX";
            case 6: return juce::String (d.numInputChannels) + "/" + juce::String (d.numOutputChannels);
            case 7: return juce::String (p.latency);
            default: return {};
        }
    }
};

} // namespace pt
