#pragma once
// A row of the known-plugins list as the scanner would have left it, for tests.

#include "plugins/KnownPluginsFile.h"

namespace pt::test
{

inline KnownPlugin knownRow (const juce::String& file, const juce::String& name, ScanState state)
{
    KnownPlugin p;
    p.description.name = name;
    p.description.pluginFormatName = "VST";
    p.description.fileOrIdentifier = file;
    p.state = state;
    return p;
}

} // namespace pt::test
