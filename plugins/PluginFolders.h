#pragma once
// Where VST 2 plug-ins are looked for on this system, and the plug-in files in them.
//
// Threads: control threads (file system).

#include <juce_core/juce_core.h>

namespace pt
{

struct PluginFolders
{
    /** A folder name the folder choices never offer (and the scan never enters). */
    static constexpr const char* kReservedName = "__ZQX_CACHE__";

    /** $VST_PATH's folders, ~/.vst, /usr/lib/vst, /usr/lib/lxvst, /usr/local/lib/vst and the
        data folder's "vst_plugins", in that order, without repeats and without the
        reserved name. */
    static juce::StringArray defaults (const juce::String& dataVstPlugins);

    static bool isOffered (const juce::String& folder) { return ! folder.contains (kReservedName); }

    /** Every `.so` file under `folders` (recursively), sorted, without repeats. */
    static juce::Array<juce::File> findFiles (const juce::StringArray& folders);
};

} // namespace pt
