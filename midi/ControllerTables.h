#pragma once
// What each built-in controller profile sends and expects, as plain tables.
//
// An input row says which message a control sends (status and first data byte), what it
// does (an action the command set can carry out, with its number: hot cue 3, effect 2),
// how its value is encoded, which of the device's decks it belongs to (0 for the mixer
// and browser section) and whether the device sends it only in its own shift layer. An
// LED row says which message lights an LED, its on and off values and which state it
// mirrors. The tables are generated from the protocol facts (ControllerTablesData.cpp)
// and never change at run time.

#include <cstddef>
#include <cstdint>

namespace pt
{

/** What a control does; each maps to one command family of the command set (or to state
    kept by the handler itself: shift, software scratch mode). */
enum class ControlAction : std::uint8_t
{
    Play, Cue, CuePlay, CueStutter, Stop, Sync, SetMaster,
    Pitch, PitchReset, PitchBendDown, PitchBendUp, KeyLock, KeyTuning, KeyReset,
    HotCue, DeleteHotCue,
    Loop, LoopIn, LoopOut, Reloop, LoopHalf, LoopDouble, LoopSize, LoopMoveBackward, LoopMoveForward,
    Downbeat, Rewind,
    Jog, JogTouch, ScratchMode, Shift,
    EqHigh, EqMid, EqLow, KillHigh, KillMid, KillLow, Gain, GainReset, Filter, Volume, Pfl, Balance,
    Crossfader, CrossfaderCurve, MonitorMix, MonitorVolume, MonitorPhoneSplit, MasterVolume,
    FxOn, FxParam, FxSelect, FxMix,
    Load, BrowseSelect, BrowseUp, BrowseDown, DirectoryUp, DirectoryDown, DirectoryEnter, DirectoryExit, Preview,
    Snap, SamplerPad,
    BeatLoop,        // a loop of `number` beats: sets the loop size, then starts the loop
    KnobPage,        // switches what the knobs of a unit with displays drive
    PadPage,         // `number` 1: the pads trigger hot cues, 2: loops
    BrowseMode,      // `number` 1: the platter browses the track list, 0: it plays
    Knob             // endless knob `number` of a unit with pages: acts by the knob page
};

/** How a control's value arrives. */
enum class ControlEncoding : std::uint8_t
{
    Button,              // pressed while the value is above 0 (Note Off arrives as value 0)
    Absolute7,           // 0..127
    Absolute7Reversed,   // 0..127, 127 is the minimum (for pitch: the slowest)
    TwosComplement,      // 0x01..0x3F forward, 0x7F..0x41 back
    Offset40,            // value - 0x40
    Offset40NoZero,      // 0x41 and up forward (value - 0x40), 0x40 and below back (value - 0x41)
    DetentHighForward,   // one message per detent: 0x40 and up forward, below back
    NoteTickForward,     // each Note On is one tick forward
    NoteTickBackward,    // each Note On is one tick back
    PitchBend,           // 14 bits, first data byte LSB, value MSB
    PitchBendReversed,   // as PitchBend, 0 is the fastest
    PairMsb,             // the MSB of a 14-bit pair; `partner` is the LSB's controller
    PairAbsolute,        // the LSB completing a 14-bit pair: (MSB << 7) | LSB
    PairReversed,        // as PairAbsolute, low values are the fastest (pitch)
    PairNineBitReversed, // (MSB << 2) | (LSB >> 5), 0..511, low values are the fastest
    PairCyclic,          // absolute platter position, wrapping: movement is the wrapped difference
    PlatterPosition8     // a system message carrying an 8-bit platter position in its value
};

/** Which engine state an LED mirrors. */
enum class LedSource : std::uint8_t
{
    Play,            // on while playing; a stopped deck blinks
    Stopped,         // a device-driven blink twin of the play LED: on while stopped
    Cue,             // on while the cue is held (cue preview)
    Sync, KeyLock, Pfl, KillHigh, KillMid, KillLow, Snap,
    LoopActive, LoopInSet, LoopOutSet,
    HotCue,          // on while hot cue `number` is set
    FxOn,            // on while effect `number` of the deck's group is on
    ScratchMode, Shift, JogTouched,
    PitchBendDown, PitchBendUp, PitchCentred,
    DeckLevel,       // level meter: a value, or segment `number` of `count`
    MasterLevelLeft, MasterLevelRight,
    Downbeat,        // on while the deck plays the first beat of a bar
    TrackPosition    // a value: how far into the track the deck is
};

struct ControlInput
{
    std::uint8_t status;
    std::uint8_t data;
    ControlAction action;
    std::uint8_t number;        // hot cue, effect or pad number; 0 where none
    ControlEncoding encoding;
    std::uint8_t deck;          // the device's deck 1..4, 0 for the mixer and browser
    bool shiftLayer;            // sent only while the device's own shift is held
    std::uint8_t partner;       // the other controller of a 14-bit pair
};

struct LedOutput
{
    std::uint8_t status;
    std::uint8_t data;
    LedSource source;
    std::uint8_t number;        // hot cue, effect or meter segment number
    std::uint8_t count;         // segments of a meter made of single LEDs; 0 otherwise
    std::uint8_t deck;          // the device's deck 1..4, 0 for the master section
    std::uint8_t on;
    std::uint8_t off;
};

struct ControllerTables
{
    const ControlInput* inputs = nullptr;
    std::size_t numInputs = 0;
    const LedOutput* leds = nullptr;
    std::size_t numLeds = 0;
};

/** The tables of profile 0..49; empty for a profile without protocol facts. */
ControllerTables controllerTables (int profile) noexcept;

/** The tables of a model variant of a profile (variant 1 and up, as ControllerProfiles
    names them); the profile's own tables for variant 0 or a variant it does not have. */
ControllerTables controllerVariantTables (int profile, int variant) noexcept;

} // namespace pt
