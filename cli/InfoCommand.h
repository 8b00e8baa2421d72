#pragma once
// `platterama info FILE`: what the deck would see of a track, without loading it.

#include <juce_core/juce_core.h>

namespace pt::cli
{

/** Prints tags, container, rate, channels, frames and whether an analysis file exists;
    returns the process exit code. */
int printTrackInfo (const juce::File& track, const juce::String& dataRoot);

} // namespace pt::cli
