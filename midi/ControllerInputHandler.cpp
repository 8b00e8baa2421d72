/*
 * Turns MIDI messages into command-set calls for the built-in controller profiles. handle re-reads
 * the selected profile, deck and variant, reloading the table and clearing decoder memory on a
 * change. It then takes the first row that matches the message and whose deck is zero or this
 * instance's. apply decodes the row's encoding into a level, a tick count or a press;
 * applyAbsolute, applyRelative and applyButton look the action up in kTargets for its command and
 * drive. The 14-bit halves, platter positions and page flags persist across messages, so an MSB
 * must precede its LSB.
 */
#include "midi/ControllerInputHandler.h"

#include "midi/ControllerProfiles.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <iterator>

namespace pt
{

namespace
{
    /** How an action drives the command set. */
    enum class Drive : std::uint8_t
    {
        Button,       // acts on press
        Hold,         // acts on press and on release
        Level,        // a continuous level 0..1
        Stepper,      // one step per tick: 64 forward, 0 back
        Stop,         // Play/Pause, only while playing
        HotCue,       // with shift: its deletion
        // Jog scales wheel ticks into the jog command. JogTouch forwards the touch and marks a
        // touch sensor as seen. Shift and ScratchMode change only the handler's own flags.
        Jog, JogTouch, Shift, ScratchMode,
        BeatLoop,     // sets the loop size, then starts the loop
        Page,         // switches a page of the handler's own
        Knob          // an endless knob whose role follows the knob page
    };

    // One row of kTargets holds how an action's press, level or ticks reach the command set.
    // commandOf derives a numbered member's command from command, stride and count.
    struct ActionTarget
    {
        ControlAction action;
        Drive drive;
        int command;      // deck A's index (or the global command)
        int stride;       // between numbered members (hot cues 4, effects 1)
        int count;        // numbered members; 1 where the action has no number
        bool transport;   // refused while automix runs
    };

    using A = ControlAction;

