#pragma once
// The DJ's key notation (standard, the wheel or Open Key; common/MusicalKey.h), kept
// between runs in "display.xml" in the data folder's "setup" folder, beside the other
// display choices that the settings record has no room for.
//
// The notation is stored by name. Saving merges into what is there (unknown elements and
// attributes are kept), writes a temporary file and renames it; a file that exists but
// cannot be read as ours is left alone and nothing is saved over it. Control threads only.

#include "common/MusicalKey.h"
#include "engine/DataFolder.h"

#include <juce_core/juce_core.h>

namespace pt
{

class KeyNotationFile
{
public:
    static juce::File fileIn (const DataFolder& folder);
    /** The stored notation; standard when there is none or it cannot be read. */
    static musicalkey::Notation load (const DataFolder& folder);
    static bool save (const DataFolder& folder, musicalkey::Notation notation);
    /** "standard", "wheel", "openkey". */
    static const char* name (musicalkey::Notation notation);
};

} // namespace pt
