#include "cli/SlotOption.h"

#include "plugins/KnownPluginsFile.h"

namespace pt::cli
{

bool loadSlot (Engine& engine, const SlotChoice& choice, juce::String& error)
{
    auto* slot = engine.vstSlot (0);
    if (choice.nameOrFile.isEmpty() || slot == nullptr)
        return true;

    const juce::File asFile = juce::File::isAbsolutePath (choice.nameOrFile)
                                  ? juce::File (choice.nameOrFile)
                                  : juce::File::getCurrentWorkingDirectory().getChildFile (choice.nameOrFile);
    bool loaded = false;
    if (asFile.existsAsFile())
    {
        loaded = slot->loadFile (asFile.getFullPathName(), error);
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
        loaded = slot->load (description, error);
    }
    if (! loaded)
        return false;

    const int count = slot->parameterNames().size();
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