    // One row per action, in the order of ControlAction; indices are those of the command
    // table for deck A, this instance's deck.
    constexpr ActionTarget kTargets[] {
        { A::Play,              Drive::Button,      1,   0, 1,  true },
        { A::Cue,               Drive::Button,      45,  0, 1,  true },
        { A::CuePlay,           Drive::Hold,        461, 0, 1,  true },
        { A::CueStutter,        Drive::Hold,        189, 0, 1,  true },
        { A::Stop,              Drive::Stop,        1,   0, 1,  true },
        { A::Sync,              Drive::Button,      13,  0, 1,  false },
        { A::SetMaster,         Drive::Button,      9,   0, 1,  false },
        { A::Pitch,             Drive::Level,       21,  0, 1,  false },
        { A::PitchReset,        Drive::Button,      25,  0, 1,  false },
        { A::PitchBendDown,     Drive::Hold,        29,  0, 1,  false },
        { A::PitchBendUp,       Drive::Hold,        33,  0, 1,  false },
        { A::KeyLock,           Drive::Button,      41,  0, 1,  false },
        { A::KeyTuning,         Drive::Level,       37,  0, 1,  false },
        { A::KeyReset,          Drive::Button,      197, 0, 1,  false },
        { A::HotCue,            Drive::HotCue,      49,  4, 8,  false },
        { A::DeleteHotCue,      Drive::Button,      81,  4, 8,  false },
        { A::Loop,              Drive::Button,      113, 0, 1,  false },
        { A::LoopIn,            Drive::Button,      141, 0, 1,  false },
        { A::LoopOut,           Drive::Button,      145, 0, 1,  false },
        { A::Reloop,            Drive::Button,      149, 0, 1,  false },
        { A::LoopHalf,          Drive::Button,      129, 0, 1,  false },
        { A::LoopDouble,        Drive::Button,      133, 0, 1,  false },
        { A::LoopSize,          Drive::Stepper,     137, 0, 1,  false },
        { A::LoopMoveBackward,  Drive::Button,      121, 0, 1,  false },
        { A::LoopMoveForward,   Drive::Button,      125, 0, 1,  false },
        { A::Downbeat,          Drive::Button,      165, 0, 1,  false },
        { A::Rewind,            Drive::Button,      193, 0, 1,  false },
        { A::Jog,               Drive::Jog,         201, 0, 1,  false },
        { A::JogTouch,          Drive::JogTouch,    205, 0, 1,  false },
        { A::ScratchMode,       Drive::ScratchMode, 0,   0, 1,  false },
        { A::Shift,             Drive::Shift,       0,   0, 1,  false },
        { A::EqHigh,            Drive::Level,       221, 0, 1,  false },
        { A::EqMid,             Drive::Level,       233, 0, 1,  false },
        { A::EqLow,             Drive::Level,       245, 0, 1,  false },
        { A::KillHigh,          Drive::Button,      229, 0, 1,  false },
        { A::KillMid,           Drive::Button,      241, 0, 1,  false },
        { A::KillLow,           Drive::Button,      253, 0, 1,  false },
        { A::Gain,              Drive::Level,       213, 0, 1,  false },
        { A::GainReset,         Drive::Button,      217, 0, 1,  false },
        { A::Filter,            Drive::Level,       257, 0, 1,  false },
        { A::Volume,            Drive::Level,       261, 0, 1,  false },
        { A::Pfl,               Drive::Button,      265, 0, 1,  false },
        { A::Balance,           Drive::Level,       285, 0, 1,  false },
        { A::Crossfader,        Drive::Level,       277, 0, 1,  false },
        { A::CrossfaderCurve,   Drive::Level,       278, 0, 1,  false },
        { A::MonitorMix,        Drive::Level,       282, 0, 1,  false },
        { A::MonitorVolume,     Drive::Level,       281, 0, 1,  false },
        { A::MonitorPhoneSplit, Drive::Button,      283, 0, 1,  false },
        { A::MasterVolume,      Drive::Level,       297, 0, 1,  false },
        { A::FxOn,              Drive::Button,      317, 1, 3,  false },
        { A::FxParam,           Drive::Level,       314, 1, 3,  false },
        { A::FxSelect,          Drive::Level,       320, 1, 3,  false },
        { A::FxMix,             Drive::Level,       298, 0, 1,  false },
        { A::Load,              Drive::Button,      414, 0, 1,  false },
        { A::BrowseSelect,      Drive::Stepper,     413, 0, 1,  false },
        { A::BrowseUp,          Drive::Button,      409, 0, 1,  false },
        { A::BrowseDown,        Drive::Button,      410, 0, 1,  false },
        { A::DirectoryUp,       Drive::Button,      420, 0, 1,  false },
        { A::DirectoryDown,     Drive::Button,      421, 0, 1,  false },
        { A::DirectoryEnter,    Drive::Button,      423, 0, 1,  false },
        { A::DirectoryExit,     Drive::Button,      424, 0, 1,  false },
        { A::Preview,           Drive::Button,      418, 0, 1,  false },
        { A::Snap,              Drive::Button,      436, 0, 1,  false },
        { A::SamplerPad,        Drive::Hold,        361, 1, 16, false },
        { A::BeatLoop,          Drive::BeatLoop,    113, 0, 1,  false },
        { A::KnobPage,          Drive::Page,        0,   0, 1,  false },
        { A::PadPage,           Drive::Page,        0,   0, 1,  false },
        { A::BrowseMode,        Drive::Page,        0,   0, 1,  false },
        { A::Knob,              Drive::Knob,        0,   0, 1,  false },
    };

    // Checked at compile time so that targetOf can index kTargets by the action's value. A row out
    // of place, or a missing last row, stops the build.
    constexpr bool targetsInActionOrder()
    {
        for (std::size_t i = 0; i < std::size (kTargets); ++i)
            if (static_cast<std::size_t> (kTargets[i].action) != i)
                return false;
        return std::size (kTargets) == static_cast<std::size_t> (A::Knob) + 1;
    }
    static_assert (targetsInActionOrder(), "one target per action, in the order of ControlAction");

