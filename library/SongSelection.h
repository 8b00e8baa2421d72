#pragma once
// The song-selection text that dragged songs carry between the table, the tree and the
// decks: <SELECTEDSONGS> with one <SONG id="..."/> per song, in UTF-8.
//
// Pure functions; any thread.

#include <juce_core/juce_core.h>

#include <vector>

namespace pt
{

/** The form used before anything is selected. */
constexpr const char* kEmptySongSelection = "<SELECTEDSONGS><SONG id=\"0\"/></SELECTEDSONGS>";

juce::String songSelectionText (const std::vector<int>& songIds);
/** The ids of a selection text, in order; empty for anything else. */
std::vector<int> parseSongSelection (const juce::String& text);

} // namespace pt
