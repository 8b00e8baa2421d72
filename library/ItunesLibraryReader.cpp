#include "library/ItunesLibraryReader.h"

#include <cctype>
#include <map>
#include <string>

namespace pt
{

namespace
{
    /** A property-list <dict>: its keys and value elements. */
    std::map<juce::String, const juce::XmlElement*> dictEntries (const juce::XmlElement* dict)
    {
        std::map<juce::String, const juce::XmlElement*> entries;
        if (dict == nullptr || ! dict->hasTagName ("dict"))
            return entries;
        for (auto* child = dict->getFirstChildElement(); child != nullptr; child = child->getNextElement())
            if (child->hasTagName ("key"))
                if (auto* value = child->getNextElement())
                    entries[child->getAllSubText()] = value;
        return entries;
    }

    juce::String text (const std::map<juce::String, const juce::XmlElement*>& d, const char* key)
    {
        const auto found = d.find (key);
        return found != d.end() ? found->second->getAllSubText().trim() : juce::String();
    }

    /** Seconds since 1970 of a plist <date> (ISO 8601); empty when absent. */
    juce::String seconds (const std::map<juce::String, const juce::XmlElement*>& d, const char* key)
    {
        const auto value = text (d, key);
        if (value.isEmpty())
            return {};
        return juce::String (juce::Time::fromISO8601 (value).toMilliseconds() / 1000);
    }
} // namespace

juce::String pathFromFileUrl (const juce::String& url)
{
    if (! url.startsWithIgnoreCase ("file://"))
        return {};
    auto rest = url.substring (7);
    if (rest.startsWithIgnoreCase ("localhost/"))
        rest = rest.substring (9);
    if (! rest.startsWithChar ('/'))
        return {};   // another host's file
    // Percent escapes stand for UTF-8 bytes; a '+' is itself in a file URL.
    juce::MemoryBlock bytes;
    const auto utf8 = rest.toStdString();
    for (size_t i = 0; i < utf8.size(); ++i)
    {
        if (utf8[i] == '%' && i + 2 < utf8.size() && std::isxdigit (static_cast<unsigned char> (utf8[i + 1]))
            && std::isxdigit (static_cast<unsigned char> (utf8[i + 2])))
        {
            const char byte = char (std::stoi (utf8.substr (i + 1, 2), nullptr, 16));
            bytes.append (&byte, 1);
            i += 2;
        }
        else
            bytes.append (&utf8[i], 1);
    }
    return juce::String::fromUTF8 (static_cast<const char*> (bytes.getData()), int (bytes.getSize()));
}

ItunesReadResult readItunesLibrary (SongManager& manager, const juce::File& libraryFile)
{
    ItunesReadResult result;
    const SongManager::Transaction t (manager);
    manager.clearItunes();

    const auto document = libraryFile.existsAsFile() ? juce::parseXML (libraryFile) : nullptr;
    if (document == nullptr || ! document->hasTagName ("plist"))
        return result;
    const auto top = dictEntries (document->getChildByName ("dict"));
    const auto tracksEntry = top.find ("Tracks");
    if (tracksEntry == top.end() || ! tracksEntry->second->hasTagName ("dict"))
        return result;
    result.readable = true;

    for (const auto& [key, value] : dictEntries (tracksEntry->second))
    {
        const auto track = dictEntries (value);
        SongRecord r;
        r.id = text (track, "Track ID").getIntValue();
        if (r.id <= 0)
            continue;
        r[SongColumn::title] = text (track, "Name");
        r[SongColumn::artist] = text (track, "Artist");
        r[SongColumn::album] = text (track, "Album");
        r[SongColumn::genre] = text (track, "Genre");
        r[SongColumn::grouping] = text (track, "Grouping");
        r[SongColumn::comment] = text (track, "Comments");
        r[SongColumn::format] = text (track, "Kind");
        r[SongColumn::filesize] = text (track, "Size");
        r[SongColumn::duration] = juce::String (text (track, "Total Time").getLargeIntValue() / 1000);
        r[SongColumn::tracknum] = text (track, "Track Number");
        r[SongColumn::year] = text (track, "Year");
        r[SongColumn::bitrate] = text (track, "Bit Rate");
        r[SongColumn::samplerate] = text (track, "Sample Rate");
        r[SongColumn::bpm] = text (track, "BPM");
        r[SongColumn::playcount] = text (track, "Play Count");
        r[SongColumn::rating] = juce::String (text (track, "Rating").getIntValue() / 20);   // 0..100 in steps of 20
        r[SongColumn::dateadded] = seconds (track, "Date Added");
        r[SongColumn::datemodified] = seconds (track, "Date Modified");
        r[SongColumn::lastplayed] = seconds (track, "Play Date UTC");
        r[SongColumn::filename] = pathFromFileUrl (text (track, "Location"));
        if (r[SongColumn::title].isEmpty() && r[SongColumn::filename].isNotEmpty())
            r[SongColumn::title] = juce::File (r[SongColumn::filename]).getFileNameWithoutExtension();
        if (manager.addItunesSong (r) == 0)
            ++result.tracks;
    }

    const auto playlistsEntry = top.find ("Playlists");
    if (playlistsEntry != top.end() && playlistsEntry->second->hasTagName ("array"))
        for (auto* item = playlistsEntry->second->getFirstChildElement(); item != nullptr; item = item->getNextElement())
        {
            const auto playlist = dictEntries (item);
            const auto master = playlist.find ("Master");
            if (master != playlist.end() && master->second->hasTagName ("true"))
                continue;   // the whole library again
            std::vector<int> ids;
            if (const auto items = playlist.find ("Playlist Items"); items != playlist.end())
                for (auto* entry = items->second->getFirstChildElement(); entry != nullptr; entry = entry->getNextElement())
                    if (const int id = text (dictEntries (entry), "Track ID").getIntValue(); id > 0)
                        ids.push_back (id);
            if (manager.addItunesPlaylist (text (playlist, "Name"), ids) == 0)
                ++result.playlists;
        }
    return result;
}

} // namespace pt
