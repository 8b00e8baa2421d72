/*
 * Checks the musicalkey helpers on keys numbered 0 to 23, built by make(pitch class, minor). The
 * tests cover naming in standard, wheel and openKey notation, parsing names and short forms back,
 * ordering keys round the wheel, and transposing.
 */
#include "common/MusicalKey.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <numeric>
#include <vector>

namespace pt
{
namespace
{

using musicalkey::Notation;

TEST (MusicalKey, NamesInEachNotation)
{
    // Each row gives one key's name in all three notations, e.g. pitch class 9, minor, is A minor,
    // 8A and 1m.
    const struct { int key; const char* standard; const char* wheel; const char* openKey; } cases[] = {
        { musicalkey::make (0, false), "C major", "8B", "1d" },
        { musicalkey::make (9, true), "A minor", "8A", "1m" },
        { musicalkey::make (6, false), "F# major", "2B", "7d" },
        { musicalkey::make (7, false), "G major", "9B", "2d" },
        { musicalkey::make (5, false), "F major", "7B", "12d" },
        { musicalkey::make (2, true), "D minor", "7A", "12m" },
        { musicalkey::make (10, true), "Bb minor", "3A", "8m" },
        { musicalkey::make (8, true), "G# minor", "1A", "6m" },
        { musicalkey::make (11, false), "B major", "1B", "6d" },
    };
    for (const auto& c : cases)
    {
        EXPECT_EQ (musicalkey::toText (c.key, Notation::standard), c.standard);
        EXPECT_EQ (musicalkey::toText (c.key, Notation::wheel), c.wheel) << c.standard;
        EXPECT_EQ (musicalkey::toText (c.key, Notation::openKey), c.openKey) << c.standard;
    }
    // Numbers outside 0 to 23 name no key.
    EXPECT_EQ (musicalkey::toText (-1), "");
    EXPECT_EQ (musicalkey::toText (24), "");
}

TEST (MusicalKey, EveryKeyReadsBackFromEveryNotationAndShortForms)
{
    // Round trip over all 24 keys in all three notations.
    for (int key = 0; key < 24; ++key)
        for (auto n : { Notation::standard, Notation::wheel, Notation::openKey })
            EXPECT_EQ (musicalkey::parse (musicalkey::toText (key, n)), key) << musicalkey::toText (key, n);

    // Parsing ignores case and surrounding spaces, treats sharps and flats alike, and wraps Cb to
    // B and E# to F. It returns -1 for wheel numbers outside 1 to 12, for letters other than A and
    // B after a number, for unknown note names, for trailing words and for a bare number.
    const struct { const char* text; int key; } cases[] = {
        { "Am", musicalkey::make (9, true) },     { "a min", musicalkey::make (9, true) },
        { "F#m", musicalkey::make (6, true) },    { "Gbm", musicalkey::make (6, true) },
        { "Dbmaj", musicalkey::make (1, false) }, { "C#", musicalkey::make (1, false) },
        { " 8a ", musicalkey::make (9, true) },   { "12B", musicalkey::make (4, false) },
        { "Cb", musicalkey::make (11, false) },   { "E#m", musicalkey::make (5, true) },
        { "", -1 }, { "13A", -1 }, { "0B", -1 }, { "8C", -1 }, { "H", -1 }, { "Cx", -1 },
        { "A minor please", -1 }, { "8", -1 },
    };
    for (const auto& c : cases)
        EXPECT_EQ (musicalkey::parse (c.text), c.key) << "'" << c.text << "'";
}

TEST (MusicalKey, WheelOrderWalksRoundTheWheelMinorFirst)
{
    std::vector<int> keys (24);
    std::iota (keys.begin(), keys.end(), 0);
    // Sorting by wheelOrder puts each wheel number's A (minor) key before its B (major) key, from
    // 1A through 12B.
    std::sort (keys.begin(), keys.end(), [] (int a, int b) { return musicalkey::wheelOrder (a) < musicalkey::wheelOrder (b); });
    std::vector<std::string> names;
    for (int k : keys)
        names.push_back (musicalkey::toText (k, Notation::wheel));
    EXPECT_EQ (names.front(), "1A");
    EXPECT_EQ (names[1], "1B");
    EXPECT_EQ (names[2], "2A");
    EXPECT_EQ (names.back(), "12B");
    EXPECT_GT (musicalkey::wheelOrder (-1), musicalkey::wheelOrder (keys.back())) << "unknown keys sort last";
}

TEST (MusicalKey, TransposingKeepsTheModeAndWraps)
{
    // Pitch classes wrap modulo 12 while the mode stays, e.g. B major up 1 is C major and C minor
    // down 1 is B minor; -1 stays -1.
    EXPECT_EQ (musicalkey::transposed (musicalkey::make (9, true), 2), musicalkey::make (11, true));
    EXPECT_EQ (musicalkey::transposed (musicalkey::make (11, false), 1), musicalkey::make (0, false));
    EXPECT_EQ (musicalkey::transposed (musicalkey::make (0, false), -12), musicalkey::make (0, false));
    EXPECT_EQ (musicalkey::transposed (musicalkey::make (0, true), -1), musicalkey::make (11, true));
    EXPECT_EQ (musicalkey::transposed (-1, 3), -1);
}

} // namespace
} // namespace pt
