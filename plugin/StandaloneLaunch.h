#pragma once
// What the Standalone app does with its command line: a supported audio file given as an
// argument is loaded into deck A; "--seek F" puts the deck at fraction F of the track and
// "--play" starts it; "--constant-grid" switches the deck to a constant beat grid at its
// tempo (as the grid panel's auto button does), for a track known to keep one tempo. A DJ can open a track straight from a file manager, and the
// screenshot script can show a deck that is loaded and playing.
//
// Called once by the Standalone app on the message thread, before its window opens.

#include "plugin/CPlatterama.h"

#include <juce_core/juce_core.h>

namespace pt
{

void applyStandaloneCommandLine (CPlatterama& processor, const juce::StringArray& arguments);

} // namespace pt
