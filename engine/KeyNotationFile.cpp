/*
 * Keeps the key notation choice as the `key_notation` attribute of `display.xml` in the setup
 * folder. Loading falls back to standard when the file is missing or the text is unknown. Saving
 * keeps the file's other attributes and refuses a file that `readOwnUserXml` marks unreadable. It
 * writes through a temporary file.
 */
#include "engine/KeyNotationFile.h"

#include "common/UserXml.h"
#include "engine/Engine.h"

namespace pt
{

namespace
{
constexpr const char* kRoot = "display";
constexpr const char* kAttribute = "key_notation";
} // namespace

const char* KeyNotationFile::name (musicalkey::Notation notation)
{
    switch (notation)
    {
        case musicalkey::Notation::wheel: return "wheel";
        case musicalkey::Notation::openKey: return "openkey";
        // Standard falls out of the switch to the final return, as does any value not listed.
        case musicalkey::Notation::standard: break;
    }
    return "standard";
}

juce::File KeyNotationFile::fileIn (const DataFolder& folder)
{
    return juce::File (juce::String (folder.setup())).getChildFile ("display.xml");
}

musicalkey::Notation KeyNotationFile::load (const DataFolder& folder)
{
    bool unreadable = false;
    const auto xml = readOwnUserXml (fileIn (folder), kRoot, unreadable);
    if (xml == nullptr)
        return musicalkey::Notation::standard;
    const auto text = xml->getStringAttribute (kAttribute);
    // Only wheel and openkey are matched, so any other text, "standard" or empty included, loads
    // as standard.
    for (auto n : { musicalkey::Notation::wheel, musicalkey::Notation::openKey })
        if (text == name (n))
            return n;
    return musicalkey::Notation::standard;
}

bool KeyNotationFile::save (const DataFolder& folder, musicalkey::Notation notation)
{
    const auto file = fileIn (folder);
    bool unreadable = false;
    auto xml = readOwnUserXml (file, kRoot, unreadable);
    if (unreadable)
        return false;   // not ours to overwrite
    if (xml == nullptr)
        xml = std::make_unique<juce::XmlElement> (kRoot);
    // The version attribute is rewritten on every save, even when the file already held one.
    xml->setAttribute ("version", 2000);
    xml->setAttribute (kAttribute, name (notation));
    return writeUserXmlThroughTemporary (file, *xml);
}

// The engine's side of the preference lives beside its file.
void Engine::setKeyNotation (musicalkey::Notation notation)
{
    // The choice changes in memory before saving, and the save result is ignored. The engine
    // therefore uses the new notation even when the file is not written.
    keyNotationChoice = int (notation);
    KeyNotationFile::save (folders, notation);
}

} // namespace pt
