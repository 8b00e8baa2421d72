/*
 * Stores the editor's two split sizes as attributes of an editorBrowser XML root. readOwnUserXml
 * tells an absent file apart from one that exists but is not ours. load falls back to the Split
 * defaults attribute by attribute; save starts from the existing element, so other content
 * survives.
 */
#include "ui/BrowserSplitFile.h"

#include "common/UserXml.h"

namespace pt
{

namespace
{
constexpr const char* kRoot = "editorBrowser";
} // namespace

juce::File BrowserSplitFile::fileIn (const DataFolder& folder)
{
    return juce::File (juce::String (folder.setup())).getChildFile ("editor_browser.xml");
}

std::optional<BrowserSplitFile::Split> BrowserSplitFile::load (const DataFolder& folder)
{
    bool unreadable = false;
    const auto xml = readOwnUserXml (fileIn (folder), kRoot, unreadable);
    // Covers both a missing file and an unreadable one; the caller keeps its own layout.
    if (xml == nullptr)
        return std::nullopt;
    Split split;
    // A missing attribute keeps its default: a file with only listsWidth gives browserHeight 260.
    split.browserHeight = xml->getIntAttribute ("browserHeight", split.browserHeight);
    split.listsWidth = xml->getIntAttribute ("listsWidth", split.listsWidth);
    return split;
}

bool BrowserSplitFile::save (const DataFolder& folder, const Split& split)
{
    const auto file = fileIn (folder);
    bool unreadable = false;
    auto xml = readOwnUserXml (file, kRoot, unreadable);
    if (unreadable)
        return false;   // not ours to overwrite
    // A new root is made only when no file exists.
    if (xml == nullptr)
        xml = std::make_unique<juce::XmlElement> (kRoot);
    xml->setAttribute ("version", 2000);
    xml->setAttribute ("browserHeight", split.browserHeight);
    xml->setAttribute ("listsWidth", split.listsWidth);

    // The result of the write is the result of save.
    return writeUserXmlThroughTemporary (file, *xml);
}

} // namespace pt
