#pragma once
// The shape checks `parseUserXml` makes on a decoded text before the framework's parser
// sees it. That parser recurses once per element level and once per entity expansion, so
// a small file can exhaust the stack of whichever thread reads it:
// - a document type with an internal subset can declare entities that expand into
//   themselves or into each other (a 94-byte file is enough);
// - elements nested some ten thousand levels deep need no declaration at all.
// No file of this program carries a document type declaration or an entity declaration;
// the one outside format read (the exported music library) names an external document
// type without an internal subset, which declares nothing. So any `<!ENTITY` is refused,
// a `<!DOCTYPE` only passes as that plain external form, and the nesting is measured
// and refused past `kMaxUserXmlDepth`.
//
// The nesting is measured the way the framework's parser walks the text (same whitespace,
// name characters, quoting, comments, CDATA and character references), so that nothing
// in an attribute value or a reference can hide a level from the count; where the two
// could differ the count errs high. Pure functions; any thread.

#include <juce_core/juce_core.h>

#include <algorithm>
#include <cstring>

namespace pt
{

/** Deeper than any file of this program (the deepest nests under ten levels) and shallow
    enough for any thread's stack. */
constexpr int kMaxUserXmlDepth = 256;

namespace userxml
{
    using Ptr = juce::String::CharPointerType;

    inline bool isNameChar (juce::juce_wchar c) noexcept
    {
        if (c < 128)
            return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')
                   || c == '_' || c == '-' || c == ':' || c == '.';
        return juce::CharacterFunctions::isLetterOrDigit (c) || c == '_' || c == '-' || c == ':' || c == '.';
    }

    inline bool startsWith (Ptr p, const char* ascii) noexcept
    {
        return juce::CharacterFunctions::compareUpTo (p, juce::CharPointer_ASCII (ascii), int (std::strlen (ascii))) == 0;
    }

    /** Moves `p` past `close`, which must follow; false when it never does. */
    inline bool skipPast (Ptr& p, const char* close) noexcept
    {
        const int at = p.indexOf (juce::CharPointer_ASCII (close));
        if (at < 0)
            return false;
        p += at + int (std::strlen (close));
        return true;
    }

    /** Whitespace, comments and processing instructions, as the parser skips them between
        the parts of a tag; false when one is never closed (the parser then stops). */
    inline bool skipSpace (Ptr& p) noexcept
    {
        for (;;)
        {
            p.incrementToEndOfWhitespace();
            if (p.isEmpty())
                return false;
            if (startsWith (p, "<!--"))
            {
                p += 4;
                if (! skipPast (p, "-->"))
                    return false;
                continue;
            }
            if (startsWith (p, "<?"))
            {
                p += 2;
                if (! skipPast (p, "?>"))
                    return false;
                continue;
            }
            return true;
        }
    }

    enum class Step { Go, Stop, Refuse };

    /** Past a reference starting at '&', taking exactly what the parser takes: a named
        reference runs to the next ';' wherever that is. */
    inline Step skipReference (Ptr& p) noexcept
    {
        ++p;
        for (const char* known : { "amp;", "quot;", "apos;", "lt;", "gt;" })
            if (p.compareIgnoreCaseUpTo (juce::CharPointer_ASCII (known), int (std::strlen (known))) == 0)
            {
                p += int (std::strlen (known));
                return Step::Go;
            }
        if (*p == '#')
        {
            ++p;
            if (*p == 'x' || *p == 'X')
            {
                ++p;
                for (int n = 0; *p != ';'; ++p)
                    if (juce::CharacterFunctions::getHexDigitValue (*p) < 0 || ++n > 8)
                        break;
                // The parser steps over whatever ended the digits; at the end of the text
                // that would be past it.
                if (*p == 0)
                    return Step::Refuse;
                ++p;
            }
            else if (*p >= '0' && *p <= '9')
            {
                for (int n = 0; *p != ';'; ++p)
                {
                    if (*p == 0)
                        return Step::Stop;
                    if (++n > 12)
                        break;
                }
                if (*p == 0)
                    return Step::Refuse;
                ++p;
            }
            return Step::Go;
        }
        const int semicolon = p.indexOf (static_cast<juce::juce_wchar> (';'));
        if (semicolon < 0)
            return Step::Stop;
        p += semicolon + 1;
        return Step::Go;
    }

