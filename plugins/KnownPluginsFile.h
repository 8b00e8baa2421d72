#pragma once
// The known-plugins list file "vst_plugins_list.xml": a `pluginList` root (version 2000)
// holding the framework's KNOWNPLUGINS document, one PLUGIN element per plug-in.
//
// Threads: control threads only (file access).

#include <juce_audio_processors/juce_audio_processors.h>

namespace pt
{

struct KnownPluginsFile
{
    static constexpr const char* kFileName = "vst_plugins_list.xml";

    /** Reads `file` into `list` (emptied first). A missing or unreadable file, or one whose
        root is not "pluginList", leaves the list empty and returns false. */
    static bool read (const juce::File& file, juce::KnownPluginList& list);

    /** Writes `list` through a temporary file renamed into place. A file there that cannot
        be read as a list is kept beside it (".unreadable") rather than overwritten. */
    static bool write (const juce::File& file, const juce::KnownPluginList& list);

    /** The known plug-in whose name (or file name without extension) is `nameOrFile`,
        ignoring case. */
    static bool find (const juce::KnownPluginList& list, const juce::String& nameOrFile, juce::PluginDescription& out);
};

} // namespace pt
