#pragma once
// The texts the library table shows for numbers: file sizes, durations, tempos, and the
// status line under a list.
//
// Pure functions; any thread.

#include "library/SongManager.h"

#include <juce_core/juce_core.h>

#include <vector>

namespace pt::librarytext
{

/** 0 -> "0.0 MB"; "%.2f B" below 1 KB, then KB, MB and GB (steps of 1024). */
juce::String fileSize (std::int64_t bytes);
/** "m:ss", or "h:mm:ss" from one hour on. */
juce::String duration (std::int64_t seconds);
/** Two decimals; 0 shows "0.00". */
juce::String tempo (double bpm);
/** "empty playlist", or "N songs, <total size>, <total time>". */
juce::String status (const std::vector<ListRow>& rows);

} // namespace pt::librarytext
