#pragma once
// The check before a plug-in named by a saved project or a command line is created in this
// process: only a plug-in that the known-plugins list holds as OK, that is one that the
// scanner process loaded without harm, is let in. A file the list does not know yet (or
// that changed on disk since its scan) is scanned out of process first, and what the scan
// found is merged into the list file; a plug-in that crashes or hangs the scanner is then
// refused here instead of taking the host down at every opening of the project.
//
// Threads: control threads only (file access, and a scan that may take seconds).

#include "plugins/IPCPluginScanner.h"
#include "plugins/KnownPluginsFile.h"

#include <juce_audio_processors/juce_audio_processors.h>

namespace pt
{

struct KnownPluginGate
{
    /** The OK row of `listFile` for the plug-in of `pluginFile` named by `nameOrUid` (its
        name, or its uid in hex; empty: the file's first plug-in), scanning the file first when the list does not
        know it. False, with `error` saying why the plug-in is not loaded, otherwise. */
    static bool admit (const juce::File& listFile, const juce::String& pluginFile, const juce::String& nameOrUid,
                       juce::PluginDescription& out, juce::String& error,
                       const juce::File& scannerExecutable = IPCPluginScanner::defaultScannerExecutable(),
                       IPCPluginScanner::Timing timing = {});
};

} // namespace pt
