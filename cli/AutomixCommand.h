#pragma once
// `platterama automix --list automix|"PLAYLIST NAME" --out mix.wav ...`: renders a whole
// list as the deck's automix would play it, into one WAV file with a cue sheet beside it.

#include <juce_core/juce_core.h>

namespace pt::cli
{

int runAutomix (const juce::StringArray& args);

} // namespace pt::cli
