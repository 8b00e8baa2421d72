/*
 * Turns a list of song ids into the single-line <SELECTEDSONGS> text and back; for any non-empty
 * list, parsing the produced text gives the same ids in the same order.
 */
#include "library/SongSelection.h"
#include "common/UserXml.h"

namespace pt
{

juce::String songSelectionText (const std::vector<int>& songIds)
{
    // An empty list gives the fixed empty form, which parses back as one id, 0, rather than an
    // empty list.
    if (songIds.empty())
        return kEmptySongSelection;
    juce::XmlElement root ("SELECTEDSONGS");
    for (int id : songIds)
        root.createNewChildElement ("SONG")->setAttribute ("id", id);
    return root.toString (juce::XmlElement::TextFormat().withoutHeader().singleLine());
}

std::vector<int> parseSongSelection (const juce::String& text)
{
    std::vector<int> ids;
    const auto root = parseUserXml (text);   // a drop may come from anywhere
    if (root == nullptr || ! root->hasTagName ("SELECTEDSONGS"))
        return ids;
    for (auto* song : root->getChildWithTagNameIterator ("SONG"))
        if (song->hasAttribute ("id"))
            ids.push_back (song->getIntAttribute ("id"));
    return ids;
}

} // namespace pt
