/*
 * Tests the factory Gatewarp preset table and the preset-file readers. The table is checked for
 * its count, submenu order, unique ids and names, and per-submenu id ranges. Each preset's factory
 * XML must parse into a pad whose time and volume envelopes stay within 0..1 and never play ahead
 * of the track. Named presets are then checked through sourceBeat. User files are round-tripped,
 * option numbers must read back bounded, XML that hangs or overruns the parser is run on a
 * watchdog thread, and recipe text with unknown words is refused.
 */
#include "envelopes/FactoryGatewarp.h"
#include "envelopes/GatewarpPresetFile.h"
#include "envelopes/GatewarpRecipe.h"
#include "envelopes/ZezezEvavPresetFile.h"
#include "tests/support/TempFolder.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <memory>
#include <thread>
#include <map>
#include <set>

namespace pt
{
namespace
{

// Throws rather than returning when no preset has the name, so a misspelt name fails the test that
// asked for it.
const FactoryGatewarpPreset& presetNamed (const std::string& name)
{
    for (const auto& p : factoryGatewarpPresets())
        if (p.name == name)
            return p;
    throw std::runtime_error ("no factory preset " + name);
}

/** The source beat the time envelope plays at cycle beat x. */
double sourceBeat (const GatewarpPad& pad, double x)
{
    // A time level of 1 plays the current beat, and lower levels look back over an 8-beat span:
    // time 0.96875 at x 0.3 plays source 0.3 − 8 × 0.03125 = 0.05.
    return x - 8.0 * (1.0 - pad.time.evaluate (x));
}

TEST (FactoryGatewarp, MenuIdsAndNamesAreComplete)
{
    const auto& all = factoryGatewarpPresets();
    EXPECT_EQ (all.size(), 310u);
    const std::vector<std::string> submenus { "Turntablist", "Momentary", "Stutter", "Patterns", "Gates",
                                              "Dj Patterns", "Dj Gates", "Dj Scratch", "Factory" };
    EXPECT_EQ (factoryGatewarpSubmenus(), submenus);

    // Factory spans three id blocks, and a preset passes if its id lies in any block of its own
    // submenu.
    const std::map<std::string, std::vector<std::pair<int, int>>> ranges {
        { "Turntablist", { { 101, 135 } } }, { "Momentary", { { 201, 235 } } }, { "Stutter", { { 300, 307 } } },
        { "Patterns", { { 400, 435 } } }, { "Gates", { { 501, 529 } } }, { "Dj Patterns", { { 601, 635 } } },
        { "Dj Gates", { { 701, 735 } } }, { "Dj Scratch", { { 801, 835 } } },
        { "Factory", { { 901, 935 }, { 1001, 1028 }, { 1100, 1132 } } } };
    std::set<int> ids;
    std::set<std::string> names;
    for (const auto& p : all)
    {
        EXPECT_TRUE (ids.insert (p.id).second) << p.id;
        EXPECT_TRUE (names.insert (p.name).second) << p.name;
        bool inRange = false;
        for (const auto& [lo, hi] : ranges.at (p.submenu))
            inRange = inRange || (p.id >= lo && p.id <= hi);
        EXPECT_TRUE (inRange) << p.name << " " << p.id;
    }
    for (const char* name : { "Empty", "2 Beat Rpt", "1/16 Beat Rpt", "-12", "+12", "Stut 15", "Inf rep 1/128",
                              "Fade In Out", "Smoothed Pattern Gate 5", "Shuffler", "Scratch & 8th to 16th Gate 1" })
        EXPECT_EQ (names.count (name), 1u) << name;
}

TEST (FactoryGatewarp, EveryPresetLoadsFromItsFactoryTextAndStaysInRange)
{
    for (const auto& p : factoryGatewarpPresets())
    {
        const auto text = factoryGatewarpXml (p.id);
        ASSERT_FALSE (text.empty()) << p.name << ": " << p.recipe;
        // The factory text must use CRLF line ends and wrap the envelope's attributes onto an
        // indented continuation line.
        EXPECT_EQ (text.rfind ("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n", 0), 0u) << p.name;
        EXPECT_NE (text.find ("\r\n         visible=\"1\" enabled=\"1\""), std::string::npos) << p.name;
        EXPECT_EQ (text.find ("options"), std::string::npos) << "factory presets carry no options";

        const auto pad = factoryGatewarpPad (p.id);
        ASSERT_TRUE (pad.has_value()) << p.name;
        EXPECT_EQ (pad->name, p.name);
        for (const Env* env : { &pad->time, &pad->volume })
        {
            EXPECT_EQ (env->toBlob().size(), 32u + 24u * size_t (env->pointCount())) << p.name;
            EXPECT_EQ (env->toText().rfind ("03 00 00 00 03 00 00 00", 0), 0u) << p.name;
            for (double x = 0.0; x < 4.0; x += 1.0 / 256.0)
            {
                const double v = env->evaluate (x);
                ASSERT_TRUE (std::isfinite (v) && v >= 0.0 && v <= 1.0) << p.name << " x " << x << " = " << v;
            }
        }
        // Never ahead of the track: a pad can replay, not foresee.
        for (double x = 0.0; x < 4.0; x += 1.0 / 64.0)
            ASSERT_LE (sourceBeat (*pad, x), x + 1e-5) << p.name << " x " << x;
    }
}

TEST (FactoryGatewarp, PresetsDoWhatTheirNamesPromise)
{
    auto pad = [] (const char* name) { return *factoryGatewarpPad (presetNamed (name).id); };

    const auto quarter = pad ("1/4 Beat Rpt");
    // Starting at 0.013 and stepping 0.0717 keeps samples off the quarter-beat edges, where the
    // source jumps back by 0.25.
    for (double x = 0.013; x < 4.0; x += 0.0717)   // off the step edges
        EXPECT_NEAR (sourceBeat (quarter, x), std::fmod (x, 0.25), 1e-5) << x;

    const auto octaveDown = pad ("-12");
    for (double x = 0.0; x < 4.0; x += 0.1)
        EXPECT_NEAR (sourceBeat (octaveDown, x), x / 2.0, 1e-5) << "half speed: an octave down";

    const auto fadeOut = pad ("Fade Out");
    EXPECT_NEAR (fadeOut.volume.evaluate (0.0), 1.0, 1e-6);
    EXPECT_NEAR (fadeOut.volume.evaluate (2.0), 0.5, 1e-6);
    // A straight fall 1 − x/4 gives 1 − 3.99/4 = 0.0025.
    EXPECT_NEAR (fadeOut.volume.evaluate (3.99), 0.0025, 1e-4);

    const auto empty = pad ("Empty");
    for (double x = 0.0; x < 4.0; x += 0.1)
    {
        EXPECT_EQ (empty.time.evaluate (x), 1.0);
        EXPECT_EQ (empty.volume.evaluate (x), 1.0);
    }

    const auto twoBeats = pad ("2 Beat Rpt");
    EXPECT_NEAR (sourceBeat (twoBeats, 1.0), 1.0, 1e-6);
    // Beats 0 to 2 replay from 2 to 4, so x 3 plays source beat 1 again.
    EXPECT_NEAR (sourceBeat (twoBeats, 3.0), 1.0, 1e-6);

    const auto gate = pad ("1/4 Bt Gate");
    EXPECT_NEAR (gate.volume.evaluate (0.05), 1.0, 1e-6);
    EXPECT_NEAR (gate.volume.evaluate (0.2), 0.0, 1e-6);
}

TEST (GatewarpPresetFile, UserFileRoundTripAndTheExportName)
{
    test::TempFolder folder;
    auto pad = *factoryGatewarpPad (presetNamed ("1/2 Beat Rpt").id);
    // Non-default modes and a disabled volume envelope show the file carries more than the
    // envelopes.
    pad.playMode = 2;
    pad.advanceMode = 1;
    pad.volumeEnabled = false;

    const auto file = juce::File (folder.path()).getChildFile ("mine.xml");
    ASSERT_TRUE (GatewarpPresetFile::exportTo (file, pad));
    const auto back = GatewarpPresetFile::importFrom (file);
    ASSERT_TRUE (back.has_value());
    EXPECT_EQ (back->name, "1/2 Beat Rpt");
    EXPECT_EQ (back->playMode, 2);
    EXPECT_EQ (back->advanceMode, 1);
    EXPECT_FALSE (back->volumeEnabled);
    EXPECT_EQ (back->time.toBlob(), pad.time.toBlob());

    pad.name = "Empty";
    ASSERT_TRUE (GatewarpPresetFile::exportTo (file, pad));
    // A pad named Empty takes the file's name without its extension on import, here mine.
    EXPECT_EQ (GatewarpPresetFile::importFrom (file)->name, "mine") << "an empty pad takes the file's name";

    // Refused: a root with no envelopes, text that is not XML, the ZezezEvav root, and envelope
    // data that is too short or empty.
    for (const std::string bad : { std::string ("<gatewarpPreset/>"), std::string ("not xml"),
                                   std::string ("<zezezEvavPreset><envelopes/></zezezEvavPreset>"),
                                   std::string ("<gatewarpPreset><envelopes><Env data=\"03 00\"/><Env data=\"\"/></envelopes></gatewarpPreset>") })
        EXPECT_FALSE (GatewarpPresetFile::fromXml (bad).has_value()) << bad;
}

TEST (GatewarpPresetFile, OptionsAndSwitchesAreReadWithinTheirRanges)
{
    // Numbers beyond the int range saturate instead of wrapping (or overflowing) on the way.
    const auto env = factoryGatewarpPad (presetNamed ("Empty").id)->time.toText();
    // For example, play_mode 99999999999 reads 2, −2147483648 reads 0 and an unparsable x reads 0;
    // visible 4294967296 reads true and " -0" reads false.
    const struct { const char* attributes; const char* options; int playMode, advanceMode; bool visible; } cases[] = {
        { R"(visible="1")", R"(play_mode="1" advance_mode="1")", 1, 1, true },
        { R"(visible="0")", R"(play_mode="-2147483648" advance_mode="0")", 0, 0, false },
        { R"(visible="4294967296")", R"(play_mode="99999999999" advance_mode="-1")", 2, 1, true },
        { R"(visible=" -0")", R"(play_mode="x" advance_mode="18446744073709551616")", 0, 1, false },
    };
    for (const auto& c : cases)
    {
        const std::string xml = std::string (R"(<gatewarpPreset version="2000" name="p"><envelopes>)")
                              + R"(<Env data=")" + env + R"(" )" + c.attributes + "/>"
                              + R"(<Env data=")" + env + R"("/></envelopes><options><value )" + c.options
                              + "/></options></gatewarpPreset>";
        SCOPED_TRACE (xml.substr (xml.find ("visible")));
        const auto pad = GatewarpPresetFile::fromXml (xml);
        ASSERT_TRUE (pad.has_value());
        EXPECT_EQ (pad->playMode, c.playMode);
        EXPECT_EQ (pad->advanceMode, c.advanceMode);
        EXPECT_EQ (pad->timeVisible, c.visible);
    }
}

TEST (PresetFiles, TextTheXmlParserCannotBeTrustedWithIsRefused)
{
    // The framework's parser never returns from the first two, and reads past its buffer
    // on the third (an address-sanitizer build shows it); each read runs on a thread of
    // its own so that a hang fails the test instead of stopping the suite.
    const std::string texts[] = { "<gatewarpPreset><?x?>y</gatewarpPreset>",
                                  "<?xml version=\"1.0\"?><zezezEvavPreset><envelopes><?x?> y</envelopes></zezezEvavPreset>",
                                  "<zezezEvavPreset name=\"\xf0\x9f" };
    for (const auto& text : texts)
    {
        SCOPED_TRACE (text);
        // parsed starts true so that a read which never finishes cannot pass as a refusal. The
        // shared pointer keeps the outcome alive for a detached thread that may outlive this loop.
        struct Outcome { std::atomic<bool> done { false }; bool parsed = true; };
        auto outcome = std::make_shared<Outcome>();
        std::thread ([outcome, text]
        {
            // Either reader accepting the text counts as parsed.
            outcome->parsed = GatewarpPresetFile::fromXml (text).has_value() || ZezezEvavPresetFile::fromXml (text).has_value();
            outcome->done = true;
        }).detach();
        // Polls every 10 ms for up to 10 seconds; a hung read is left running detached.
        for (int waited = 0; waited < 10000 && ! outcome->done; waited += 10)
            std::this_thread::sleep_for (std::chrono::milliseconds (10));
        ASSERT_TRUE (outcome->done) << "the read never returned";
        EXPECT_FALSE (outcome->parsed);
    }
}

TEST (GatewarpRecipe, UnknownWordsAreRefused)
{
    EXPECT_TRUE (buildGatewarpRecipe ("rpt 1/4; gate 1/8 1/16").has_value());
    // Refused: a clause with no argument, a zero length, unknown words or directions, and a zero
    // denominator.
    for (const char* bad : { "rpt", "rpt 0", "warp 2", "bits 1/4 10x1", "fade sideways", "saw 1 left", "rpt 1/0" })
        EXPECT_FALSE (buildGatewarpRecipe (bad).has_value()) << bad;
}

} // namespace
} // namespace pt
