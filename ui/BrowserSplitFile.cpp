#include "ui/BrowserSplitFile.h"

#include "common/UserXml.h"

namespace pt
{

namespace
{
constexpr const char* kRoot = "editorBrowser";

std::unique_ptr<juce::XmlElement> readOurs (const juce::File& file, bool& unreadable)
{
    unreadable = false;
    if (! file.existsAsFile())
        return nullptr;
    auto xml = parseUserXml (readFileBytes (file));
    if (xml == nullptr || ! xml->hasTagName (kRoot))
    {
        unreadable = true;
        return nullptr;
    }
    return xml;
}
} // namespace

juce::File BrowserSplitFile::fileIn (const DataFolder& folder)
{
    return juce::File (juce::String (folder.setup())).getChildFile ("editor_browser.xml");
}

std::optional<BrowserSplitFile::Split> BrowserSplitFile::load (const DataFolder& folder)
{
    bool unreadable = false;
    const auto xml = readOurs (fileIn (folder), unreadable);
    if (xml == nullptr)
        return std::nullopt;
    Split split;
    split.browserHeight = xml->getIntAttribute ("browserHeight", split.browserHeight);
    split.listsWidth = xml->getIntAttribute ("listsWidth", split.listsWidth);
    return split;
}

bool BrowserSplitFile::save (const DataFolder& folder, const Split& split)
{
    const auto file = fileIn (folder);
    bool unreadable = false;
    auto xml = readOurs (file, unreadable);
    if (unreadable)
        return false;   // not ours to overwrite
    if (xml == nullptr)
        xml = std::make_unique<juce::XmlElement> (kRoot);
    xml->setAttribute ("version", 2000);
    xml->setAttribute ("browserHeight", split.browserHeight);
    xml->setAttribute ("listsWidth", split.listsWidth);

    file.getParentDirectory().createDirectory();
    juce::TemporaryFile temp (file);
    if (! xml->writeTo (temp.getFile(), juce::XmlElement::TextFormat()))
        return false;
    return temp.overwriteTargetFileWithTemporary();
}

} // namespace pt
