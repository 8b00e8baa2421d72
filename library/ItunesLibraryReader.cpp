/*
 * Reads an iTunes property-list library into a SongManager's iTunes tables. readItunesLibrary
 * stamps the file and returns the stored counts when the stamp matches; otherwise it takes a parse
 * from the shared ItunesParseCache and storeItunesLibrary rewrites the tables in one transaction.
 * parseItunesLibrary turns the XML into track records and playlists of track ids, dropping any
 * value that is absent, malformed or out of range. A stop flag set before storing yields an empty
 * result and leaves the tables untouched.
 */
#include "library/ItunesLibraryReader.h"
#include "library/ItunesParseCache.h"

#include "common/UserXml.h"

#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <limits>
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
        // Each key is paired with the element right after it; a final key with nothing after it is
        // dropped, and a key named twice keeps the later value.
        for (auto* child = dict->getFirstChildElement(); child != nullptr; child = child->getNextElement())
            if (child->hasTagName ("key"))
                if (auto* value = child->getNextElement())
                    entries[child->getAllSubText()] = value;
        return entries;
    }

    using Dict = std::map<juce::String, const juce::XmlElement*>;

    juce::String text (const Dict& d, const char* key)
    {
        const auto found = d.find (key);
        return found != d.end() ? found->second->getAllSubText().trim() : juce::String();
    }

    /** A whole number of at most 18 digits within lowest..highest, or false: a number
        that would overflow counts as absent rather than as whatever it wraps to. */
    bool wholeNumber (const juce::String& t, std::int64_t lowest, std::int64_t highest, std::int64_t& out)
    {
        auto p = t.getCharPointer();
        bool negative = false;
        // getAndAdvance returns the sign and steps past it, so '+' leaves the number positive.
        if (*p == '-' || *p == '+')
            negative = p.getAndAdvance() == '-';
        std::int64_t v = 0;
        int digits = 0;
        for (; ! p.isEmpty(); ++p)
        {
            const auto c = *p;
            // Any other character rejects the text, spaces included; capping at 18 digits keeps v
            // below 10^18, so v * 10 cannot overflow, and a 19-digit number is rejected even when
            // it would fit.
            if (c < '0' || c > '9' || ++digits > 18)
                return false;
            v = v * 10 + (c - '0');
        }
        if (digits == 0)
            return false;
        v = negative ? -v : v;
        if (v < lowest || v > highest)
            return false;
        out = v;
        return true;
    }

    /** The number under `key` divided by `divisor`, as text; empty when absent or out of range. */
    juce::String number (const Dict& d, const char* key, std::int64_t highest, std::int64_t divisor = 1)
    {
        std::int64_t v = 0;
        // Division truncates: a Total Time of 90500 with divisor 1000 gives 90, a Rating of 60
        // gives 3, and a Rating of 120 is out of range and gives empty.
        return wholeNumber (text (d, key), 0, highest, v) ? juce::String (v / divisor) : juce::String();
    }

    /** Seconds since 1970 of a plist <date> ("2020-01-02T03:04:05Z"); empty when absent or
        not such a date. */
    juce::String seconds (const Dict& d, const char* key)
    {
        const auto value = text (d, key);
        // Only the fixed 20-character UTC form passes: separators at fixed positions, digits
        // everywhere else, then bounds on month, day, hour, minute and second (second up to 60).
        if (value.length() != 20 || value[4] != '-' || value[7] != '-' || value[10] != 'T' || value[13] != ':'
            || value[16] != ':' || value[19] != 'Z')
            return {};
        for (int i : { 0, 1, 2, 3, 5, 6, 8, 9, 11, 12, 14, 15, 17, 18 })
            if (value[i] < '0' || value[i] > '9')
                return {};
        const auto field = [&value] (int at) { return value.substring (at, at + 2).getIntValue(); };
        if (field (5) < 1 || field (5) > 12 || field (8) < 1 || field (8) > 31 || field (11) > 23 || field (14) > 59
            || field (17) > 60)
            return {};
        return juce::String (juce::Time::fromISO8601 (value).toMilliseconds() / 1000);
    }
} // namespace

