#pragma once
// Parsing XML files that a user, another program or a damaged disk may have written.
//
// The framework's parser trusts its text in two ways that such a file can break:
// - it reads a string as UTF-8 without checking it, so a byte sequence cut short at the
//   end of the file makes it read past the end of its buffer;
// - it never returns from a processing instruction followed by text inside an element
//   ("<a><?x?>y</a>"): it skips the instruction, meets the text, rolls back to before the
//   instruction and stops there again, forever, on whichever thread is loading the file.
// - it recurses once per element level and per entity expansion, so a self-referencing
//   entity or a few ten thousand nested elements overflow the reading thread's stack.
// So the bytes are checked first: they must be valid UTF-8 (a leading byte-order mark is
// skipped), the only processing instruction may be the XML declaration at the start, the
// only one this program's files carry, and the shape checks of UserXmlShape.h must pass
// (no entity declarations, no internal document type, nesting within kMaxUserXmlDepth).
// A text that fails gives nullptr, as any unreadable file does. Every XML text the
// program reads goes through here. Only for targets that link the framework; control
// threads only.

#include "common/UserXmlShape.h"

#include <juce_core/juce_core.h>

#include <cstddef>
#include <cstring>
#include <limits>
#include <memory>
#include <string>

namespace pt
{

inline std::unique_ptr<juce::XmlElement> parseUserXml (const char* bytes, std::size_t size)
{
    if (size >= 3 && std::memcmp (bytes, "\xef\xbb\xbf", 3) == 0)
    {
        bytes += 3;
        size -= 3;
    }
    if (size > std::size_t (std::numeric_limits<int>::max()) || ! juce::CharPointer_UTF8::isValidString (bytes, int (size)))
        return nullptr;

    const auto text = juce::String::fromUTF8 (bytes, int (size));
    int from = 0;
    const int declaration = text.indexOf ("<?");
    if (declaration >= 0 && text.substring (0, declaration).trim().isEmpty())
    {
        const int end = text.indexOf (declaration + 2, "?>");
        if (end < 0)
            return nullptr;
        from = end + 2;
    }
    if (text.indexOf (from, "<?") >= 0)
        return nullptr;
    if (! hasOnlyHarmlessDeclarations (text) || ! nestsNoDeeperThan (text, kMaxUserXmlDepth))
        return nullptr;
    return juce::parseXML (text);
}

inline std::unique_ptr<juce::XmlElement> parseUserXml (const juce::String& text)
{
    const auto bytes = text.toRawUTF8();
    return parseUserXml (bytes, std::strlen (bytes));
}

inline std::unique_ptr<juce::XmlElement> parseUserXml (const std::string& text)
{
    return parseUserXml (text.data(), text.size());
}

/** A file's bytes as they are, for a reader that checks them before anything decodes
    them; empty when the file cannot be read. */
inline std::string readFileBytes (const juce::File& file)
{
    juce::MemoryBlock bytes;
    if (! file.loadFileAsData (bytes))
        return {};
    return std::string (static_cast<const char*> (bytes.getData()), bytes.getSize());
}

inline std::unique_ptr<juce::XmlElement> parseUserXmlFile (const juce::File& file)
{
    return parseUserXml (readFileBytes (file));
}

/** A small settings file of our own with root `rootTag`: null when it does not exist, and
    also null, with `unreadable` set, when it exists but is not ours to read (damaged, or
    another program's), which a writer must then leave alone. */
inline std::unique_ptr<juce::XmlElement> readOwnUserXml (const juce::File& file, const char* rootTag, bool& unreadable)
{
    unreadable = false;
    if (! file.existsAsFile())
        return nullptr;
    auto xml = parseUserXmlFile (file);
    if (xml == nullptr || ! xml->hasTagName (rootTag))
    {
        unreadable = true;
        return nullptr;
    }
    return xml;
}

/** Writes `xml` beside `file` and renames it over the file, so a failed write leaves the
    old file whole. */
inline bool writeUserXmlThroughTemporary (const juce::File& file, const juce::XmlElement& xml)
{
    file.getParentDirectory().createDirectory();
    juce::TemporaryFile temp (file);
    if (! xml.writeTo (temp.getFile(), juce::XmlElement::TextFormat()))
        return false;
    return temp.overwriteTargetFileWithTemporary();
}

} // namespace pt
