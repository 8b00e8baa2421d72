/*
 * Reads and writes the slot panel kinds as an XML document whose root is editorPanels, with one
 * slot element per index that names its kind. Loading maps each name to an index through the
 * caller's list and falls back slot by slot. Saving updates or adds slot elements inside the
 * document already on disk, so other content survives.
 */
#include "ui/SlotKindsFile.h"

#include "common/UserXml.h"

namespace pt
{

namespace
{
constexpr const char* kRoot = "editorPanels";
} // namespace

juce::File SlotKindsFile::fileIn (const DataFolder& folder)
{
    return juce::File (juce::String (folder.setup())).getChildFile ("editor_panels.xml");
}

std::optional<SlotKindsFile::Kinds> SlotKindsFile::load (const DataFolder& folder, const juce::StringArray& names,
                                                         const Kinds& fallback)
{
    bool unreadable = false;
    auto xml = readOwnUserXml (fileIn (folder), kRoot, unreadable);
    // A null document means there is nothing usable to read, and load then returns no value at all
    // rather than the fallback.
    if (xml == nullptr)
        return std::nullopt;
    Kinds kinds = fallback;
    for (auto* slot : xml->getChildWithTagNameIterator ("slot"))
    {
        const int index = slot->getIntAttribute ("index", -1);
        const int kind = names.indexOf (slot->getStringAttribute ("kind"));
        // A slot outside 0..7, one with no index (read as -1), or one whose name is not in names
        // leaves the fallback entry; when an index repeats, the last one read wins.
        if (index >= 0 && index < kSlots && kind >= 0)
            kinds[std::size_t (index)] = kind;
    }
    return kinds;
}

bool SlotKindsFile::save (const DataFolder& folder, const juce::StringArray& names, const Kinds& kinds)
{
    const auto file = fileIn (folder);
    bool unreadable = false;
    auto xml = readOwnUserXml (file, kRoot, unreadable);
    if (unreadable)
        return false;   // not ours to overwrite
    // A null document that is not flagged unreadable starts from a fresh root element.
    if (xml == nullptr)
        xml = std::make_unique<juce::XmlElement> (kRoot);
    xml->setAttribute ("version", 2000);

    for (int i = 0; i < kSlots; ++i)
    {
        juce::XmlElement* slot = nullptr;
        // If several slot elements share an index, only the last one found is updated.
        for (auto* s : xml->getChildWithTagNameIterator ("slot"))
            if (s->getIntAttribute ("index", -1) == i)
                slot = s;
        if (slot == nullptr)
        {
            slot = xml->createNewChildElement ("slot");
            slot->setAttribute ("index", i);
        }
        // kinds holds indices into names; StringArray's operator[] gives an empty String for an
        // index outside the array.
        slot->setAttribute ("kind", names[kinds[std::size_t (i)]]);
    }

    return writeUserXmlThroughTemporary (file, *xml);
}

} // namespace pt