    /** Past a quoted attribute value starting at its quote. */
    inline Step skipQuoted (Ptr& p) noexcept
    {
        const auto quote = *p;
        ++p;
        for (;;)
        {
            const auto c = *p;
            if (c == 0)
                return Step::Stop;
            if (c == quote)
            {
                ++p;
                return Step::Go;
            }
            if (c == '&')
            {
                if (const auto s = skipReference (p); s != Step::Go)
                    return s;
            }
            else
                ++p;
        }
    }
} // namespace userxml

/** False for a document type with an internal subset (or more than one), and for any
    entity declaration. An external document type (`<!DOCTYPE plist PUBLIC "a" "b">`)
    passes. */
inline bool hasOnlyHarmlessDeclarations (const juce::String& text)
{
    if (text.containsIgnoreCase ("<!ENTITY"))
        return false;
    const int doctype = text.indexOfIgnoreCase ("<!DOCTYPE");
    if (doctype < 0)
        return true;
    if (text.indexOfIgnoreCase (doctype + 1, "<!DOCTYPE") >= 0)
        return false;
    const int end = text.indexOfChar (doctype + 1, '>');
    if (end < 0)
        return false;
    const auto body = text.substring (doctype + 9, end);
    return ! body.containsAnyOf ("[]<%&");
}

/** True when the text ends inside a hexadecimal character reference ("&#x", "&#x1F"):
    the framework's parser steps over whatever ends the digits, here the end of the text
    itself, wherever the reference stands (content it gave up on included). */
inline bool endsInsideHexReference (const juce::String& text)
{
    int end = text.length(), digits = 0;
    while (end > 0 && digits <= 8 && juce::CharacterFunctions::getHexDigitValue (text[end - 1]) >= 0)
    {
        --end;
        ++digits;
    }
    return end >= 3 && (text[end - 1] == 'x' || text[end - 1] == 'X') && text[end - 2] == '#' && text[end - 3] == '&';
}

/** True when the elements of `text` nest no deeper than `limit`, walking the text as the
    framework's parser does. Also false for a text that would make that parser read past
    its end. */
inline bool nestsNoDeeperThan (const juce::String& text, int limit)
{
    using namespace userxml;
    if (endsInsideHexReference (text))
        return false;
    auto p = text.getCharPointer();
    int depth = 0;

    while (! p.isEmpty())
    {
        const auto c = *p;
        if (c == '&')
        {
            const auto s = skipReference (p);
            if (s == Step::Refuse)
                return false;
            if (s == Step::Stop)
                return true;
            continue;
        }
        if (c != '<')
        {
            ++p;
            continue;
        }

        if (startsWith (p, "<!--"))
        {
            p += 4;
            if (! skipPast (p, "-->"))
                return true;
            continue;
        }
        if (startsWith (p, "<![CDATA["))
        {
            p += 9;
            if (! skipPast (p, "]]>"))
                return true;
            continue;
        }
        if (startsWith (p, "<?"))
        {
            p += 2;
            if (! skipPast (p, "?>"))
                return true;
            continue;
        }
        if (p[1] == '/')
        {
            // A closing tag ends one level and the parser skips to its '>'; without one,
            // every level ends.
            depth = std::max (0, depth - 1);
            if (! skipPast (p, ">"))
                return true;
            continue;
        }
        if (p[1] == '!')
        {
            // No name follows: the parser ends the element it is in and reads on after
            // the '<' (the document type at the top, checked apart, ends nothing).
            depth = std::max (0, depth - 1);
            ++p;
            continue;
        }

        // An element: its name (the parser allows a gap after '<'), then attributes until
        // "/>" (no level) or '>' (one level). A tag the parser gives up on counts as a
        // level too: the count only errs high.
        ++p;
        if (! isNameChar (*p) && ! skipSpace (p))
            return true;
        if (! isNameChar (*p))
            continue;
        while (isNameChar (*p))
            ++p;

        bool opens = true;
        for (;;)
        {
            if (! skipSpace (p))
                return true;
            if (*p == '/' && p[1] == '>')
            {
                p += 2;
                opens = false;
                break;
            }
            if (*p == '>')
            {
                ++p;
                break;
            }
            if (! isNameChar (*p))
                break;
            while (isNameChar (*p))
                ++p;
            if (! skipSpace (p))
                return true;
            if (*p != '=')
            {
                ++p;
                break;
            }
            ++p;
            if (! skipSpace (p))
                return true;
            if (*p != '"' && *p != '\'')
                break;
            const auto s = skipQuoted (p);
            if (s == Step::Refuse)
                return false;
            if (s == Step::Stop)
                return true;
        }
        if (opens && ++depth > limit)
            return false;
    }
    return true;
}

} // namespace pt
