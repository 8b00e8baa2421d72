/*
 * Resolves a --slot choice to a plug-in file plus an optional sub-plug-in name or uid. It passes
 * that through KnownPluginGate, loads the admitted description into slot 0, then checks and maps
 * the two parameters. An existing path is used as is. Otherwise a trailing ":NAME" is split off
 * when the text before it is a file. Failing both, the text is looked up in the engine's
 * known-plugins list.
 */
#include "cli/SlotOption.h"

#include "plugins/KnownPluginGate.h"
#include "plugins/KnownPluginsFile.h"

namespace pt::cli
{

bool loadSlot (Engine& engine, const SlotChoice& choice, juce::String& error)
{
    auto* slot = engine.vstSlot (0);
    // An empty choice, or an engine without slot 0, is not an error: the render goes on with no
    // plug-in.
    if (choice.nameOrFile.isEmpty() || slot == nullptr)
        return true;

    const auto fileNamed = [] (const juce::String& path)
    {
        return juce::File::isAbsolutePath (path) ? juce::File (path) : juce::File::getCurrentWorkingDirectory().getChildFile (path);
    };
    juce::File asFile = fileNamed (choice.nameOrFile);
    juce::String subPlugin;   // "FILE.so:NAME_OR_UID" picks one plug-in of a shell library
    // The split is tried only when the whole text is not a file, so a real path containing ':'
    // still works; the split is at the last colon.
    if (! asFile.existsAsFile() && choice.nameOrFile.containsChar (':'))
    {
        const auto beforeColon = fileNamed (choice.nameOrFile.upToLastOccurrenceOf (":", false, false));
        if (beforeColon.existsAsFile())
        {
            asFile = beforeColon;
            subPlugin = choice.nameOrFile.fromLastOccurrenceOf (":", false, false);
        }
    }
    // Whatever names the plug-in, it is created here only when the known list holds it as
    // OK; a file the list does not know is scanned out of process first.
    juce::String pluginFile, nameOrUid;
    if (asFile.existsAsFile())
    {
        pluginFile = asFile.getFullPathName();
        nameOrUid = subPlugin;
    }
    else
    {
        const auto known = engine.knownPlugins();   // read at start-up
        juce::PluginDescription description;
        if (! KnownPluginsFile::find (known, choice.nameOrFile, description))
        {
            error = "no plug-in file or known plug-in named " + choice.nameOrFile
                    + " (scan with: platterama plugins scan)";
            return false;
        }
        pluginFile = description.fileOrIdentifier;
        // A zero uniqueId falls back to deprecatedUid, so the gate is still given a hex id to pick
        // the plug-in by.
        nameOrUid = juce::String::toHexString (description.uniqueId != 0 ? description.uniqueId : description.deprecatedUid);
    }
    juce::PluginDescription admitted;
    if (! KnownPluginGate::admit (engine.knownPluginsFile(), pluginFile, nameOrUid, admitted, error)
        || ! slot->load (admitted, error))
        return false;

    const int count = slot->parameterNames().size();
    // The default -1 passes this check; only an index at or past the plug-in's parameter count
    // fails, e.g. 8 when count is 8.
    for (const int p : { choice.param1, choice.param2 })
        if (p >= count)
        {
            error = slot->pluginName() + " has " + juce::String (count) + " parameters; there is no parameter "
                    + juce::String (p);
            return false;
        }
    slot->mapParameter (0, choice.param1);
    slot->mapParameter (1, choice.param2);
    slot->setOn (1.0);
    slot->setDryWet (1.0);
    return true;
}

} // namespace pt::cli
