#include "plugins/KnownPluginsFile.h"

#include "common/UserXml.h"

namespace pt
{

namespace
{
    const juce::Identifier kRoot ("pluginList");

    bool isList (const juce::XmlElement* root) { return root != nullptr && root->hasTagName (kRoot.toString()); }
} // namespace

bool KnownPluginsFile::read (const juce::File& file, juce::KnownPluginList& list)
{
    list.clear();
    const auto root = parseUserXmlFile (file);
    if (! isList (root.get()))
        return false;
    if (auto* known = root->getChildByName ("KNOWNPLUGINS"))
        list.recreateFromXml (*known);
    return true;
}

bool KnownPluginsFile::write (const juce::File& file, const juce::KnownPluginList& list)
{
    if (file.existsAsFile() && ! isList (parseUserXmlFile (file).get()))
        file.copyFileTo (file.withFileExtension ("xml.unreadable"));

    juce::XmlElement root (kRoot.toString());
    root.setAttribute ("version", 2000);
    root.setAttribute ("name", "VST plug-ins");
    if (auto known = list.createXml())
        root.addChildElement (known.release());

    file.getParentDirectory().createDirectory();
    juce::TemporaryFile temp (file);
    if (! root.writeTo (temp.getFile()))
        return false;
    return temp.overwriteTargetFileWithTemporary();
}

bool KnownPluginsFile::find (const juce::KnownPluginList& list, const juce::String& nameOrFile,
                             juce::PluginDescription& out)
{
    for (const auto& d : list.getTypes())
        if (d.name.equalsIgnoreCase (nameOrFile)
            || juce::File (d.fileOrIdentifier).getFileNameWithoutExtension().equalsIgnoreCase (nameOrFile))
        {
            out = d;
            return true;
        }
    return false;
}

} // namespace pt
