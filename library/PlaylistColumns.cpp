/*
 * Describes the playlist table's columns and the text of their cells. A fixed table gives each
 * column's id, name, default width and visibility. A layout holds the sorted column, the sort
 * direction, and each column's visibility and width; it is turned to and from a one-line
 * TABLELAYOUT XML text. parseLayout starts from the defaults for the list's kind and overlays what
 * the text gives, so unreadable text yields the default layout. cellText gives a song record's
 * text for a column id, formatting dates with dateText and numbers with librarytext.
 */
#include "library/PlaylistColumns.h"
#include "common/UserXml.h"

#include "library/LibraryText.h"

#include <memory>

namespace pt::playlistcolumns
{

const std::vector<Column>& all()
{
    // The vector's order is the default column order, and the ids, not positions, are what layouts
    // store. A function-local static, so the pointers find returns stay valid.
    static const std::vector<Column> columns {
        { 26, "Status", 60, true },         { 25, "#", 60, false },
        { 5, "Title", 250, true },          { 1, "Artist", 150, true },
        { 2, "Album", 150, true },          { 11, "Time", 55, true },
        { 17, "BPM", 50, true },            { 18, "Key", 50, false },
        { 4, "Genre", 100, false },         { 16, "Comments", 150, true },
        { 24, "Grouping", 100, false },     { 6, "Track Number", 50, false },
        { 3, "Year", 50, false },           { 12, "Rating", kRatingWidth, true },
        { 13, "Play Count", 50, true },     { 8, "Last Played", 100, false },
        { 15, "Filename", 300, false },     { 10, "Format", 50, false },
        { 14, "Bitrate", 40, false },       { 9, "Filesize", 60, false },
        { 21, "Samplerate", 50, false },    { 22, "Channels", 30, false },
        { 7, "Date Added", 100, false },    { 19, "Date Created", 100, false },
        { 20, "Date Modified", 100, false },
    };
    return columns;
}

// Linear search over the table; an id not in it (for example 23) gives nullptr.
const Column* find (int id)
{
    for (const auto& c : all())
        if (c.id == id)
            return &c;
    return nullptr;
}

// Lists of these kinds have an order of their own, which decides their default sort and whether
// the order column shows.
bool isOrdered (ListKind kind)
{
    return kind == ListKind::Playlist || kind == ListKind::Automix || kind == ListKind::Recommendation
        || kind == ListKind::ItunesPlaylist;
}

namespace
{
    Layout defaults (ListKind kind)
    {
        Layout layout;
        const bool ordered = isOrdered (kind);
        // Ordered lists sort by kOrder and show that column; every other list sorts by kArtist and
        // hides kOrder, whatever the table says.
        layout.sortedColumn = ordered ? kOrder : kArtist;
        for (const auto& c : all())
            layout.columns.push_back ({ c.id, c.id == kOrder ? ordered : c.visible, c.width });
        return layout;
    }
} // namespace

juce::String defaultLayout (ListKind kind)
{
    return layoutText (defaults (kind));
}

Layout parseLayout (const juce::String& text, ListKind kind)
{
    // The defaults are the fallback for a missing or unknown sorted column and for columns the
    // text lacks.
    auto layout = defaults (kind);
    const auto xml = parseUserXml (text);   // stored text, read as any other user file
    if (xml == nullptr || ! xml->hasTagName ("TABLELAYOUT"))
        return layout;

    Layout read;
    read.sortedColumn = xml->getIntAttribute ("sortedCol", layout.sortedColumn);
    read.forwards = xml->getIntAttribute ("sortForwards", 1) != 0;
    // A stored sorted column that is no longer a table column falls back to the kind's default.
    if (find (read.sortedColumn) == nullptr)
        read.sortedColumn = layout.sortedColumn;

    for (auto* e : xml->getChildWithTagNameIterator ("COLUMN"))
    {
        const auto* column = find (e->getIntAttribute ("id"));
        if (column == nullptr)
            continue;
        // A duplicate COLUMN id is ignored, so the first one in the text wins; unknown ids were
        // skipped above.
        bool seen = false;
        for (const auto& r : read.columns)
            seen = seen || r.id == column->id;
        if (seen)
            continue;
        // Widths never go below kMinWidth, so a stored width of 0 becomes kMinWidth. The rating
        // column always gets kRatingWidth, whatever was stored.
        int width = std::max (kMinWidth, e->getIntAttribute ("width", column->width));
        if (column->id == kRating)
            width = kRatingWidth;
        read.columns.push_back ({ column->id, e->getIntAttribute ("visible", 1) != 0, width });
    }
    // Columns a layout from an older table did not know come after the known ones.
    for (const auto& d : layout.columns)
    {
        // Missing columns are appended in table order, with their default visibility and width.
        bool seen = false;
        for (const auto& r : read.columns)
            seen = seen || r.id == d.id;
        if (! seen)
            read.columns.push_back (d);
    }
    return read;
}

juce::String layoutText (const Layout& layout)
{
    juce::XmlElement xml ("TABLELAYOUT");
    xml.setAttribute ("sortedCol", layout.sortedColumn);
    xml.setAttribute ("sortForwards", layout.forwards ? 1 : 0);
    for (const auto& c : layout.columns)
    {
        auto* e = xml.createNewChildElement ("COLUMN");
        e->setAttribute ("id", c.id);
        e->setAttribute ("visible", c.visible ? 1 : 0);
        e->setAttribute ("width", c.width);
    }
    // Single line without XML header, so the layout is stored as one short string.
    return xml.toString (juce::XmlElement::TextFormat().singleLine().withoutHeader());
}

juce::String dateText (std::int64_t seconds)
{
    // Zero or negative means no date, so the cell stays empty.
    if (seconds <= 0)
        return {};
    // Seconds become milliseconds for juce::Time, read in local time. getMonth is 0-based, so it
    // indexes months directly. Hours and minutes are zero-padded; the day is not.
    const juce::Time t (seconds * 1000);
    // Month names from our own table: the same in every locale.
    static const char* months[] = { "January", "February", "March", "April", "May", "June", "July",
                                    "August", "September", "October", "November", "December" };
    return juce::String (t.getDayOfMonth()) + " " + months[t.getMonth()] + " " + juce::String (t.getYear()) + " "
           + juce::String (t.getHours()).paddedLeft ('0', 2) + ":" + juce::String (t.getMinutes()).paddedLeft ('0', 2);
}

juce::String cellText (const SongRecord& s, int id, musicalkey::Notation keyNotation)
{
    using C = SongColumn;
    auto number = [&] (C c) { return s[c].getLargeIntValue(); };
    // The stored text shows only when its integer value is non-zero, so an empty value or "0"
    // gives a blank cell.
    auto nonZero = [&] (C c) { return number (c) != 0 ? s[c] : juce::String(); };
    switch (id)
    {
        case 1:  return s[C::artist];
        case 2:  return s[C::album];
        case 3:  return nonZero (C::year);
        case 4:  return s[C::genre];
        // A song without a title shows its file name without extension.
        case 5:  return s[C::title].isNotEmpty() ? s[C::title] : juce::File (s[C::filename]).getFileNameWithoutExtension();
        case 6:  return nonZero (C::tracknum);
        case 7:  return dateText (number (C::dateadded));
        case 8:  return dateText (number (C::lastplayed));
        case 9:  return librarytext::fileSize (number (C::filesize));
        case 10: return s[C::format];
        case 11: return librarytext::duration (number (C::duration));
        case 13: return s[C::playcount].isNotEmpty() ? s[C::playcount] : "0";
        case 14: return nonZero (C::bitrate);
        case 15: return s[C::filename];
        case 16: return s[C::comment];
        case 17: return librarytext::tempo (s[C::bpm].getDoubleValue());
        case 18:
        {
            const int key = musicalkey::parse (s[C::key].toStdString());
            // A key that parses is shown in the requested notation; any other stored text is shown
            // as it is.
            return musicalkey::isValid (key) ? juce::String (musicalkey::toText (key, keyNotation)) : s[C::key];
        }
        case 19: return dateText (number (C::datecreated));
        case 20: return dateText (number (C::datemodified));
        case 21: return nonZero (C::samplerate);
        case 22: return nonZero (C::channels);
        case 24: return s[C::grouping];
        // Ids 12, 25, 26 and any unknown id give empty text.
        default: return {};   // status, order and rating are drawn
    }
}

} // namespace pt::playlistcolumns