// "path|inode|size|modification time": a file replaced by a rename gets another inode.
juce::String itunesFileStamp (const juce::File& file)
{
    struct stat info {};
    // A failed stat or anything that is not a regular file gives an empty stamp, which
    // readItunesLibrary treats as a missing library.
    if (::stat (file.getFullPathName().toRawUTF8(), &info) != 0 || ! S_ISREG (info.st_mode))
        return {};
    return file.getFullPathName() + "|" + juce::String (juce::int64 (info.st_ino)) + "|" + juce::String (juce::int64 (info.st_size))
           + "|" + juce::String (juce::int64 (info.st_mtim.tv_sec)) + "." + juce::String (juce::int64 (info.st_mtim.tv_nsec));
}

juce::String pathFromFileUrl (const juce::String& url)
{
    if (! url.startsWithIgnoreCase ("file://"))
        return {};
    auto rest = url.substring (7);
    // Nine characters drop the host name but keep its slash, leaving an absolute path.
    if (rest.startsWithIgnoreCase ("localhost/"))
        rest = rest.substring (9);
    if (! rest.startsWithChar ('/'))
        return {};   // another host's file
    // Percent escapes stand for UTF-8 bytes; a '+' is itself in a file URL.
    juce::MemoryBlock bytes;
    const auto utf8 = rest.toStdString();
    for (size_t i = 0; i < utf8.size(); ++i)
    {
        // A '%' counts only with two hex digits after it, so a '%' near the end or before non-hex
        // characters is copied as it is; %2F becomes the single byte 0x2F.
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

ItunesLibrary parseItunesLibrary (const std::string& bytes, const std::atomic<bool>* stop)
{
    ItunesLibrary library;
    const auto stopped = [stop] { return stop != nullptr && stop->load(); };
    if (stopped())
        return library;
    const auto document = parseUserXml (bytes);   // refuses declarations and deep nesting
    if (document == nullptr || ! document->hasTagName ("plist") || stopped())
        return library;
    // Lookups start from the first dict under plist; without a Tracks dict the library returns
    // before readable is set.
    const auto top = dictEntries (document->getChildByName ("dict"));
    const auto tracksEntry = top.find ("Tracks");
    if (tracksEntry == top.end() || ! tracksEntry->second->hasTagName ("dict"))
        return library;
    // Readable means a Tracks dict exists, even if none of its tracks survive the checks below.
    library.readable = true;

    constexpr std::int64_t kMostInt = std::numeric_limits<int>::max();
    // The map orders tracks by key text, not document order: key 10 comes before key 2.
    for (const auto& [key, value] : dictEntries (tracksEntry->second))
    {
        // A stop returns a fresh library instead of the tracks read so far.
        if (stopped())
            return {};
        const auto track = dictEntries (value);
        std::int64_t id = 0;
        // The inner Track ID, 1 up to the int maximum, names the record; a track without a valid
        // one is skipped.
        if (! wholeNumber (text (track, "Track ID"), 1, kMostInt, id))
            continue;
        SongRecord r;
        r.id = int (id);
        r[SongColumn::title] = text (track, "Name");
        r[SongColumn::artist] = text (track, "Artist");
        r[SongColumn::album] = text (track, "Album");
        r[SongColumn::genre] = text (track, "Genre");
        r[SongColumn::grouping] = text (track, "Grouping");
        r[SongColumn::comment] = text (track, "Comments");
        r[SongColumn::format] = text (track, "Kind");
        r[SongColumn::filesize] = number (track, "Size", std::numeric_limits<std::int64_t>::max());
        r[SongColumn::duration] = number (track, "Total Time", std::numeric_limits<std::int64_t>::max(), 1000);
        r[SongColumn::tracknum] = number (track, "Track Number", kMostInt);
        r[SongColumn::year] = number (track, "Year", kMostInt);
        r[SongColumn::bitrate] = number (track, "Bit Rate", kMostInt);
        r[SongColumn::samplerate] = number (track, "Sample Rate", kMostInt);
        r[SongColumn::bpm] = number (track, "BPM", kMostInt);
        r[SongColumn::playcount] = number (track, "Play Count", kMostInt);
        r[SongColumn::rating] = number (track, "Rating", 100, 20);   // 0..100 in steps of 20
        r[SongColumn::dateadded] = seconds (track, "Date Added");
        r[SongColumn::datemodified] = seconds (track, "Date Modified");
        r[SongColumn::lastplayed] = seconds (track, "Play Date UTC");
        r[SongColumn::filename] = pathFromFileUrl (text (track, "Location"));
        // A track with no Name but a usable Location is titled by its file name without extension.
        if (r[SongColumn::title].isEmpty() && r[SongColumn::filename].isNotEmpty())
            r[SongColumn::title] = juce::File (r[SongColumn::filename]).getFileNameWithoutExtension();
        library.tracks.push_back (std::move (r));
    }

    const auto playlistsEntry = top.find ("Playlists");
    if (playlistsEntry != top.end() && playlistsEntry->second->hasTagName ("array"))
        for (auto* item = playlistsEntry->second->getFirstChildElement(); item != nullptr; item = item->getNextElement())
        {
            if (stopped())
                return {};
            if (! item->hasTagName ("dict"))
                continue;
            const auto playlist = dictEntries (item);
            const auto master = playlist.find ("Master");
            // Only an explicit true element skips it; a false or absent Master keeps the playlist.
            if (master != playlist.end() && master->second->hasTagName ("true"))
                continue;   // the whole library again
            std::vector<int> ids;
            // A playlist without items, or with items whose Track ID fails the check, still keeps
            // its name; ids are not matched against the parsed tracks.
            if (const auto items = playlist.find ("Playlist Items"); items != playlist.end())
                for (auto* entry = items->second->getFirstChildElement(); entry != nullptr; entry = entry->getNextElement())
                    if (std::int64_t id = 0; wholeNumber (text (dictEntries (entry), "Track ID"), 1, kMostInt, id))
                        ids.push_back (int (id));
            library.playlists.emplace_back (text (playlist, "Name"), std::move (ids));
        }
    return library;
}

ItunesReadResult storeItunesLibrary (SongManager& manager, const ItunesLibrary& parsed, const juce::String& stamp)
{
    ItunesReadResult result;
    SongManager::Transaction t (manager, SongManager::Transaction::Kind::ownTablesOnly);
    // The iTunes tables are cleared first inside the transaction, so a store replaces everything
    // they held.
    if (t.beginResult() != 0 || t.check (manager.clearItunes()) != 0)
        return {};
    result.readable = parsed.readable;
    // Songs go in without t.check, so a rejected song is only left uncounted rather than rolling
    // back the store.
    for (const auto& r : parsed.tracks)
        if (manager.addItunesSong (r) == 0)
            ++result.tracks;   // a track id named twice keeps its first row
    for (const auto& [name, ids] : parsed.playlists)
    {
        if (t.check (manager.addItunesPlaylist (name, ids)) != 0)
            return {};   // rolled back: the tables keep what they held
        ++result.playlists;
    }
    // Saving the stamp and counts lets the next read with the same stamp return them without
    // parsing.
    manager.setItunesSource ({ stamp, result.tracks, result.playlists, result.readable });
    return result;
}

ItunesReadResult readItunesLibrary (SongManager& manager, const juce::File& libraryFile, const std::atomic<bool>* stop)
{
    const auto stamp = itunesFileStamp (libraryFile);
    // An unchanged non-empty stamp returns the counts stored last time without parsing or writing.
    if (const auto before = manager.itunesSource(); stamp.isNotEmpty() && before.stamp == stamp)
        return { before.tracks, before.playlists, before.readable };

    // A missing or non-regular file clears the tables and stores an empty stamp, so the next call
    // clears again.
    if (stamp.isEmpty())
        return storeItunesLibrary (manager, parseItunesLibrary ({}), {});   // gone: empty tables

    // Every deck stores the tracks in its own tables; the file is parsed once for all.
    const auto parsed = ItunesParseCache::shared().parsed (libraryFile, stamp, stop);
    // A failed parse or a stop leaves the tables untouched.
    if (parsed.library == nullptr || (stop != nullptr && stop->load()))
        return {};
    // A file rewritten while it was read is read again next time.
    return storeItunesLibrary (manager, *parsed.library, parsed.stable ? stamp : juce::String());
}

} // namespace pt
