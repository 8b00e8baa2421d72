// Display texts of a controller with character displays: which text each line shows for
// each page of its knobs and pads, and how the output refresher writes them to the unit
// (one System Exclusive message per changed line, paced, padded to the cell width).

#include "ControllerRig.h"

#include "midi/ControllerDisplayTexts.h"
#include "midi/ControllerProfiles.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

namespace pt
{
namespace
{

using State = ControllerDisplayState;
using KnobPage = State::KnobPage;
using PadPage = State::PadPage;

std::vector<std::string> textsOf (const State& state)
{
    ControllerDisplayTexts::Lines lines;
    for (auto& line : lines)
        line.fill ('#');   // whatever was there before must not show through
    ControllerDisplayTexts::write (state, lines);
    std::vector<std::string> out;
    for (const auto& line : lines)
        out.emplace_back (line.data());
    return out;
}

TEST (ControllerDisplayTexts, EachStateShowsItsTextsWithTheirLeadingSpaces)
{
    struct Case
    {
        const char* what;
        State state;
        std::vector<std::string> texts;
    };
    const auto state = [] (KnobPage k, PadPage p, int slot, bool browsing)
    {
        State s;
        s.knobs = k; s.pads = p; s.effectSlot = slot; s.browsing = browsing;
        return s;
    };
    const Case cases[] {
        { "levels, hot cues", state (KnobPage::Levels, PadPage::HotCues, 1, false),
          { "LEVEL S1", "LEVEL S2", "LEVEL S3", "LEVEL S4", " CUE: 1", " CUE: 2", " CUE: 3", " CUE: 4", "" } },
        { "effect 2, loops, browsing", state (KnobPage::Effect, PadPage::Loops, 2, true),
          { " FX: 2", "FX DEPTH", "DRY/WET", "", "  LOOP", "  LEAP", "  HALF", " DOUBLE", " TRACK" } },
        { "effect 3", state (KnobPage::Effect, PadPage::HotCues, 3, false),
          { " FX: 3", "FX DEPTH", "DRY/WET", "", " CUE: 1", " CUE: 2", " CUE: 3", " CUE: 4", "" } },
        { "an out-of-range slot shows the nearest", state (KnobPage::Effect, PadPage::HotCues, 7, false),
          { " FX: 3", "FX DEPTH", "DRY/WET", "", " CUE: 1", " CUE: 2", " CUE: 3", " CUE: 4", "" } },
    };
    for (const auto& c : cases)
        EXPECT_EQ (textsOf (c.state), c.texts) << c.what;
}

struct Rig : ControllerRig
{
    using ControllerRig::ControllerRig;

    void press (int status, int data)
    {
        input.handle ({ std::uint8_t (status), std::uint8_t (data), 0x7F });
        input.handle ({ std::uint8_t (status), std::uint8_t (data), 0x00 });
    }

    std::vector<std::vector<std::uint8_t>> displayWrites() const
    {
        std::vector<std::vector<std::uint8_t>> out;
        for (const auto& m : host.sent)
            if (m.size() > 6 && m[0] == 0xF0 && m[1] == 0x00 && m[2] == 0x01 && m[3] == 0x02 && m[5] >= 1 && m[5] <= 9)
                out.push_back (m);
        return out;
    }
};

std::vector<std::uint8_t> lineMessage (int line, const std::string& eightChars)
{
    std::vector<std::uint8_t> m { 0xF0, 0x00, 0x01, 0x02, 0x00, std::uint8_t (line) };
    m.insert (m.end(), eightChars.begin(), eightChars.end());
    m.push_back (0xF7);
    return m;
}

TEST (ControllerDisplayTexts, TheRefresherWritesEveryLineAtSelectionThenOnlyChangedLinesOnce)
{
    Rig rig (ControllerProfiles::kTextDisplayProfile);
    rig.output.refresh (0);
    const auto first = rig.displayWrites();
    ASSERT_EQ (first.size(), 9u);
    EXPECT_EQ (first[0], lineMessage (1, "LEVEL S1"));
    EXPECT_EQ (first[4], lineMessage (5, " CUE: 1 "));   // padded to the cell: a shorter text replaces a longer one
    EXPECT_EQ (first[8], lineMessage (9, "        "));

    rig.host.sent.clear();
    rig.host.pauses.clear();
    rig.output.refresh (1);
    EXPECT_TRUE (rig.displayWrites().empty()) << "nothing changed, nothing written";

    // The second bank button gives the pads to the loops: lines 5 to 8 change, once.
    rig.press (0x90, 0x36);
    rig.output.refresh (2);
    const std::vector<std::vector<std::uint8_t>> expected {
        lineMessage (5, "  LOOP  "), lineMessage (6, "  LEAP  "), lineMessage (7, "  HALF  "), lineMessage (8, " DOUBLE ") };
    EXPECT_EQ (rig.displayWrites(), expected);
    EXPECT_EQ (std::count (rig.host.pauses.begin(), rig.host.pauses.end(), ControllerOutputRefresher::kPacingMs), 4)
        << "each display write is followed by the pause";

    rig.host.sent.clear();
    rig.output.refresh (3);
    EXPECT_TRUE (rig.displayWrites().empty());

    // The knob page and the effect slot its first knob selects.
    rig.press (0x90, 0x04);
    rig.input.handle ({ 0xB0, 0x7F, 0x41 });   // knob 1 one step clockwise: effect 2
    rig.output.refresh (4);
    const std::vector<std::vector<std::uint8_t>> knobs {
        lineMessage (1, " FX: 2  "), lineMessage (2, "FX DEPTH"), lineMessage (3, "DRY/WET "), lineMessage (4, "        ") };
    EXPECT_EQ (rig.displayWrites(), knobs);
}

TEST (ControllerDisplayTexts, UnitsWithoutAKnownDisplayProtocolGetNoTexts)
{
    for (int profile = 0; profile < ControllerProfiles::kNumProfiles; ++profile)
    {
        if (ControllerProfiles::writesDisplayTexts (profile))
            continue;
        Rig rig (profile);
        rig.output.refresh (0);
        rig.output.refresh (1);
        for (const auto& m : rig.host.sent)
            EXPECT_FALSE (m.size() > 6 && m[0] == 0xF0 && m[3] == 0x02 && m.back() == 0xF7 && m.size() == 15)
                << "profile " << profile;
    }
}

} // namespace
} // namespace pt
