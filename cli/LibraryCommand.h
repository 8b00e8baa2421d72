#pragma once
// `platterama library ...`: the music library without the browser (import, list, analyze,
// playlists), on the same database file the plug-in uses.

#include <juce_core/juce_core.h>

namespace pt::cli
{

int runLibrary (const juce::StringArray& args);

} // namespace pt::cli
