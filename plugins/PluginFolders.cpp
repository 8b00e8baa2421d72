/*
 * Gathers the folders to search for VST 2 plug-ins and the `.so` files under them, dropping
 * repeats and any path that contains the reserved name.
 */
#include "plugins/PluginFolders.h"

namespace pt
{

juce::StringArray PluginFolders::defaults (const juce::String& dataVstPlugins)
{
    juce::StringArray folders;
    // An unset VST_PATH adds no tokens; empty ones from "a::b" are dropped below.
    folders.addTokens (juce::SystemStats::getEnvironmentVariable ("VST_PATH", {}), ":", {});
    folders.add (juce::File::getSpecialLocation (juce::File::userHomeDirectory).getChildFile (".vst").getFullPathName());
    folders.addArray (juce::StringArray { "/usr/lib/vst", "/usr/lib/lxvst", "/usr/local/lib/vst" });
    folders.add (dataVstPlugins);

    juce::StringArray out;
    for (auto f : folders)
    {
        f = f.trim();
        // Normalising before the repeat check merges "/usr/lib/vst " with "/usr/lib/vst".
        if (f.isNotEmpty() && isOffered (f))
            out.addIfNotAlreadyThere (juce::File (f).getFullPathName());
    }
    return out;
}

juce::Array<juce::File> PluginFolders::findFiles (const juce::StringArray& folders)
{
    juce::StringArray paths;
    for (const auto& folder : folders)
    {
        const juce::File dir (folder);
        if (! dir.isDirectory() || ! isOffered (folder))
            continue;
        // Each file is checked again, because a subfolder may carry the reserved name.
        for (const auto& entry : juce::RangedDirectoryIterator (dir, true, "*.so", juce::File::findFiles))
            if (isOffered (entry.getFile().getFullPathName()))
                paths.addIfNotAlreadyThere (entry.getFile().getFullPathName());
    }
    // Case-sensitive order, independent of the directory listing's order.
    paths.sort (false);
    juce::Array<juce::File> files;
    for (const auto& p : paths)
        files.add (juce::File (p));
    return files;
}

} // namespace pt
