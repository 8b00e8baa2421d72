// The built-in controller profiles' input side: every listed control of every profile
// with protocol facts reaches its command with the right value, jog wheels of every
// encoding scratch the same distance for the same turn, and the controller deck assigned
// to this instance decides which of a device's decks drives it.

#include "FakeControllerHost.h"

#include "midi/ControllerInputHandler.h"
#include "midi/ControllerProfiles.h"

#include <gtest/gtest.h>

#include <cmath>
#include <optional>
#include <utility>
#include <vector>

namespace pt
{
namespace
{

using DeckState = ControllerHost::DeckState;

struct Rig
{
    FakeControllerHost host;
    RelaxedAtomic<std::int8_t> profile { 0 };
    RelaxedAtomic<std::uint8_t> deck { 0 };
    ControllerInputHandler handler { host, profile, deck };

    Rig (int p, int d = 0) { profile = std::int8_t (p); deck = std::uint8_t (d); }

    bool send (int status, int data, int value)
    {
        return handler.handle ({ std::uint8_t (status), std::uint8_t (data), std::uint8_t (value) });
    }

    float jogTotal() const
    {
        float sum = 0.0f;
        for (const auto& c : host.calls)
            if (c.index == 201)
                sum += c.value;
        return sum;
    }
};

// What the test expects each action to drive on deck A: written out independently of the
// handler, from the command table's numbering.
std::optional<int> expectedCommand (ControlAction a, int number)
{
    using A = ControlAction;
    const int n = std::max (number, 1);
    switch (a)
    {
        case A::Play: case A::Stop: return 1;
        case A::SetMaster:          return 9;
        case A::Sync:               return 13;
        case A::Pitch:              return 21;
        case A::PitchReset:         return 25;
        case A::PitchBendDown:      return 29;
        case A::PitchBendUp:        return 33;
        case A::KeyTuning:          return 37;
        case A::KeyLock:            return 41;
        case A::Cue:                return 45;
        case A::HotCue:             return 49 + 4 * (n - 1);
        case A::DeleteHotCue:       return 81 + 4 * (n - 1);
        case A::Loop:               return 113;
        case A::LoopMoveBackward:   return 121;
        case A::LoopMoveForward:    return 125;
        case A::LoopHalf:           return 129;
        case A::LoopDouble:         return 133;
        case A::LoopSize:           return 137;
        case A::LoopIn:             return 141;
        case A::LoopOut:            return 145;
        case A::Reloop:             return 149;
        case A::Downbeat:           return 165;
        case A::CueStutter:         return 189;
        case A::CuePlay:            return 461;
        case A::Rewind:             return 193;
        case A::KeyReset:           return 197;
        case A::Jog:                return 201;
        case A::JogTouch:           return 205;
        case A::Gain:               return 213;
        case A::GainReset:          return 217;
        case A::EqHigh:             return 221;
        case A::KillHigh:           return 229;
        case A::EqMid:              return 233;
        case A::KillMid:            return 241;
        case A::EqLow:              return 245;
        case A::KillLow:            return 253;
        case A::Filter:             return 257;
        case A::Volume:             return 261;
        case A::Pfl:                return 265;
        case A::Crossfader:         return 277;
        case A::CrossfaderCurve:    return 278;
        case A::MonitorVolume:      return 281;
        case A::MonitorMix:         return 282;
        case A::MonitorPhoneSplit:  return 283;
        case A::Balance:            return 285;
        case A::MasterVolume:       return 297;
        case A::FxMix:              return 298;
        case A::FxParam:            return 314 + (n - 1);
        case A::FxOn:               return 317 + (n - 1);
        case A::FxSelect:           return 320 + (n - 1);
        case A::SamplerPad:         return 361 + (n - 1);
        case A::BrowseUp:           return 409;
        case A::BrowseDown:         return 410;
        case A::BrowseSelect:       return 413;
        case A::Load:               return 414;
        case A::Preview:            return 418;
        case A::DirectoryUp:        return 420;
        case A::DirectoryDown:      return 421;
        case A::DirectoryEnter:     return 423;
        case A::DirectoryExit:      return 424;
        case A::Snap:               return 436;
        case A::BeatLoop:           return 137;   // the size first: the fake deck rests at step 0
        case A::ScratchMode: case A::Shift: case A::KnobPage: case A::PadPage: case A::BrowseMode: case A::Knob:
            return std::nullopt;   // state of the handler itself
    }
    return std::nullopt;
}

/** Plays `row` once at its "full" position (pressed, top of the fader, one tick forward). */
void play (Rig& rig, const ControlInput& row)
{
    const int s = row.status, d = row.data;
    switch (row.encoding)
    {
        case ControlEncoding::Button:            rig.send (s, d, 0x7F); rig.send (s, d, 0); break;
        case ControlEncoding::Absolute7:
        case ControlEncoding::Absolute7Reversed: rig.send (s, d, 0x7F); break;
        case ControlEncoding::PitchBend:
        case ControlEncoding::PitchBendReversed: rig.send (s, 0x7F, 0x7F); break;
        case ControlEncoding::TwosComplement:    rig.send (s, d, 0x01); break;
        case ControlEncoding::Offset40:
        case ControlEncoding::Offset40NoZero:    rig.send (s, d, 0x41); break;
        case ControlEncoding::DetentHighForward: rig.send (s, d, 0x7F); break;
        case ControlEncoding::NoteTickForward:
        case ControlEncoding::NoteTickBackward:  rig.send (s, d, 0x7F); break;
        case ControlEncoding::PairMsb:           break;
        case ControlEncoding::PairAbsolute:
        case ControlEncoding::PairReversed:
        case ControlEncoding::PairNineBitReversed:
            rig.send (s, row.partner, 0x7F);
            rig.send (s, d, 0x7F);
            break;
        case ControlEncoding::PairCyclic:
            rig.send (s, row.partner, 0x00);
            rig.send (s, d, 0x10);
            rig.send (s, row.partner, 0x00);
            rig.send (s, d, 0x20);
            break;
        case ControlEncoding::PlatterPosition8:
            rig.send (s, d, 0x10);
            rig.send (s, d, 0x20);
            break;
    }
}

/** Whether an earlier row answers the same message for this deck (the first row wins). */
bool shadowed (const ControllerTables& t, std::size_t i, int deck)
{
    for (std::size_t j = 0; j < i; ++j)
        if (t.inputs[j].status == t.inputs[i].status && t.inputs[j].data == t.inputs[i].data
            && (t.inputs[j].deck == 0 || t.inputs[j].deck == deck))
            return true;
    return false;
}

TEST (ControllerInputHandler, EveryListedControlOfEveryProfileDrivesItsCommand)
{
    int checked = 0;
    for (int profile = 1; profile < ControllerProfiles::kNumProfiles; ++profile)
    {
        const auto tables = controllerTables (profile);
        for (std::size_t i = 0; i < tables.numInputs; ++i)
        {
            const auto& row = tables.inputs[i];
            const int deck = row.deck == 0 ? 1 : row.deck;
            if (row.encoding == ControlEncoding::PairMsb || shadowed (tables, i, deck) || deck > 4)
                continue;
            const auto expected = expectedCommand (row.action, row.number);
            if (! expected)
                continue;
            const bool levelOnAButton = row.encoding == ControlEncoding::Button
                && (row.action == ControlAction::FxSelect || row.action == ControlAction::FxParam
                    || row.action == ControlAction::FxMix || row.action == ControlAction::Filter);
            if (levelOnAButton)
                continue;   // a level has nothing to press

            Rig rig (profile, deck - 1);
            if (row.action == ControlAction::Stop)
                rig.host.values[1] = 1.0f;   // stop pauses a playing deck only
            play (rig, row);
            SCOPED_TRACE (testing::Message() << "profile " << profile << " row " << i << " status " << int (row.status)
                                             << " data " << int (row.data));
            int target = *expected;
            if (row.action == ControlAction::HotCue && row.shiftLayer)
                target = 81 + 4 * (std::max<int> (row.number, 1) - 1);   // the device's shift deletes
            ASSERT_FALSE (rig.host.calls.empty());
            const auto& first = rig.host.calls.front();
            EXPECT_EQ (first.index, target);

            // Values: a button presses with 1, a full fader sets its end, pitch faders meet
            // the command's orientation (its top is the slowest).
            const auto e = row.encoding;
            const bool plainLevel = e == ControlEncoding::Absolute7 || e == ControlEncoding::PitchBend
                                 || e == ControlEncoding::PairAbsolute;
            const bool reversedLevel = e == ControlEncoding::Absolute7Reversed || e == ControlEncoding::PitchBendReversed
                                    || e == ControlEncoding::PairReversed || e == ControlEncoding::PairNineBitReversed;
            const bool isPitch = row.action == ControlAction::Pitch;
            const bool isLevel = target < 409 && first.index != 1;   // browser steppers and buttons aside
            if (e == ControlEncoding::Button)
            {
                EXPECT_GT (first.value, 0.0f);
            }
            else if (plainLevel && isLevel)
            {
                EXPECT_NEAR (first.value, isPitch ? 0.0f : 1.0f, 1e-3);   // pitch: its fastest end
            }
            else if (reversedLevel && isLevel)
            {
                EXPECT_NEAR (first.value, isPitch ? 1.0f : 0.0f, 1e-3);   // pitch: its slowest end
            }
            else if (row.action == ControlAction::Jog)
            {
                // one tick: forward, or back from the backward note of a note-per-tick wheel
                if (e == ControlEncoding::NoteTickBackward)
                    EXPECT_LT (first.value, 0.0f);
                else
                    EXPECT_GT (first.value, 0.0f);
            }
            ++checked;
        }
    }
    EXPECT_GT (checked, 1200);
}

TEST (ControllerInputHandler, OnlyTheAssignedDeckOfTheDeviceDrivesThisInstance)
{
    // Xponent: deck 1 on channel 1, deck 2 on channel 2, the mixer on channel 3.
    Rig first (17, 0), second (17, 1);
    for (auto* rig : { &first, &second })
    {
        rig->send (0x90, 0x24, 0x7F);   // play, device deck 1
        rig->send (0x91, 0x24, 0x7F);   // play, device deck 2
        rig->send (0xB2, 0x07, 0x40);   // crossfader: shared
    }
    ASSERT_EQ (first.host.calls.size(), 2u);
    ASSERT_EQ (second.host.calls.size(), 2u);
    EXPECT_EQ (first.host.calls[0].index, 1);     // each drives its own deck A
    EXPECT_EQ (second.host.calls[0].index, 1);
    EXPECT_EQ (first.host.calls[1].index, 277);
    EXPECT_EQ (second.host.calls[1].index, 277);
}

TEST (ControllerInputHandler, ProfileZeroAndProfilesWithoutFactsHandleNothing)
{
    for (int profile : { 0, 2, 8, 13, 19, 49 })
    {
        Rig rig (profile);
        EXPECT_FALSE (rig.send (0x90, 0x24, 0x7F));
        EXPECT_FALSE (rig.send (0xB0, 0x07, 0x40));
        EXPECT_TRUE (rig.host.calls.empty()) << profile;
    }
}

TEST (ControllerInputHandler, ASelectionTakesEffectAtTheNextMessage)
{
    Rig rig (0);
    EXPECT_FALSE (rig.send (0x90, 0x24, 0x7F));
    rig.profile = 17;
    EXPECT_TRUE (rig.send (0x90, 0x24, 0x7F));
    rig.profile = 0;
    EXPECT_FALSE (rig.send (0x90, 0x24, 0x7F));
    EXPECT_EQ (rig.host.calls.size(), 1u);
}

TEST (ControllerInputHandler, JogWheelsOfEveryEncodingScratchTheSameDistanceForTheSameTurn)
{
    // A quarter turn of the platter on each family of wheel.
    const float quarter = float (ControllerInputHandler::kReferenceTicksPerTurn) / 4.0f;

    Rig offset (17);                  // offset 0x40, CC 0x16
    for (int i = 0; i < 8; ++i) offset.send (0xB0, 0x16, 0x44);

    Rig twos (18);                    // two's complement
    const auto rmx = controllerTables (18);
    const ControlInput* rmxJog = nullptr;
    for (std::size_t i = 0; i < rmx.numInputs; ++i)
        if (rmx.inputs[i].action == ControlAction::Jog && rmx.inputs[i].deck == 1) rmxJog = &rmx.inputs[i];
    ASSERT_NE (rmxJog, nullptr);
    ASSERT_EQ (rmxJog->encoding, ControlEncoding::TwosComplement);
    for (int i = 0; i < 8; ++i) twos.send (rmxJog->status, rmxJog->data, 0x04);

    Rig perNote (11);                 // one note per tick, forward note 0x60
    for (int i = 0; i < 32; ++i) { perNote.send (0x90, 0x60, 0x7F); perNote.send (0x90, 0x60, 0x00); }

    Rig cyclic (26);                  // 1600 steps a turn: 400 steps, crossing the wrap point
    int position = 16384 - 200;
    cyclic.send (0xB0, 0x1C, (position >> 7) & 0x7F);
    cyclic.send (0xB0, 0x3C, position & 0x7F);
    for (int i = 0; i < 8; ++i)
    {
        position = (position + 50) & 0x3FFF;
        cyclic.send (0xB0, 0x1C, (position >> 7) & 0x7F);
        cyclic.send (0xB0, 0x3C, position & 0x7F);
    }

    EXPECT_FLOAT_EQ (offset.jogTotal(), quarter);
    EXPECT_FLOAT_EQ (twos.jogTotal(), quarter);
    EXPECT_FLOAT_EQ (perNote.jogTotal(), quarter);
    EXPECT_FLOAT_EQ (cyclic.jogTotal(), quarter);

    // Backwards is the mirror image.
    Rig back (17);
    for (int i = 0; i < 8; ++i) back.send (0xB0, 0x16, 0x3C);
    EXPECT_FLOAT_EQ (back.jogTotal(), -quarter);
    Rig backNotes (11);
    for (int i = 0; i < 32; ++i) backNotes.send (0x90, 0x61, 0x7F);
    EXPECT_FLOAT_EQ (backNotes.jogTotal(), -quarter);
}

TEST (ControllerInputHandler, RelativeEncodingsDecodeTheirTickCounts)
{
    struct Case { ControlEncoding encoding; int value; int ticks; };
    const Case cases[] {
        { ControlEncoding::TwosComplement, 0x01, 1 },   { ControlEncoding::TwosComplement, 0x3F, 63 },
        { ControlEncoding::TwosComplement, 0x7F, -1 },  { ControlEncoding::TwosComplement, 0x41, -63 },
        { ControlEncoding::Offset40, 0x41, 1 },          { ControlEncoding::Offset40, 0x3F, -1 },
        { ControlEncoding::Offset40, 0x40, 0 },
        { ControlEncoding::Offset40NoZero, 0x41, 1 },    { ControlEncoding::Offset40NoZero, 0x40, -1 },
        { ControlEncoding::Offset40NoZero, 0x3E, -3 },
        { ControlEncoding::DetentHighForward, 0x7F, 1 }, { ControlEncoding::DetentHighForward, 0x41, 1 },
        { ControlEncoding::DetentHighForward, 0x01, -1 },{ ControlEncoding::DetentHighForward, 0x3F, -1 },
    };
    for (const auto& c : cases)
    {
        // Through the jog of the first profile whose wheel uses the encoding.
        bool found = false;
        for (int p = 1; p < ControllerProfiles::kNumProfiles && ! found; ++p)
        {
            const auto t = controllerTables (p);
            for (std::size_t i = 0; i < t.numInputs && ! found; ++i)
            {
                const auto& row = t.inputs[i];
                if (row.encoding != c.encoding || row.action != ControlAction::Jog || row.deck != 1)
                    continue;
                Rig rig (p);
                rig.send (row.status, row.data, c.value);
                EXPECT_FLOAT_EQ (rig.jogTotal(), ControllerInputHandler::jogValue (p, c.ticks))
                    << "profile " << p << " value " << c.value;
                found = true;
            }
        }
        EXPECT_TRUE (found) << "no profile has a jog of encoding " << int (c.encoding);
    }
}

TEST (ControllerInputHandler, AbsolutePlatterCrossingItsWrapPointMovesForward)
{
    // VMS4: LSB CC 0x30 completes the MSB of CC 0x31; the whole 14-bit range is a turn.
    Rig rig (40);
    const auto at = [&rig] (int position)
    {
        rig.send (0xB0, 0x31, (position >> 7) & 0x7F);
        rig.send (0xB0, 0x30, position & 0x7F);
    };
    at (0x3FF0);
    EXPECT_EQ (rig.jogTotal(), 0.0f);   // the first position only tells where the platter is
    at (0x0010);
    EXPECT_FLOAT_EQ (rig.jogTotal(), ControllerInputHandler::jogValue (40, 0x20));
    EXPECT_GT (rig.jogTotal(), 0.0f);
    at (0x3FF0);                          // and back the short way
    EXPECT_FLOAT_EQ (rig.jogTotal(), 0.0f);
}

TEST (ControllerInputHandler, FourteenBitPitchTakesItsValueWhenTheLsbArrives)
{
    // VCI-100 MKII pitch: MSB CC 0x1B, LSB CC 0x2B, reversed around 0x2000.
    Rig rig (43);
    rig.send (0xB0, 0x1B, 0x40);
    EXPECT_TRUE (rig.host.calls.empty());
    rig.send (0xB0, 0x2B, 0x00);
    ASSERT_EQ (rig.host.calls.size(), 1u);
    EXPECT_EQ (rig.host.calls[0].index, 21);
    EXPECT_NEAR (rig.host.calls[0].value, 0x2000 / 16383.0f, 1e-4);   // the centre
    // Xponent pitch bend: first data byte LSB, value MSB; its top end is the fastest.
    Rig bend (17);
    bend.send (0xE0, 0x00, 0x40);
    ASSERT_EQ (bend.host.calls.size(), 1u);
    EXPECT_NEAR (bend.host.calls[0].value, 1.0f - 0x2000 / 16383.0f, 1e-4);
}

TEST (ControllerInputHandler, TransportIsRefusedWithTheNoticeWhileAutomixRuns)
{
    Rig rig (17);
    rig.host.automix = true;
    rig.send (0x90, 0x24, 0x7F);   // play
    rig.send (0x90, 0x24, 0x00);
    rig.send (0x90, 0x23, 0x7F);   // cue
    EXPECT_EQ (rig.host.lockedNotices, 2);
    EXPECT_TRUE (rig.host.calls.empty());
    rig.send (0x90, 0x08, 0x7F);   // a kill is no transport
    ASSERT_EQ (rig.host.calls.size(), 1u);
    EXPECT_EQ (rig.host.calls[0].index, 253);
}

TEST (ControllerInputHandler, ShiftTurnsHotCuesIntoDeletionAndScratchModeHoldsWheelsWithoutTouch)
{
    Rig rig (17);
    rig.send (0x90, 0x2C, 0x7F);   // shift held
    EXPECT_TRUE (rig.handler.shiftHeld());
    rig.send (0x90, 0x17, 0x7F);   // hot cue 1
    rig.send (0x90, 0x2C, 0x00);
    rig.send (0x90, 0x17, 0x7F);
    ASSERT_EQ (rig.host.calls.size(), 2u);
    EXPECT_EQ (rig.host.calls[0].index, 81);
    EXPECT_EQ (rig.host.calls[1].index, 49);

    // BCD-2000: no touch sensor; its scratch button puts the wheel into scratch mode.
    Rig bcd (4);
    const auto t = controllerTables (4);
    const ControlInput* scratch = nullptr;
    const ControlInput* jog = nullptr;
    for (std::size_t i = 0; i < t.numInputs; ++i)
    {
        if (t.inputs[i].deck != 1) continue;
        if (t.inputs[i].action == ControlAction::ScratchMode) scratch = &t.inputs[i];
        if (t.inputs[i].action == ControlAction::Jog) jog = &t.inputs[i];
    }
    ASSERT_TRUE (scratch != nullptr && jog != nullptr);
    bcd.send (jog->status, jog->data, 0x41);
    EXPECT_EQ (bcd.host.timedTouches, 0);
    bcd.send (scratch->status, scratch->data, 0x7F);
    bcd.send (scratch->status, scratch->data, 0x00);
    EXPECT_TRUE (bcd.handler.scratchMode());
    bcd.send (jog->status, jog->data, 0x41);
    EXPECT_EQ (bcd.host.timedTouches, 1);
}

TEST (ControllerInputHandler, EncodersStepLevelsAndSteppers)
{
    // Hercules Control MP3: pitch is an endless encoder; one step forward is faster.
    Rig rig (16);
    const auto t = controllerTables (16);
    for (std::size_t i = 0; i < t.numInputs; ++i)
        if (t.inputs[i].action == ControlAction::Pitch && t.inputs[i].deck == 1)
        {
            rig.send (t.inputs[i].status, t.inputs[i].data, 0x01);
            break;
        }
    ASSERT_EQ (rig.host.calls.size(), 1u);
    EXPECT_EQ (rig.host.calls[0].index, 21);
    EXPECT_NEAR (rig.host.calls[0].value, 0.5f - ControllerInputHandler::kPitchStep, 1e-6);

    // CMD Micro browse encoder (offset 0x40): three ticks back are three Playlist Up steps.
    Rig browse (45);
    browse.send (0xB0, 0x32, 0x3D);
    ASSERT_EQ (browse.host.calls.size(), 3u);
    for (const auto& c : browse.host.calls)
    {
        EXPECT_EQ (c.index, 413);
        EXPECT_LT (c.value, 64.0f);
    }
}

/** The first row of any profile whose action and number match, on the device's deck 1. */
std::pair<int, const ControlInput*> findRow (ControlAction action, int number)
{
    for (int p = 1; p < ControllerProfiles::kNumProfiles; ++p)
    {
        const auto t = controllerTables (p);
        for (std::size_t i = 0; i < t.numInputs; ++i)
            if (t.inputs[i].action == action && t.inputs[i].number == number && t.inputs[i].deck == 1
                && ! shadowed (t, i, 1))
                return { p, &t.inputs[i] };
    }
    return { 0, nullptr };
}

TEST (ControllerInputHandler, BeatLoopButtonsSetTheLoopSizeBeforeTheyStartTheLoop)
{
    // N beats is loop size step log2 (32 N); Loop Size moves one step per call.
    const std::pair<int, int> sizes[] { { 1, 5 }, { 2, 6 }, { 3, 7 }, { 4, 7 }, { 8, 8 }, { 16, 9 }, { 32, 10 }, { 64, 10 } };
    for (const auto& [beats, step] : sizes)
        EXPECT_EQ (ControllerInputHandler::loopSizeStep (beats), step) << beats;

    // The MIDI units' beat-loop buttons (1 and 2 beats are on an HID unit only).
    struct Case { int beats; int startStep; int wantedStep; };
    const Case cases[] {
        { 4, 7, 7 }, { 8, 7, 8 }, { 16, 7, 9 }, { 32, 7, 10 }, { 4, 0, 7 }, { 8, 10, 8 }, { 16, 3, 9 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (testing::Message() << c.beats << " beats from step " << c.startStep);
        const auto [profile, row] = findRow (ControlAction::BeatLoop, c.beats);
        ASSERT_NE (row, nullptr) << "no profile has a loop of " << c.beats << " beats";
        Rig rig (profile);
        rig.host.values[137] = float (c.startStep);
        rig.send (row->status, row->data, 0x7F);
        rig.send (row->status, row->data, 0x00);

        const auto& calls = rig.host.calls;
        ASSERT_FALSE (calls.empty());
        int step = c.startStep;
        for (std::size_t i = 0; i + 1 < calls.size(); ++i)
        {
            ASSERT_EQ (calls[i].index, 137) << "only size steps come before the loop";
            step += calls[i].value >= 64.0f ? 1 : -1;
        }
        EXPECT_EQ (step, c.wantedStep);
        EXPECT_EQ (calls.back().index, 113);
        EXPECT_EQ (calls.back().value, 1.0f);
    }
}

TEST (ControllerInputHandler, ABeatLoopButtonResizesARunningLoopAndEndsOneOfItsOwnSize)
{
    const auto [profile, row] = findRow (ControlAction::BeatLoop, 8);
    ASSERT_NE (row, nullptr);

    Rig other (profile);   // a 4-beat loop runs: it becomes 8 beats long and keeps running
    other.host.values[137] = 7.0f;
    other.host.setState (DeckState::LoopActive, 0, 1.0f);
    other.send (row->status, row->data, 0x7F);
    ASSERT_EQ (other.host.calls.size(), 1u);
    EXPECT_EQ (other.host.calls[0].index, 137);
    EXPECT_EQ (other.host.calls[0].value, 64.0f);

    Rig same (profile);    // an 8-beat loop runs: the button ends it
    same.host.values[137] = 8.0f;
    same.host.setState (DeckState::LoopActive, 0, 1.0f);
    same.send (row->status, row->data, 0x7F);
    ASSERT_EQ (same.host.calls.size(), 1u);
    EXPECT_EQ (same.host.calls[0].index, 113);
}

TEST (ControllerInputHandler, PagesGiveTheSameKnobsAndPadsOtherRoles)
{
    // SCS-1D: pads notes 0x20..0x23, knobs CC 0x7F..0x7C (offset 0x40), bank buttons
    // 0x35 (hot cues) and 0x36 (loops), knobs button 0x04, browse 0x1C, control 0x1B.
    Rig rig (15);
    const auto press = [&rig] (int data) { rig.send (0x90, data, 0x7F); rig.send (0x90, data, 0x00); };
    const auto indices = [&rig]
    {
        std::vector<int> out;
        for (const auto& c : rig.host.calls) out.push_back (c.index);
        rig.host.calls.clear();
        return out;
    };

    for (int pad = 0x20; pad <= 0x23; ++pad) press (pad);
    EXPECT_EQ (indices(), (std::vector<int> { 49, 53, 57, 61 }));           // hot cues 1..4
    press (0x36);
    for (int pad = 0x20; pad <= 0x23; ++pad) press (pad);
    EXPECT_EQ (indices(), (std::vector<int> { 113, 117, 129, 133 }));       // loop, leap, half, double
    press (0x35);
    press (0x20);
    EXPECT_EQ (indices(), (std::vector<int> { 49 }));

    rig.send (0xB0, 0x7E, 0x42);                                            // the levels page drives nothing
    EXPECT_TRUE (indices().empty());
    press (0x04);                                                           // the effect page
    rig.send (0xB0, 0x7F, 0x41);                                            // knob 1: effect 2
    rig.host.values[315] = 0.5f;
    rig.send (0xB0, 0x7E, 0x42);                                            // knob 2: effect 2's parameter
    rig.send (0xB0, 0x7D, 0x3F);                                            // knob 3: the mix, down
    ASSERT_EQ (rig.host.calls.size(), 2u);
    EXPECT_EQ (rig.host.calls[0].index, 315);
    EXPECT_FLOAT_EQ (rig.host.calls[0].value, 0.5f + 2.0f * ControllerInputHandler::kLevelStep);
    EXPECT_EQ (rig.host.calls[1].index, 298);
    EXPECT_EQ (rig.handler.displayState().effectSlot, 2);
    rig.host.calls.clear();

    press (0x1C);                                                           // browse: the platter scrolls
    rig.send (0xF9, 0x00, 0x10);
    rig.send (0xF9, 0x00, 0x12);
    rig.send (0xF9, 0x00, 0x11);
    ASSERT_EQ (rig.host.calls.size(), 2u);
    EXPECT_EQ (rig.host.calls[0].value, 64.0f);                             // forward: the next entry
    EXPECT_EQ (rig.host.calls[1].value, 0.0f);                              // back: the previous one
    EXPECT_EQ (indices(), (std::vector<int> { 413, 413 }));
    press (0x1B);                                                           // control: it plays again
    rig.send (0xF9, 0x00, 0x12);
    EXPECT_EQ (indices(), (std::vector<int> { 201 }));
}

TEST (ControllerInputHandler, PlatterPositionMessagesMoveTheShortWayRoundTheirEightBits)
{
    // SCS-1D platter: movement = (position - previous + 384) mod 256 - 128 ticks.
    struct Case { int from, to, ticks; };
    const Case cases[] { { 10, 30, 20 }, { 30, 10, -20 }, { 250, 4, 10 }, { 4, 250, -10 }, { 0, 127, 127 }, { 0, 128, -128 } };
    for (const auto& c : cases)
    {
        Rig rig (15);
        rig.send (0xF9, 0x00, c.from);
        EXPECT_EQ (rig.jogTotal(), 0.0f) << "the first position only says where the platter is";
        rig.send (0xF9, 0x00, c.to);
        EXPECT_FLOAT_EQ (rig.jogTotal(), ControllerInputHandler::jogValue (15, c.ticks)) << c.from << " -> " << c.to;
    }
    // A whole turn of the platter scratches as far as a whole turn of any other wheel.
    EXPECT_FLOAT_EQ (ControllerInputHandler::jogValue (15, 256), float (ControllerInputHandler::kReferenceTicksPerTurn));

    // Through the system path too; no other profile sees the message.
    Rig scs (15);
    EXPECT_TRUE (scs.handler.handleSystemMessage ({ 0xF9, 0x00, 0x10 }));
    EXPECT_TRUE (scs.handler.handleSystemMessage ({ 0xF9, 0x00, 0x14 }));
    EXPECT_FLOAT_EQ (scs.jogTotal(), ControllerInputHandler::jogValue (15, 4));
    for (int p = 0; p < ControllerProfiles::kNumProfiles; ++p)
    {
        if (p == 15)
            continue;
        Rig other (p);
        EXPECT_FALSE (other.handler.handleSystemMessage ({ 0xF9, 0x00, 0x10 })) << p;
        EXPECT_FALSE (other.handler.handleSystemMessage ({ 0xF2, 0x01, 0x02 })) << p;
        EXPECT_TRUE (other.host.calls.empty());
    }
}

TEST (ControllerInputHandler, TheMixOneHundredAndOneVariantIsFoundByItsPortNameAndDrivesItsOwnNumbers)
{
    struct Name { int profile; const char* port; int variant; };
    const Name names[] {
        { 31, "Mix-101 MIDI 1", 1 }, { 31, "DJ-TECH MIX-101", 1 }, { 31, "DJ-Tech CDJ-101", 0 }, { 31, "DJM-101", 0 },
        { 31, "Mix-10", 0 }, { 17, "Mix-101", 0 }, { 31, "", 0 },
    };
    for (const auto& n : names)
        EXPECT_EQ (ControllerProfiles::variantForPort (n.profile, n.port), n.variant) << n.profile << " " << n.port;

    RelaxedAtomic<std::uint8_t> variant { 1 };
    FakeControllerHost host;
    RelaxedAtomic<std::int8_t> profile { 31 };
    RelaxedAtomic<std::uint8_t> deck { 1 };
    ControllerInputHandler handler (host, profile, deck, &variant);

    struct Case { int status, data, value, command; };
    const Case cases[] {
        { 0x90, 0x07, 0x7F, 1 },      // deck B play
        { 0x90, 0x04, 0x7F, 45 },     // deck B cue
        { 0xB0, 0x22, 0x7F, 261 },    // deck B volume
        { 0xB0, 0x23, 0x40, 277 },    // crossfader
    };
    for (const auto& c : cases)
    {
        host.calls.clear();
        EXPECT_TRUE (handler.handle ({ std::uint8_t (c.status), std::uint8_t (c.data), std::uint8_t (c.value) }));
        ASSERT_EQ (host.calls.size(), 1u) << c.data;
        EXPECT_EQ (host.calls[0].index, c.command);
    }
    host.calls.clear();
    EXPECT_FALSE (handler.handle ({ 0x90, 0x09, 0x7F })) << "deck A's play belongs to the other instance";
    EXPECT_FALSE (handler.handle ({ 0x91, 0x2A, 0x7F })) << "the modules' numbers are not the Mix-101's";

    variant = 0;                  // the modules again, at the next message
    EXPECT_TRUE (handler.handle ({ 0x91, 0x2A, 0x7F }));
}

} // namespace
} // namespace pt
