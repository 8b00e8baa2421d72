#pragma once
// A musical key as the program passes it around: an index 0..23, the twelve major keys
// (tonic C, C#, ... B) then the twelve minor ones in the same order, -1 when unknown.
//
// DJs read keys in one of three notations, a preference of theirs:
//   - standard: "A minor", "F# major";
//   - the wheel: "8A" (minor) / "8B" (major), numbered so that a step round the wheel is a
//     fifth and a key and its relative share a number;
//   - Open Key: "1m" / "1d", the same wheel numbered from C major.
// Stored values (analysis files, the library) use the standard text; whatever the user
// types in any notation (or short forms like "Am", "F#m", "Dbmaj") parses back.
//
// Plain functions; any thread.

#include <cctype>
#include <string>

namespace pt::musicalkey
{

enum class Notation
{
    standard = 0,
    wheel = 1,
    openKey = 2
};

constexpr int kUnknown = -1;

inline bool isValid (int key) noexcept { return key >= 0 && key < 24; }
inline bool isMinor (int key) noexcept { return key >= 12; }
inline int tonic (int key) noexcept { return key % 12; }
inline int make (int tonicPitchClass, bool minor) noexcept
{
    return ((tonicPitchClass % 12) + 12) % 12 + (minor ? 12 : 0);
}

/** The tonic of the major key that shares the key's signature (the key itself if major). */
inline int relativeMajorTonic (int key) noexcept
{
    return isMinor (key) ? (tonic (key) + 3) % 12 : tonic (key);
}

/** 1..12 round the wheel (C major and A minor are 8 there). */
inline int wheelNumber (int key) noexcept
{
    return (relativeMajorTonic (key) * 7 + 7) % 12 + 1;
}

/** 1..12 in Open Key (C major and A minor are 1). */
inline int openKeyNumber (int key) noexcept
{
    return (relativeMajorTonic (key) * 7) % 12 + 1;
}

/** Sort position round the wheel: number first, then minor before major. */
inline int wheelOrder (int key) noexcept
{
    return isValid (key) ? (wheelNumber (key) - 1) * 2 + (isMinor (key) ? 0 : 1) : 1000;
}

/** The key the music sounds in after shifting it by `semitones` (any integer). */
inline int transposed (int key, int semitones) noexcept
{
    return isValid (key) ? make (tonic (key) + semitones % 12 + 12, isMinor (key)) : kUnknown;
}

inline std::string tonicName (int key)
{
    // The spellings DJs and tag writers use most: flats for major Db, Eb, Ab, Bb; minor
    // keys C#, G# are far more common than Db, Ab minor.
    static const char* const majorNames[12] = { "C", "Db", "D", "Eb", "E", "F", "F#", "G", "Ab", "A", "Bb", "B" };
    static const char* const minorNames[12] = { "C", "C#", "D", "Eb", "E", "F", "F#", "G", "G#", "A", "Bb", "B" };
    return isMinor (key) ? minorNames[tonic (key)] : majorNames[tonic (key)];
}

/** The key in `notation`; empty when unknown. */
inline std::string toText (int key, Notation notation = Notation::standard)
{
    if (! isValid (key))
        return {};
    switch (notation)
    {
        case Notation::wheel: return std::to_string (wheelNumber (key)) + (isMinor (key) ? "A" : "B");
        case Notation::openKey: return std::to_string (openKeyNumber (key)) + (isMinor (key) ? "m" : "d");
        case Notation::standard: break;
    }
    return tonicName (key) + (isMinor (key) ? " minor" : " major");
}

/** Reads a key in any of the three notations (case and spaces ignored), also the short
    forms "Am", "A min", "Ebm", "Dbmaj", "D#" (a bare tonic is major). kUnknown when the
    text is none of these. */
inline int parse (const std::string& text)
{
    std::string s;
    for (char c : text)
        if (! std::isspace (static_cast<unsigned char> (c)))
            s += char (std::tolower (static_cast<unsigned char> (c)));
    if (s.empty())
        return kUnknown;

    if (std::isdigit (static_cast<unsigned char> (s[0])))
    {
        size_t used = 0;
        int number = 0;
        while (used < s.size() && std::isdigit (static_cast<unsigned char> (s[used])) && used < 3)
            number = number * 10 + (s[used++] - '0');
        if (number < 1 || number > 12 || used + 1 != s.size())
            return kUnknown;
        const char mode = s[used];
        // The wheel: B major, A minor, 8 = C major. Open Key: d major, m minor, 1 = C major.
        int fifths = 0;   // the relative major's steps round the circle of fifths from C
        bool minor = false;
        if (mode == 'a' || mode == 'b')
        {
            fifths = number - 8;
            minor = mode == 'a';
        }
        else if (mode == 'd' || mode == 'm')
        {
            fifths = number - 1;
            minor = mode == 'm';
        }
        else
            return kUnknown;
        const int majorTonic = ((fifths * 7) % 12 + 12) % 12;
        return make (minor ? majorTonic + 9 : majorTonic, minor);
    }

    static const int letterPitch[7] = { 9, 11, 0, 2, 4, 5, 7 };   // a..g
    if (s[0] < 'a' || s[0] > 'g')
        return kUnknown;
    int pitch = letterPitch[s[0] - 'a'];
    size_t i = 1;
    if (i < s.size() && (s[i] == '#' || s[i] == 'b'))
    {
        // "b" right after the letter is a flat unless it is all that follows ("Ab" is
        // A flat, never "A b...").
        pitch += s[i] == '#' ? 1 : -1;
        ++i;
    }
    const std::string mode = s.substr (i);
    if (mode.empty() || mode == "major" || mode == "maj" || mode == "dur")
        return make (pitch + 12, false);
    if (mode == "minor" || mode == "min" || mode == "m" || mode == "moll")
        return make (pitch + 12, true);
    return kUnknown;
}

} // namespace pt::musicalkey
