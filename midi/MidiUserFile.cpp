/*
 * Carries out the file helpers. Text goes to a temporary sibling that is then moved over the
 * target. XML is accepted only when its root tag matches. An unreadable existing XML file is
 * renamed aside before it is replaced. mergeForeignParts copies into a new document what an older
 * one held that the caller does not own.
 */
#include "midi/MidiUserFile.h"

#include "common/UserXml.h"

namespace pt::MidiUserFile
{

bool replaceWithText (const juce::File& target, const juce::String& text)
{
    // A directory target is refused before any temporary file is made.
    if (target.isDirectory())
        return false;
    juce::TemporaryFile temp (target);
    // Written without a byte-order mark and with line endings left as they are; on failure the
    // target is untouched.
    if (! temp.getFile().replaceWithText (text, false, false, nullptr))
        return false;
    return temp.overwriteTargetFileWithTemporary();
}

std::unique_ptr<juce::XmlElement> readXml (const juce::File& file, const juce::String& rootName)
{
    if (! file.existsAsFile())
        return nullptr;
    auto xml = parseUserXmlFile (file);
    if (xml == nullptr || ! xml->hasTagName (rootName))
        return nullptr;
    return xml;
}

void mergeForeignParts (juce::XmlElement& xml, const juce::File& target, const juce::StringArray& ownTags)
{
    const auto existing = readXml (target, xml.getTagName());
    mergeForeignParts (xml, existing.get(), ownTags);
}

void mergeForeignParts (juce::XmlElement& xml, const juce::XmlElement* existing, const juce::StringArray& ownTags)
{
    if (existing == nullptr || ! existing->hasTagName (xml.getTagName()))
        return;
    // Attributes the new document already sets win; only missing ones are copied across.
    for (int i = 0; i < existing->getNumAttributes(); ++i)
        if (! xml.hasAttribute (existing->getAttributeName (i)))
            xml.setAttribute (existing->getAttributeName (i), existing->getAttributeValue (i));
    // Foreign children are deep-copied and appended after the caller's own children.
    for (const auto* child : existing->getChildIterator())
        if (! ownTags.contains (child->getTagName()))
            xml.addChildElement (new juce::XmlElement (*child));
}

bool writeXml (const juce::File& target, const juce::XmlElement& xml)
{
    if (target.isDirectory())
        return false;

    // An empty file is simply overwritten; a non-empty one that fails to parse or has another root
    // is moved aside first.
    if (target.existsAsFile() && target.getSize() > 0 && readXml (target, xml.getTagName()) == nullptr)
    {
        // getNonexistentSibling picks a free name, so an earlier ".unreadable" copy is not
        // overwritten.
        const auto kept = target.getSiblingFile (target.getFileName() + ".unreadable").getNonexistentSibling (false);
        if (! target.moveFileTo (kept))
            return false;
    }

    juce::XmlElement::TextFormat format;
    format.customEncoding = "UTF-8";
    return replaceWithText (target, xml.toString (format));
}

} // namespace pt::MidiUserFile
