/*
 * A three-way merge of setup documents. base is what this instance last read or wrote, current is
 * what it holds now, and onDisk is the file as it stands. Port names are compared as multisets, so
 * the change from base to current is applied to the file's counts. The script child comes from
 * current only when this instance changed it or the file has none. Children of the file with other
 * tags are carried over by mergeForeignParts.
 */
#include "script/ScriptSetupMerge.h"

#include "midi/MidiUserFile.h"

#include <algorithm>
#include <map>

namespace pt::ScriptSetupMerge
{

namespace
{
    constexpr const char* kInput = "MIDIINPUT";
    constexpr const char* kOutput = "MIDIOUTPUT";
    constexpr const char* kScript = "script";

    juce::StringArray names (const juce::XmlElement* setup, const char* tag)
    {
        juce::StringArray list;
        if (setup != nullptr)
            for (const auto* e : setup->getChildWithTagNameIterator (tag))
                list.add (e->getStringAttribute ("name"));
        return list;
    }

    std::map<juce::String, int> counts (const juce::StringArray& list)
    {
        std::map<juce::String, int> n;
        for (const auto& name : list)
            ++n[name];
        return n;
    }

    int countOf (const std::map<juce::String, int>& n, const juce::String& name)
    {
        const auto it = n.find (name);
        return it != n.end() ? it->second : 0;
    }

    juce::String scriptOf (const juce::XmlElement* setup)
    {
        const auto* e = setup != nullptr ? setup->getChildByName (kScript) : nullptr;
        return e != nullptr ? e->getStringAttribute ("file") : juce::String();
    }

    /** The file's names of one kind, each name as many times as the file had it plus what
        this instance added, less what it dropped; the file's order, then the new ones. */
    void mergePorts (juce::XmlElement& into, const char* tag, const juce::XmlElement& onDisk,
                     const juce::XmlElement* base, const juce::XmlElement& current)
    {
        const auto disk = names (&onDisk, tag), ours = names (&current, tag);
        const auto diskCount = counts (disk), baseCount = counts (names (base, tag)), ourCount = counts (ours);
        std::map<juce::String, int> written;
        const auto add = [&] (const juce::String& name)
        {
            // The target is the file's count plus this instance's change. If the file lists "A"
            // twice, base once and current not at all, "A" is written 2 + 0 − 1 = 1 time. A target
            // of zero or less writes none.
            const int wanted = countOf (diskCount, name) + countOf (ourCount, name) - countOf (baseCount, name);
            if (written[name] >= wanted)
                return;
            ++written[name];
            into.createNewChildElement (tag)->setAttribute ("name", name);
        };
        // The file's names come first, in the file's order, then this instance's names. Because
        // written caps each name at its target, a name present in both lists is not written again
        // by the second loop.
        for (const auto& name : disk)
            add (name);
        for (const auto& name : ours)
            add (name);
    }
} // namespace

bool differs (const juce::XmlElement* base, const juce::XmlElement& current)
{
    // Only counts matter, so reordering the same ports is no change, while opening one port name
    // twice is.
    for (const char* tag : { kInput, kOutput })
        if (counts (names (base, tag)) != counts (names (&current, tag)))
            return true;
    return scriptOf (base) != scriptOf (&current);
}

std::unique_ptr<juce::XmlElement> apply (const juce::XmlElement* onDisk, const juce::XmlElement* base,
                                         const juce::XmlElement& current)
{
    // Without a readable file there is nothing to merge into, so current is written as it is.
    if (onDisk == nullptr)
        return std::make_unique<juce::XmlElement> (current);

    auto merged = std::make_unique<juce::XmlElement> (current.getTagName());
    // Root attributes such as version come from current, not from the file.
    for (int i = 0; i < current.getNumAttributes(); ++i)
        merged->setAttribute (current.getAttributeName (i), current.getAttributeValue (i));
    mergePorts (*merged, kInput, *onDisk, base, current);
    mergePorts (*merged, kOutput, *onDisk, base, current);

    // Compared against base, not the file: a script another instance set is kept unless this
    // instance changed its own.
    const bool scriptChanged = scriptOf (base) != scriptOf (&current);
    const auto* diskScript = onDisk->getChildByName (kScript);
    const auto* script = scriptChanged || diskScript == nullptr ? current.getChildByName (kScript) : diskScript;
    if (script != nullptr)
        merged->addChildElement (new juce::XmlElement (*script));

    MidiUserFile::mergeForeignParts (*merged, onDisk, { kInput, kOutput, kScript });
    return merged;
}

} // namespace pt::ScriptSetupMerge
