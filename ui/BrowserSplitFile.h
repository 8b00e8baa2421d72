#pragma once
// Where the editor splits the deck from the library browser, and the browser its lists
// from its table, kept between runs in "editor_browser.xml" in the data folder's "setup"
// folder.
//
// Saving merges into what is there (unknown elements and attributes are kept), writes a
// temporary file and renames it; a file that exists but cannot be read as ours is left
// alone and nothing is saved over it. Message thread only.

#include "engine/DataFolder.h"

#include <juce_core/juce_core.h>

#include <optional>

namespace pt
{

class BrowserSplitFile
{
public:
    struct Split
    {
        int browserHeight = 260;   // pixels of the editor given to the browser
        int listsWidth = 190;      // pixels of the browser given to the lists and folders
    };

    static juce::File fileIn (const DataFolder& folder);
    static std::optional<Split> load (const DataFolder& folder);
    static bool save (const DataFolder& folder, const Split& split);
};

} // namespace pt
