// The checked XML reader: hostile texts that would exhaust the reading thread's stack are
// refused before the framework's parser sees them, while the files this program and the
// exported music library write are read as before.

#include "common/UserXml.h"

#include <gtest/gtest.h>

#include <iterator>
#include <random>
#include <string>

namespace pt
{
namespace
{

// Joins n copies of s, reserving the whole length first. It builds texts tens of thousands of
// levels deep without recursing.
std::string repeat (const std::string& s, int n)
{
    std::string out;
    out.reserve (s.size() * size_t (n));
    for (int i = 0; i < n; ++i)
        out += s;
    return out;
}

// Writes all openings and then all closings. nested (3) is "<a><a><a></a></a></a>", 3 deep. With a
// custom opener the closings stay "</a>", so the pair still balances by count.
std::string nested (int levels, const std::string& open = "<a>", const std::string& close = "</a>")
{
    return repeat (open, levels) + repeat (close, levels);
}

// Leaf elements count 1 and text nodes are skipped, so "<a><a/></a>" gives 2. It recurses on the
// parsed tree, so it is only called on trees the reader already let through.
int depthOf (const juce::XmlElement& e)
{
    int deepest = 0;
    for (const auto* child : e.getChildIterator())
        if (! child->isTextElement())
            deepest = std::max (deepest, depthOf (*child));
    return deepest + 1;
}

// The start of an exported library file, a declaration and a public document type. It must parse
// on its own; followed by a second document type, it must be refused.
const std::string kPlistHeader = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                                 "<!DOCTYPE plist PUBLIC \"-//Apple//DTD PLIST 1.0//EN\" "
                                 "\"http://www.apple.com/DTDs/PropertyList-1.0.dtd\">\n";

// Every case must come back as nullptr. The cases cover entity declarations in several spellings,
// internal subsets, parameter references and repeated document types. They also cover nesting far
// past the limit, dressed up so that a plain count of closing tags would find it balanced.
TEST (UserXml, HostileTextsAreRefusedBeforeTheParserSeesThem)
{
    // Each of six entity levels refers ten times to the level below, so &lol6; alone would stand
    // for 10^6 copies of the innermost text.
    const std::string laughs = "<?xml version=\"1.0\"?>\n<!DOCTYPE lolz [\n <!ENTITY lol \"lol\">\n"
                               " <!ENTITY lol1 \"&lol;&lol;&lol;&lol;&lol;&lol;&lol;&lol;&lol;&lol;\">\n"
                               " <!ENTITY lol2 \"&lol1;&lol1;&lol1;&lol1;&lol1;&lol1;&lol1;&lol1;&lol1;&lol1;\">\n"
                               " <!ENTITY lol3 \"&lol2;&lol2;&lol2;&lol2;&lol2;&lol2;&lol2;&lol2;&lol2;&lol2;\">\n"
                               " <!ENTITY lol4 \"&lol3;&lol3;&lol3;&lol3;&lol3;&lol3;&lol3;&lol3;&lol3;&lol3;\">\n"
                               " <!ENTITY lol5 \"&lol4;&lol4;&lol4;&lol4;&lol4;&lol4;&lol4;&lol4;&lol4;&lol4;\">\n"
                               " <!ENTITY lol6 \"&lol5;&lol5;&lol5;&lol5;&lol5;&lol5;&lol5;&lol5;&lol5;&lol5;\">\n"
                               "]>\n<lolz>&lol6;</lolz>\n";
    // Inside a quoted attribute, "</a>" is text, not a tag, so those cases really are 40000 deep.
    // The last three cases end in the middle of a reference and check that the walk does not read
    // past the end.
    const struct
    {
        const char* name;
        std::string text;
    } cases[] = {
        { "self-referencing entity", "<?xml version=\"1.0\"?>\n<!DOCTYPE m [<!ENTITY e \"&e;\">]>\n<midiMapping>&e;</midiMapping>\n" },
        { "entity in an attribute", "<!DOCTYPE m [<!ENTITY e \"&e;&e;\">]><midiMapping name=\"&e;\"/>" },
        { "billion laughs", laughs },
        { "entity expanding into elements", "<!DOCTYPE a [<!ENTITY x \"<a>&x;</a>\">]><a>&x;</a>" },
        { "entity declared without a document type", "<a><!ENTITY e \"x\"></a>" },
        { "lower-case entity declaration", "<!DOCTYPE a [<!entity e \"&e;\">]><a>&e;</a>" },
        { "internal subset without entities", "<!DOCTYPE a [<!ELEMENT a ANY>]><a/>" },
        { "parameter entity reference", "<!DOCTYPE a %p;><a/>" },
        { "two document types", kPlistHeader + "<!DOCTYPE plist SYSTEM \"x\"><plist/>" },
        { "nesting 40000 deep", nested (40000) },
        { "nesting 40000 deep with attributes", nested (40000, "<a x=\"1\" y='2'>") },
        { "closing tags hidden in attribute values", nested (40000, "<a x=\"</a>\">") },
        { "closing tags hidden in references", nested (40000, "<a>&x</a>;") },
        { "closing tags hidden in numeric references", nested (40000, "<a>&#1</a>;") },
        { "nesting with gaps and comments", nested (40000, "< a <!-- c -->>") },
        { "one level past the limit", nested (kMaxUserXmlDepth + 1) },
        { "a hex reference cut short at the end", "<a>&#x4" },
        { "a cut hex reference after a reference the walk gives up on", "<a>]]>&x=&#x" },
        { "a bare hex reference opener at the end", "<a x='1'>&#x" },
    };
    // The name goes into the failure message, so a failing case is named rather than shown as
    // 40000-level text.
    for (const auto& c : cases)
        EXPECT_EQ (parseUserXml (c.text), nullptr) << c.name;
}

TEST (UserXml, OrdinaryFilesAndTheExportedLibraryAreRead)
{
    // Predefined references such as &amp; still decode while declared entities are refused.
    const auto plist = parseUserXml (kPlistHeader + "<plist version=\"1.0\">\n<dict>\n\t<key>Tracks</key>\n\t<dict>\n"
                                                    "\t\t<key>1</key>\n\t\t<dict><key>Name</key><string>Rock &amp; Roll</string></dict>\n"
                                                    "\t</dict>\n</dict>\n</plist>\n");
    ASSERT_NE (plist, nullptr);
    EXPECT_TRUE (plist->hasTagName ("plist"));
    // Walks plist, the outer dict, the tracks dict and the track dict down to the track's string.
    EXPECT_EQ (plist->getChildByName ("dict")->getChildByName ("dict")->getChildByName ("dict")->getChildByName ("string")->getAllSubText(),
               "Rock & Roll");

    // Mixes a comment, predefined, hex and decimal character references, single-quoted attributes
    // and a CDATA section, with leading bytes before the declaration.
    const auto mapping = parseUserXml (std::string ("\xef\xbb\xbf<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<!-- kept by hand -->\n"
                                       "<midiMapping version=\"2000\" name=\"a &lt;b&gt; &#x41;&#66;\">\n"
                                       "  <controls><control cmd=\"Play\" status=\"144\" data='36'/></controls>\n"
                                       "  <note><![CDATA[<not><an><element>]]></note>\n"
                                       "</midiMapping>\n"));
    ASSERT_NE (mapping, nullptr);
    // &lt; and &gt; give the brackets, and the hex and decimal references give the expected "AB".
    EXPECT_EQ (mapping->getStringAttribute ("name"), "a <b> AB");
    EXPECT_EQ (mapping->getChildByName ("controls")->getChildByName ("control")->getIntAttribute ("data"), 36);
    // The brackets inside CDATA are text. They must neither count as nesting nor cause a refusal.
    EXPECT_EQ (mapping->getChildByName ("note")->getAllSubText(), "<not><an><element>");

    // Exactly the limit still parses. Together with the "one level past" case, this pins the limit
    // to one value.
    const auto deepest = parseUserXml (nested (kMaxUserXmlDepth));
    ASSERT_NE (deepest, nullptr);
    EXPECT_EQ (depthOf (*deepest), kMaxUserXmlDepth);

    // A document type with no internal subset is accepted, unlike the subset-only case above.
    const auto simpleDoctype = parseUserXml (std::string ("<!DOCTYPE plist>\n<plist/>"));
    ASSERT_NE (simpleDoctype, nullptr);
}

// The depth check walks the text as the framework's parser does. Texts made of the pieces
// where the two could part ways (quotes, references, comments, gaps, broken tags) are
// checked against the depth the parser really reaches: whatever the check lets through
// must be no deeper than its limit.
TEST (UserXml, TheDepthCheckNeverCountsLowerThanTheParserNests)
{
    // Fragments chosen where a depth walk and the parser could read the same text differently.
    const char* const pieces[] = { "<a>", "</a>", "<a/>", "<a x=\"", "\">", "'", "=", " ", "&x", ";", "&#x", "&#1",
                                   "&amp;", "<!--", "-->", "<!", "<", ">", "/", "<![CDATA[", "]]>", "x", "\"", "< a" };
    // The limit is kept small so that random texts of a few pieces both reach it and pass it
    // often.
    constexpr int kLimit = 3;
    // The seed is fixed, so a failure, which prints the offending text, repeats on every run.
    std::mt19937 random (20240607);
    int parsed = 0;
    for (int round = 0; round < 40000; ++round)
    {
        std::string text;
        // Between 2 and 25 pieces per text.
        const int count = 2 + int (random() % 24);
        for (int i = 0; i < count; ++i)
            text += pieces[random() % std::size (pieces)];
        // The check and the parser are given the same juce::String, so they see identical text.
        const juce::String decoded (text);
        // Texts the check refuses are skipped. The rule under test is one-sided: refusing a
        // shallow text is allowed, but letting through a deep one is not.
        if (! nestsNoDeeperThan (decoded, kLimit))
            continue;
        juce::XmlDocument document (decoded);
        // Only texts the parser accepts have a depth to compare. Malformed ones give no element
        // and are passed over.
        if (const auto root = document.getDocumentElement())
        {
            ASSERT_LE (depthOf (*root), kLimit) << text;
            ++parsed;
        }
    }
    // Without this floor, a check that refused almost everything would pass without testing
    // anything.
    EXPECT_GT (parsed, 1000);   // the texts parse often enough to mean something
}

} // namespace
} // namespace pt