    // These named indices are used where no row is looked up; each matches the command of the
    // corresponding row above, for example kJog and the Jog row's 201.
    constexpr int kJog = 201, kPitch = 21, kPlayPause = 1, kDeleteHotCue1 = 81;
    constexpr int kLoop = 113, kLeap = 117, kLoopHalf = 129, kLoopDouble = 133, kLoopSize = 137;
    constexpr int kEffectParam1 = 314, kFxDryWet = 298, kBrowseSelect = 413;
    // The largest step loopSizeStep returns, which is 32 beats.
    constexpr int kMaxLoopSizeIndex = 10;
    // Caps the steps sent for one relative message, so a tick count of -40 sends only 16 backward
    // steps.
    constexpr int kMaxStepsPerMessage = 16;

    const ActionTarget& targetOf (ControlAction action) noexcept
    {
        return kTargets[static_cast<std::size_t> (action)];
    }

    /** The command of a numbered member (hot cue 3, effect 2); numbers out of range meet
        the nearest member, a row without number the first. */
    int commandOf (const ActionTarget& t, int number) noexcept
    {
        // HotCue (49, stride 4, count 8): number 3 gives 49 + 4*2 = 57, number 12 is clamped to 8
        // and gives 77, and number 0 gives 49. FxOn (317, stride 1) number 2 gives 318.
        return t.command + t.stride * (std::clamp (number, 1, t.count) - 1);
    }

