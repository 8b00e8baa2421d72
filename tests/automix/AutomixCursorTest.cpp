#include "automix/AutomixCursor.h"

#include <gtest/gtest.h>

namespace pt::automix
{
namespace
{

std::vector<ListEntry> list (std::initializer_list<std::pair<int, int>> entrySong)
{
    std::vector<ListEntry> l;
    for (auto [e, s] : entrySong)
        l.push_back ({ e, s, "song" + std::to_string (s) });
    return l;
}

int nextEntry (const AutomixCursor& c, const std::vector<ListEntry>& l)
{
    const auto n = c.next (l);
    return n ? n->entryId : -1;
}

TEST (AutomixCursor, WalksTheListInOrderAndFollowsEditsMadeWhileItPlays)
{
    auto l = list ({ { 1, 10 }, { 2, 20 }, { 3, 30 } });
    AutomixCursor c;
    EXPECT_EQ (nextEntry (c, l), 1);
    EXPECT_EQ (nextEntry (c, {}), -1);

    c.moveTo (l, *c.next (l));
    EXPECT_EQ (nextEntry (c, l), 2);

    // A song added meanwhile plays in its place (the end of the list).
    c.moveTo (l, *c.next (l));   // entry 2 plays
    l.push_back ({ 4, 40, "song40" });
    c.moveTo (l, *c.next (l));   // entry 3
    EXPECT_EQ (nextEntry (c, l), 4);

    // Removing the playing entry: the song that slid into its row comes next.
    l = list ({ { 1, 10 }, { 2, 20 }, { 3, 30 }, { 4, 40 }, { 5, 50 } });
    c.moveTo (l, l[2]);
    l.erase (l.begin() + 2);
    EXPECT_EQ (nextEntry (c, l), 4);

    // ...and at the end of the list there is none.
    c.moveTo (l, l.back());
    EXPECT_EQ (nextEntry (c, l), -1);
    l.pop_back();
    EXPECT_EQ (nextEntry (c, l), -1);
}

TEST (AutomixCursor, StartsAfterTheSongTheDeckHoldsWhenItStandsInTheList)
{
    const auto l = list ({ { 7, 10 }, { 8, 20 }, { 9, 20 } });
    AutomixCursor c;
    c.startAfterSong (l, 20);
    EXPECT_EQ (nextEntry (c, l), 9);   // the first entry of that song
    c.startAfterSong (l, 99);
    EXPECT_EQ (nextEntry (c, l), 7);
    c.startAfterSong (l, -1);
    EXPECT_EQ (nextEntry (c, l), 7);

    // The same song twice plays twice: entries, not songs, are walked.
    c.startAfterSong (l, 10);
    c.moveTo (l, *c.next (l));
    EXPECT_EQ (nextEntry (c, l), 9);
}

} // namespace
} // namespace pt::automix
