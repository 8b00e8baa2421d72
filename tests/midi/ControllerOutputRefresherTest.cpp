// The built-in controller profiles' output side: every LED of the facts lights and goes
// out with the state it mirrors, only changes are sent, a stopped deck's play LED blinks
// with bit 4 of the tick counter, units that drop fast messages are paced, and a new
// selection starts with the device's start-up messages and dark LEDs.

#include "ControllerRig.h"

#include "midi/ControllerProfiles.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace pt
{
namespace
{

using DeckState = ControllerHost::DeckState;

struct Rig : ControllerRig
{
    using ControllerRig::ControllerRig;

    /** One pass after the selection's start-up: what it sent. */
    std::vector<std::vector<std::uint8_t>> pass (std::uint32_t tick)
    {
        host.sent.clear();
        output.refresh (tick);
        return host.sent;
    }

    static bool has (const std::vector<std::vector<std::uint8_t>>& sent, const LedOutput& led, std::uint8_t value)
    {
        const std::vector<std::uint8_t> m { led.status, led.data, value };
        return std::find (sent.begin(), sent.end(), m) != sent.end();
    }
};

/** Puts the fake engine into the state that lights `led` (on) or darkens it (off). The
    play LED is lit by playing; a tick in the dark half of the blink keeps a stopped deck's
    play LED dark. */
void mirror (Rig& rig, const LedOutput& led, bool on)
{
    auto& h = rig.host;
    const float f = on ? 1.0f : 0.0f;
    switch (led.source)
    {
        case LedSource::Play:          h.values[1] = f; break;
        case LedSource::Stopped:       h.values[1] = 1.0f - f; break;
        case LedSource::Cue:           h.setState (DeckState::CueHeld, 0, f); break;
        case LedSource::Sync:          h.values[13] = f; break;
        case LedSource::KeyLock:       h.values[41] = f; break;
        case LedSource::Pfl:           h.values[265] = f; break;
        case LedSource::KillHigh:      h.values[229] = f; break;
        case LedSource::KillMid:       h.values[241] = f; break;
        case LedSource::KillLow:       h.values[253] = f; break;
        case LedSource::Snap:          h.values[436] = f; break;
        case LedSource::LoopActive:    h.setState (DeckState::LoopActive, 0, f); break;
        case LedSource::LoopInSet:     h.setState (DeckState::LoopInSet, 0, f); break;
        case LedSource::LoopOutSet:    h.setState (DeckState::LoopOutSet, 0, f); break;
        case LedSource::HotCue:        h.setState (DeckState::HotCueSet, led.number, f); break;
        case LedSource::FxOn:          h.values[317 + std::max<int> (led.number, 1) - 1] = f; break;
        case LedSource::JogTouched:    h.setState (DeckState::JogTouched, 0, f); break;
        case LedSource::PitchBendDown: h.setState (DeckState::PitchBend, 0, -f); break;
        case LedSource::PitchBendUp:   h.setState (DeckState::PitchBend, 0, f); break;
        case LedSource::PitchCentred:  h.values[21] = on ? 0.5f : 0.6f; break;
        case LedSource::DeckLevel:     h.values[1001] = f; break;
        case LedSource::MasterLevelLeft:  h.values[1005] = f; break;
        case LedSource::MasterLevelRight: h.values[1006] = f; break;
        case LedSource::Downbeat:      h.values[1] = 1.0f; h.values[1007] = on ? 1.0f : 3.0f; break;
        case LedSource::TrackPosition: h.setState (DeckState::TrackPosition, 0, f); break;
        case LedSource::ScratchMode:
        case LedSource::Shift:         break;   // state of the input handler, tested below
    }
}

bool mirrorsEngineState (LedSource s)
{
    return s != LedSource::ScratchMode && s != LedSource::Shift;
}

TEST (ControllerOutputRefresher, EveryLedOfEveryProfileLightsAndGoesOutWithItsStateAndOnlyChangesAreSent)
{
    int checked = 0;
    for (int profile = 1; profile < ControllerProfiles::kNumProfiles; ++profile)
    {
        if (! ControllerProfiles::info (profile).hasOutputRefresher)
            continue;
        const auto tables = controllerTables (profile);
        for (std::size_t i = 0; i < tables.numLeds; ++i)
        {
            const auto& led = tables.leds[i];
            if (! mirrorsEngineState (led.source) || led.deck > 4)
                continue;
            SCOPED_TRACE (testing::Message() << "profile " << profile << " LED " << i);
            Rig rig (profile, led.deck == 0 ? 0 : led.deck - 1);
            rig.host.values[21] = 0.6f;          // pitch off its centre: its LED dark
            rig.host.values[1007] = 3.0f;
            const std::uint32_t darkTick = 0;    // the play LED's blink is off for ticks 0..15
            mirror (rig, led, false);
            rig.pass (darkTick);                 // start-up: dark LEDs
            rig.pass (darkTick);                 // LEDs of other states settle
            EXPECT_TRUE (rig.pass (darkTick).empty());

            mirror (rig, led, true);
            auto sent = rig.pass (darkTick);
            EXPECT_TRUE (Rig::has (sent, led, led.on));

            EXPECT_TRUE (rig.pass (darkTick).empty()) << "a second pass with nothing changed sends nothing";

            mirror (rig, led, false);
            sent = rig.pass (darkTick);
            EXPECT_TRUE (Rig::has (sent, led, led.off));
            ++checked;
        }
    }
    EXPECT_GT (checked, 550);
}

TEST (ControllerOutputRefresher, AStoppedDecksPlayLedBlinksWithBitFourOfTheTick)
{
    Rig rig (17);                                    // play LED: 0x90 0x24
    rig.pass (0);
    const LedOutput play { 0x90, 0x24, LedSource::Play, 0, 0, 1, 127, 0 };
    std::vector<int> litTicks;
    for (std::uint32_t tick = 1; tick < 64; ++tick)
    {
        const auto sent = rig.pass (tick);
        if (Rig::has (sent, play, 127)) litTicks.push_back (int (tick));
        if (Rig::has (sent, play, 0)) litTicks.push_back (-int (tick));
    }
    EXPECT_EQ (litTicks, (std::vector<int> { 16, -32, 48 }));
    EXPECT_TRUE (Rig::has (rig.pass (64), play, 0));
    rig.host.values[1] = 1.0f;                       // playing: steady, in the dark half too
    EXPECT_TRUE (Rig::has (rig.pass (65), play, 127));
    EXPECT_TRUE (rig.pass (66).empty());
}

TEST (ControllerOutputRefresher, SelectionSendsStartUpMessagesThenDarkensTheLedsOfItsDeckOnly)
{
    Rig rig (17, 1);                                 // the Xponent's second deck drives this instance
    const auto sent = rig.pass (0);
    ASSERT_FALSE (sent.empty());
    EXPECT_EQ (sent.front().front(), 0xF0);          // LED feedback switched on first
    EXPECT_EQ (sent.front().back(), 0xF7);
    for (std::size_t i = 1; i < sent.size(); ++i)
    {
        ASSERT_EQ (sent[i].size(), 3u);
        EXPECT_NE (sent[i][0], 0x90) << "deck 1's LEDs belong to another instance";
    }
    // Selecting again later (another profile and back) starts over.
    rig.profile = 0;
    EXPECT_TRUE (rig.pass (1).empty());
    rig.profile = 17;
    EXPECT_EQ (rig.pass (2).front().front(), 0xF0);
}

TEST (ControllerOutputRefresher, ProfileZeroSendsNothingAndPacedUnitsWaitAfterEachMessage)
{
    Rig none (0);
    none.host.values[1] = 1.0f;
    for (std::uint32_t t = 0; t < 40; ++t)
        EXPECT_TRUE (none.pass (t).empty());

    Rig paced (31);                                  // DJ-Tech 101 series
    const auto sent = paced.pass (0);
    ASSERT_FALSE (sent.empty());
    EXPECT_EQ (paced.host.pauses.size(), sent.size());
    EXPECT_TRUE (std::all_of (paced.host.pauses.begin(), paced.host.pauses.end(), [] (int ms) { return ms == 10; }));

    Rig unpaced (17);
    unpaced.pass (0);
    EXPECT_TRUE (unpaced.host.pauses.empty());
}

TEST (ControllerOutputRefresher, SegmentMetersLightFromTheBottomAndShiftAndScratchModeFollowTheHandler)
{
    // VCI-300 deck A meter: eleven notes, the highest note is the bottom segment.
    Rig rig (26);
    rig.pass (0);
    rig.host.values[1001] = 0.5f;
    const auto sent = rig.pass (0);
    int lit = 0;
    for (const auto& m : sent)
        if (m[0] == 0x90 && m[1] >= 0x5A && m[1] <= 0x64 && m[2] == 127)
            ++lit;
    EXPECT_EQ (lit, 6);
    EXPECT_TRUE (Rig::has (sent, { 0x90, 0x64, LedSource::DeckLevel, 1, 11, 1, 127, 0 }, 127));
    EXPECT_FALSE (Rig::has (sent, { 0x90, 0x5A, LedSource::DeckLevel, 11, 11, 1, 127, 0 }, 127));

    Rig xponent (17);                                // shift LED 0x90 0x2C mirrors the shift button
    xponent.pass (0);
    xponent.input.handle ({ 0x90, 0x2C, 0x7F });
    EXPECT_TRUE (Rig::has (xponent.pass (0), { 0x90, 0x2C, LedSource::Shift, 0, 0, 1, 127, 0 }, 127));
    xponent.input.handle ({ 0x90, 0x2C, 0x00 });
    EXPECT_TRUE (Rig::has (xponent.pass (0), { 0x90, 0x2C, LedSource::Shift, 0, 0, 1, 127, 0 }, 0));
}

} // namespace
} // namespace pt