    std::size_t slot (std::uint8_t status, std::uint8_t data) noexcept
    {
        // Channel times 128 plus the 7-bit data byte indexes the 16*128 arrays; for example,
        // status 0xB2 with data 0x10 gives 2*128 + 16 = 272. The message type bits are dropped, so
        // a note and a controller with the same channel and number share a slot.
        return std::size_t (status & 0x0f) * 128 + (data & 0x7f);
    }
} // namespace

ControllerInputHandler::ControllerInputHandler (ControllerHost& h, const RelaxedAtomic<std::int8_t>& profile,
                                                const RelaxedAtomic<std::uint8_t>& deck,
                                                const RelaxedAtomic<std::uint8_t>* variant)
    : host (h), selectedProfile (profile), selectedDeck (deck), selectedVariant (variant)
{
}

float ControllerInputHandler::jogValue (int profile, int ticks) noexcept
{
    // Normalises to kReferenceTicksPerTurn. On a wheel of 512 ticks a turn, 4 ticks give 4*128/512
    // = 1.0, the same as 1 tick on a 128-tick wheel.
    return float (ticks) * float (kReferenceTicksPerTurn) / float (ControllerProfiles::jogTicksPerTurn (profile));
}

void ControllerInputHandler::adoptSelection (int profile, int deck, int variant) noexcept
{
    // Only a new profile or variant reloads the table and resets the decoder and page state. A
    // deck change alone just updates activeDeck. lastPosition is not cleared because hasPosition
    // gates every read of it.
    if (profile != activeProfile || variant != activeVariant)
    {
        // A profile without an input handler is given default-constructed tables rather than its
        // variant's rows.
        tables = ControllerProfiles::info (profile).hasInputHandler ? controllerVariantTables (profile, variant) : ControllerTables {};
        activeVariant = variant;
        msb.fill (0);
        hasPosition.fill (false);
        // With -1, the first 8-bit platter message after a switch only records its position and
        // moves nothing.
        lastPlatter = -1;
        shift = false;
        scratch = false;
        effectKnobs = false;
        loopPads = false;
        browsing = false;
        effectSlot = 1;
        touchSensorSeen = false;
        activeProfile = profile;
    }
    // Stored 1-based to compare with row.deck, where 0 marks rows that act whatever the deck.
    activeDeck = deck + 1;
}

bool ControllerInputHandler::handle (const MidiMessage3& m)
{
    const int profile = selectedProfile.load();
    // The deck is clamped to the last deck a profile can have. Without a variant atomic, variant 0
    // is assumed.
    const int deck = std::min<int> (selectedDeck.load(), ControllerProfiles::kNumDecks - 1);
    const int variant = selectedVariant != nullptr ? selectedVariant->load() : 0;
    // Checked on every message so that a settings change takes effect at the next message, on this
    // thread.
    if (profile != activeProfile || deck + 1 != activeDeck || variant != activeVariant)
        adoptSelection (profile, deck, variant);

    // The first row of the message, preferring one of this instance's deck: several of a
    // device's decks may share a message only when the device switches decks itself.
    const ControlInput* match = nullptr;
    // Linear scan in table order: rows of another device deck are skipped, and the first matching
    // row that remains wins.
    for (std::size_t i = 0; i < tables.numInputs; ++i)
    {
        const auto& row = tables.inputs[i];
        // A pitch-bend message carries its value in both data bytes: its status alone says
        // which control sent it.
        const bool sameControl = row.status == m.status && (row.data == m.data || (row.status & 0xf0) == 0xe0);
        if (sameControl && (row.deck == 0 || row.deck == activeDeck))
        {
            match = &row;
            break;
        }
    }
    // A message with no row is reported as not taken, leaving it to the caller.
    if (match == nullptr)
        return false;

    apply (*match, m);
    return true;
}

bool ControllerInputHandler::handleSystemMessage (const MidiMessage3& m)
{
    // Profiles that do not read platter messages refuse the message before the selection is
    // checked.
    if (! ControllerProfiles::readsPlatterMessages (selectedProfile.load()))
        return false;
    return handle (m);
}

int ControllerInputHandler::decodeTicks (const ControlInput& row, const MidiMessage3& m) noexcept
{
    const int v = m.value;
    switch (row.encoding)
    {
        // 0x01 gives +1 and 0x7F gives -1.
        case ControlEncoding::TwosComplement:    return v < 0x40 ? v : v - 0x80;
        // 0x41 gives +1, 0x3F gives -1 and 0x40 gives 0.
        case ControlEncoding::Offset40:          return v - 0x40;
        // 0x41 gives +1, 0x40 gives -1 and 0x3F gives -2, so every value moves the control.
        case ControlEncoding::Offset40NoZero:    return v >= 0x41 ? v - 0x40 : v - 0x41;
        case ControlEncoding::DetentHighForward: return v >= 0x40 ? 1 : -1;
        // A note with velocity is one tick; its release (value 0) is none.
        case ControlEncoding::NoteTickForward:   return v > 0 ? 1 : 0;
        case ControlEncoding::NoteTickBackward:  return v > 0 ? -1 : 0;
        // Absolute and paired encodings are not tick counts and yield 0.
        case ControlEncoding::Button:
        case ControlEncoding::Absolute7:
        case ControlEncoding::Absolute7Reversed:
        case ControlEncoding::PitchBend:
        case ControlEncoding::PitchBendReversed:
        case ControlEncoding::PairMsb:
        case ControlEncoding::PairAbsolute:
        case ControlEncoding::PairReversed:
        case ControlEncoding::PairNineBitReversed:
        case ControlEncoding::PairCyclic:
        case ControlEncoding::PlatterPosition8:
            break;
    }
    return 0;
}

void ControllerInputHandler::apply (const ControlInput& row, const MidiMessage3& m)
{
    switch (row.encoding)
    {
        case ControlEncoding::Button:
            // Any nonzero value is a press. A Note Off arrives here as value 0, a release.
            applyButton (row, m.value > 0);
            return;

        case ControlEncoding::Absolute7:
        case ControlEncoding::Absolute7Reversed:
            // Value 64 gives 64/127 ≈ 0.504.
            applyAbsolute (row, float (m.value) / 127.0f, row.encoding == ControlEncoding::Absolute7Reversed);
            return;

        case ControlEncoding::PitchBend:
        case ControlEncoding::PitchBendReversed:
            // The value byte is the high 7 bits and the data byte the low 7. Value 0x40 with data
            // 0 gives 8192/16383 ≈ 0.5.
            applyAbsolute (row, float ((m.value << 7) | m.data) / 16383.0f, row.encoding == ControlEncoding::PitchBendReversed);
            return;

        case ControlEncoding::PairMsb:
            // The value is taken when its LSB arrives.
            msb[slot (m.status, m.data)] = m.value;
            return;

        case ControlEncoding::PairAbsolute:
        case ControlEncoding::PairReversed:
        {
            // MSB 0x40 with LSB 0 gives 8192.
            const int value = (msb[slot (m.status, row.partner)] << 7) | m.value;
            applyAbsolute (row, float (value) / 16383.0f, row.encoding == ControlEncoding::PairReversed);
            return;
        }

        case ControlEncoding::PairNineBitReversed:
        {
            // Seven MSB bits shifted by two plus the LSB's top two bits (value >> 5, 0..3) give
            // 0..511. The result is always applied reversed.
            const int value = (msb[slot (m.status, row.partner)] << 2) | (m.value >> 5);
            applyAbsolute (row, float (value) / 511.0f, true);
            return;
        }

        case ControlEncoding::PairCyclic:
        {
            // The platter reports where it is; its movement is the difference from the last
            // position, taken the short way round so that crossing the wrap point moves on.
            const auto at = slot (m.status, m.data);
            const int position = (msb[slot (m.status, row.partner)] << 7) | m.value;
            int delta = 0;
            // The first position after a reset only records itself. Afterwards, a jump from 16380
            // to 5 gives -16375, which the wrap turns into +9.
            if (hasPosition[at])
            {
                delta = position - lastPosition[at];
                if (delta > 8192)        delta -= 16384;
                else if (delta < -8192)  delta += 16384;
            }
            // Kept under the LSB message's slot, so each cyclic control tracks its own last
            // position.
            lastPosition[at] = std::int16_t (position);
            hasPosition[at] = true;
            if (delta != 0)
                applyRelative (row, delta);
            return;
        }

        case ControlEncoding::PlatterPosition8:
        {
            // An 8-bit platter position: the movement is the difference taken the short way
            // round the 256 positions, so crossing from 255 to 0 moves one step forward.
            const int position = m.value;
            // Adding 384 keeps the sum positive before the modulo, giving -128..127. From 250 to
            // 3: (3 - 250 + 384) % 256 - 128 = 9 steps forward.
            const int delta = lastPlatter < 0 ? 0 : (position - lastPlatter + 384) % 256 - 128;
            lastPlatter = position;
            if (delta != 0)
                applyRelative (row, delta);
            return;
        }

        case ControlEncoding::TwosComplement:
        case ControlEncoding::Offset40:
        case ControlEncoding::Offset40NoZero:
        case ControlEncoding::DetentHighForward:
        case ControlEncoding::NoteTickForward:
        case ControlEncoding::NoteTickBackward:
            // Zero ticks send nothing.
            if (const int ticks = decodeTicks (row, m); ticks != 0)
                applyRelative (row, ticks);
            return;
    }
}

void ControllerInputHandler::applyAbsolute (const ControlInput& row, float x, bool reversed)
{
    const auto& target = targetOf (row.action);
    // Clamped so that a value past either end cannot drive a level outside 0..1.
    x = std::clamp (x, 0.0f, 1.0f);
    if (target.drive == Drive::Level)
    {
        // The Pitch command's top (1) is the slowest; a plain fader sends its fastest end as
        // its highest value, a reversed one as its lowest.
        const bool invert = row.action == ControlAction::Pitch ? ! reversed : reversed;
        host.set (commandOf (target, row.number), invert ? 1.0f - x : x);
        return;
    }
    // An absolute control on anything else acts as a button.
    applyButton (row, x > 0.0f);
}

void ControllerInputHandler::applyRelative (const ControlInput& row, int ticks)
{
    const auto& target = targetOf (row.action);
    switch (target.drive)
    {
        case Drive::Jog:
            // Browsing moves the list one entry per message, whatever the tick count: 64 forward,
            // 0 back.
            if (browsing.load (std::memory_order_relaxed))
            {
                // A platter in browse mode scrolls the list, one entry per message.
                host.set (kBrowseSelect, ticks > 0 ? 64.0f : 0.0f);
                return;
            }
            // In scratch mode, each jog message starts a timed touch until a JogTouch message has
            // ever arrived; touchSensorSeen is cleared only when the profile or variant changes.
            if (scratch.load (std::memory_order_relaxed) && ! touchSensorSeen)
                host.timedJogTouch();
            host.set (kJog, jogValue (activeProfile, ticks), kJogBendWeight, kJogScratchWeight);
            return;

        case Drive::Stepper:
            // 3 ticks send three sets of 64, and -40 ticks send 16 sets of 0.
            for (int i = 0, steps = std::min (std::abs (ticks), kMaxStepsPerMessage); i < steps; ++i)
                host.set (target.command, ticks > 0 ? 64.0f : 0.0f);
            return;

        case Drive::Level:
            if (row.action == ControlAction::Pitch)
            {
                // get(Pitch) reads the stored value, 1 - fader; turning forward is faster.
                const float fader = 1.0f - host.get (kPitch);
                host.set (kPitch, std::clamp (fader - float (ticks) * kPitchStep, 0.0f, 1.0f));
            }
            else
            {
                const int command = commandOf (target, row.number);
                // A level at 0.5 turned 2 ticks becomes 0.5 + 2/64 = 0.53125, clamped to 0..1.
                host.set (command, std::clamp (host.get (command) + float (ticks) * kLevelStep, 0.0f, 1.0f));
            }
            return;

        case Drive::Knob:
            applyKnob (row.number, ticks);
            return;

        case Drive::Button: case Drive::Hold: case Drive::Stop: case Drive::HotCue:
        // Backward ticks do nothing. Hold, JogTouch and Shift are released at once after their
        // press, so a turn never leaves them held.
        case Drive::JogTouch: case Drive::Shift: case Drive::ScratchMode: case Drive::BeatLoop: case Drive::Page:
            // A relative control on a button: turning forward presses it.
            if (ticks > 0)
            {
                applyButton (row, true);
                if (target.drive == Drive::Hold || target.drive == Drive::JogTouch || target.drive == Drive::Shift)
                    applyButton (row, false);
            }
            return;
    }
}

void ControllerInputHandler::applyButton (const ControlInput& row, bool pressed)
{
    const auto& target = targetOf (row.action);

    // Transport rows do nothing while automix runs; the notice is shown on the press only, so the
    // release stays silent.
    if (target.transport && host.automixActive())
    {
        if (pressed)
            host.playLockedNotice();
        return;
    }

    const float press = pressed ? 1.0f : 0.0f;
    switch (target.drive)
    {
        case Drive::Hold:
            host.set (commandOf (target, row.number), press);
            return;
        case Drive::JogTouch:
            // Marks that the unit has a touch sensor, which ends the timed touches in
            // applyRelative.
            touchSensorSeen = true;
            host.set (target.command, press);
            return;
        case Drive::Shift:
            // Read by the hot cue pads and by shiftHeld.
            shift = pressed;
            return;
        case Drive::Button:
            if (pressed)
                host.set (commandOf (target, row.number), 1.0f);
            return;
        case Drive::Stop:
            // Sends Play/Pause only while the deck reports playing, so Stop never starts a stopped
            // deck.
            if (pressed && host.get (kPlayPause) > 0.0f)
                host.set (kPlayPause, 1.0f);
            return;
        case Drive::HotCue:
            // Shift (the handler's or the device's own layer) and a hot cue deletes it.
            if (pressed && loopPads.load (std::memory_order_relaxed))
            {
                applyLoopPad (row.number);
                return;
            }
            if (pressed)
            {
                const bool shifted = row.shiftLayer || shift.load (std::memory_order_relaxed);
                // The delete command uses the HotCue row's stride and count: number 3 gives 81 +
                // 4*2 = 89, the same as DeleteHotCue's row for that number.
                host.set (shifted ? kDeleteHotCue1 + target.stride * (std::clamp<int> (row.number, 1, target.count) - 1)
                                  : commandOf (target, row.number), 1.0f);
            }
            return;
        case Drive::ScratchMode:
            if (pressed)
            {
                // Toggles scratch and leaves browse mode together.
                scratch = ! scratch.load();
                browsing = false;   // the platter plays again
            }
            return;
        case Drive::BeatLoop:
            if (pressed)
                applyBeatLoop (row.number);
            return;
        case Drive::Page:
            if (! pressed)
                return;
            // KnobPage toggles. PadPage sets the loop page only for number 2 and the hot cue page
            // for any other. BrowseMode turns browsing on for number 1 and off otherwise.
            if (row.action == ControlAction::KnobPage)
                effectKnobs = ! effectKnobs.load();
            else if (row.action == ControlAction::PadPage)
                loopPads = row.number == 2;
            else
                browsing = row.number == 1;
            return;
        case Drive::Stepper:
            if (pressed)
                host.set (target.command, 64.0f);
            return;
        case Drive::Level:
        case Drive::Jog:
        case Drive::Knob:
            return;   // a level or a wheel on a button: nothing to press
    }
}

void ControllerInputHandler::applyKnob (int knob, int ticks)
{
    if (! effectKnobs.load (std::memory_order_relaxed))
        return;   // the level page's knobs have no command to drive yet

    const int slotNow = effectSlot.load (std::memory_order_relaxed);
    const auto nudge = [this, ticks] (int command)
    {
        host.set (command, std::clamp (host.get (command) + float (ticks) * kLevelStep, 0.0f, 1.0f));
    };
    switch (knob)
    {
        // Knob 1 moves the slot by one per message, whatever the tick count, within 1..3; at slot
        // 3, turning forward stays at 3.
        case 1: effectSlot = std::clamp (slotNow + (ticks > 0 ? 1 : -1), 1, 3); return;
        // Knob 2 drives the parameter of the current slot: slot 2 gives 315.
        case 2: nudge (kEffectParam1 + slotNow - 1); return;
        case 3: nudge (kFxDryWet); return;
        // Knob 4 and any other number do nothing, which matches the empty fourth line of the
        // effect page.
        default: return;
    }
}

void ControllerInputHandler::applyLoopPad (int pad)
{
    // Pads 1..4 in the order of the loop page's display texts: loop, leap, half, double.
    static constexpr int commands[] { kLoop, kLeap, kLoopHalf, kLoopDouble };
    if (pad >= 1 && pad <= 4)
        host.set (commands[pad - 1], 1.0f);
}

void ControllerInputHandler::applyBeatLoop (int beats)
{
    const int wanted = loopSizeStep (beats);

    // Loop Size steps by one; walk from the deck's present step to the wanted one.
    const int current = int (std::lround (host.get (kLoopSize)));
    for (int step = current; step != wanted; step += wanted > step ? 1 : -1)
        host.set (kLoopSize, wanted > step ? 64.0f : 0.0f);

    // A loop already running keeps running at its new size; pressed again at the same size
    // it ends, as the Loop button does.
    const bool running = host.deckState (ControllerHost::DeckState::LoopActive) > 0.0f;
    // `current` is the step from before the walk. A stopped loop starts; a running loop at the
    // same size is ended by the Loop press; a running loop at another size is only resized.
    if (! running || current == wanted)
        host.set (kLoop, 1.0f);
}

int ControllerInputHandler::loopSizeStep (int beats) noexcept
{
    // Starts at one beat and doubles until the count is reached or the cap is hit: 3 beats go 5,
    // 6, 7 (4 beats), 100 beats stop at 10, and 0 or fewer stay at 5.
    int step = 5;
    while ((1 << (step - 5)) < beats && step < kMaxLoopSizeIndex)
        ++step;
    return step;
}

ControllerDisplayState ControllerInputHandler::displayState() const noexcept
{
    // Each field is loaded on its own with relaxed order and mapped to the state's enums and
    // values.
    ControllerDisplayState state;
    state.knobs = effectKnobs.load (std::memory_order_relaxed) ? ControllerDisplayState::KnobPage::Effect
                                                                : ControllerDisplayState::KnobPage::Levels;
    state.pads = loopPads.load (std::memory_order_relaxed) ? ControllerDisplayState::PadPage::Loops
                                                           : ControllerDisplayState::PadPage::HotCues;
    state.effectSlot = effectSlot.load (std::memory_order_relaxed);
    state.browsing = browsing.load (std::memory_order_relaxed);
    return state;
}

} // namespace pt
