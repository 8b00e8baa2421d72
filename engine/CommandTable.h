#pragma once

// The fixed table of numbered commands through which every outside control
// path (host parameters, MIDI mapping, scripts, controller support, editor)
// changes the engine. This file holds data only: for each index 1..465 its
// display name, script constant, value convention (kind), family and the
// deck/group/slot and number it addresses. The dispatcher that acts on a
// command lives elsewhere and looks entries up here.
//
// The table is built once, on first use, and never changes afterwards, so any
// thread may read it without locking. The first call allocates; call all() once
// off the audio thread (the processor's constructor does) so that find() on the
// audio thread is a bounds check and an array access.

#include <string>
#include <vector>

namespace pt {

// How a command reads its value.
enum class CommandKind {
    Button,      // acts once when value > 0
    Toggle,      // a button that flips a two-state setting
    Hold,        // acts on press (value > 0) and again on release
    Continuous,  // value 0..1 sets a level
    Stepper,     // raw 7-bit value: >= 64 steps forward, < 64 steps back
    Jog          // signed delta plus two jog parameters
};

// "button", "toggle", "hold", "continuous", "stepper", "jog".
const char* kindName(CommandKind kind);

// One enumerator per command family: the commands that share one handler and
// differ only in deck, group, slot or number.
enum class CommandFamily {
    PlayPause, PlaySynchronized, SetMaster, Sync, SyncLock,
    Pitch, PitchReset, PitchBendNudgeMinus, PitchBendNudgePlus,
    KeyTuning, KeyLock, Cue, SetHotCue, DeleteHotCue,
    Loop, Leap, LoopMoveBackward, LoopMoveForward, LoopHalf, LoopDouble,
    LoopSize, LoopIn, LoopOut, Reloop,
    DvsAbsoluteMode, DvsRelativeMode, DvsInternalMode,
    Downbeat, StartPoint, Zezezevav, ZezezevavOn,
    CueStutter, Rewind, KeyReset, Jog, JogScratchOn, Seek,
    Gain, GainReset,
    EqHigh, EqHighReset, EqHighKill,
    EqMid, EqMidReset, EqMidKill,
    EqLow, EqLowReset, EqLowKill,
    Filter, Volume, Pfl, CrossfaderAssignLeft, CrossfaderAssignRight,
    Crossfader, CrossfaderCurve, AutoCrossfaderLeft, AutoCrossfaderRight,
    MonitorVolume, MonitorMix, MonitorPhoneSplit, MonitorOverdrive,
    Balance, Punch, Cut, MasterVolume,
    FxDryWet, FxHighBand, FxMidBand, FxLowBand,
    EffectParam, EffectOn, EffectSelect, FxDryWetReset,
    SamplerMasterVolume, SamplerMasterVolumeReset, SamplerPfl,
    SamplerPreviewPlayStop, SamplerRecordLoop, SamplerLoopSize, SamplerSync,
    SamplerPlayPad, GatewarpPad,
    PlaylistUp, PlaylistDown, PlaylistPageUp, PlaylistPageDown,
    PlaylistSelect, PlaylistLoad, PlaylistPreview, PreviewPlayPause,
    DirectoryUp, DirectoryDown, DirectorySelect, DirectoryEnter, DirectoryExit,
    FileBrowserUp, FileBrowserDown, FileBrowserSelect, FileBrowserEnter,
    FileBrowserExit, FileBrowserLoad, FileBrowserPreview,
    AutomixOnOff, Snap,
    VstDryWet, VstOn, VstRouting, VstParam1, VstParam2,
    LoopMoveSize, CuePlay, DiskRecorder
};

struct CommandInfo {
    int index;             // 1..465
    std::string name;      // display name, e.g. "Play/Pause A"
    std::string constant;  // script constant, e.g. "PLAY_PAUSE_A"; empty for Pitch Reset A..D
    CommandKind kind;
    CommandFamily family;
    int deck;              // deck, effect group or VST slot 0..3 (A..D); -1 when the family has none
    int number;            // hot cue 1..8, ZezezEvav knob 1..2, effect slot 1..3,
                           // sampler pad 1..16, Gatewarp pad 1..8; 0 otherwise
};

namespace CommandTable {

constexpr int kFirst = 1;
constexpr int kLast = 465;
constexpr int kCount = 465;

// Read-only status values (levels, meters, bar position, automix lock): readable
// through get() only, never part of the table below.
constexpr int kStatusFirst = 1001;
constexpr int kStatusLast = 1011;

// The entry of a command index, or nullptr outside 1..465.
const CommandInfo* find(int index);

// All 465 entries; all()[i] has index i + 1.
const std::vector<CommandInfo>& all();

// Display name for 1..465, "" otherwise.
std::string name(int index);

// Index of a script constant or display name (exact, case-sensitive); -1 if none.
// The empty constant of Pitch Reset A..D matches nothing.
int indexOfConstant(const std::string& constant);
int indexOfName(const std::string& displayName);

} // namespace CommandTable

// Command indices the engine refers to by name. A per-deck family's constant is
// the index of its deck-A member: add the deck (0..3) for B..D. Families that
// carry a number have an index helper with the table's layout formula.
namespace CommandIndex {

constexpr int PlayPause = 1;
constexpr int PlaySynchronized = 5;
constexpr int SetMaster = 9;
constexpr int Sync = 13;
constexpr int SyncLock = 17;
constexpr int Pitch = 21;
constexpr int PitchReset = 25;
constexpr int PitchBendNudgeMinus = 29;
constexpr int PitchBendNudgePlus = 33;
constexpr int KeyTuning = 37;
constexpr int KeyLock = 41;
constexpr int Cue = 45;
constexpr int SetHotCue = 49;      // number-major, see hotCueIndex()
constexpr int DeleteHotCue = 81;   // number-major, see deleteHotCueIndex()
constexpr int Loop = 113;
constexpr int Leap = 117;
constexpr int LoopMoveBackward = 121;
constexpr int LoopMoveForward = 125;
constexpr int LoopHalf = 129;
constexpr int LoopDouble = 133;
constexpr int LoopSize = 137;
constexpr int LoopIn = 141;
constexpr int LoopOut = 145;
constexpr int Reloop = 149;
constexpr int DvsAbsoluteMode = 153;
constexpr int DvsRelativeMode = 157;
constexpr int DvsInternalMode = 161;
constexpr int Downbeat = 165;
constexpr int StartPoint = 169;
constexpr int Zezezevav = 173;     // deck-major, see zezezevavIndex()
constexpr int ZezezevavOn = 181;   // deck-major, see zezezevavOnIndex()
constexpr int CueStutter = 189;
constexpr int Rewind = 193;
constexpr int KeyReset = 197;
constexpr int Jog = 201;
constexpr int JogScratchOn = 205;
constexpr int Seek = 209;
constexpr int Gain = 213;
constexpr int GainReset = 217;
constexpr int EqHigh = 221;
constexpr int EqHighReset = 225;
constexpr int EqHighKill = 229;
constexpr int EqMid = 233;
constexpr int EqMidReset = 237;
constexpr int EqMidKill = 241;
constexpr int EqLow = 245;
constexpr int EqLowReset = 249;
constexpr int EqLowKill = 253;
constexpr int Filter = 257;
constexpr int Volume = 261;
constexpr int Pfl = 265;
constexpr int CrossfaderAssignLeft = 269;
constexpr int CrossfaderAssignRight = 273;
constexpr int Crossfader = 277;
constexpr int CrossfaderCurve = 278;
constexpr int AutoCrossfaderLeft = 279;
constexpr int AutoCrossfaderRight = 280;
constexpr int MonitorVolume = 281;
constexpr int MonitorMix = 282;
constexpr int MonitorPhoneSplit = 283;
constexpr int MonitorOverdrive = 284;
constexpr int Balance = 285;
constexpr int Punch = 289;
constexpr int Cut = 293;
constexpr int MasterVolume = 297;
constexpr int FxDryWet = 298;
constexpr int FxHighBand = 302;
constexpr int FxMidBand = 306;
constexpr int FxLowBand = 310;
constexpr int EffectGroupBlock = 314;  // nine per group, see effect*Index()
constexpr int FxDryWetReset = 350;
constexpr int SamplerMasterVolume = 354;
constexpr int SamplerMasterVolumeReset = 355;
constexpr int SamplerPfl = 356;
constexpr int SamplerPreviewPlayStop = 357;
constexpr int SamplerRecordLoop = 358;
constexpr int SamplerLoopSize = 359;
constexpr int SamplerSync = 360;
constexpr int SamplerPlayPad = 361;    // pad n at 361 + (n - 1)
constexpr int GatewarpPad = 377;       // deck-major, see gatewarpPadIndex()
constexpr int PlaylistUp = 409;
constexpr int PlaylistDown = 410;
constexpr int PlaylistPageUp = 411;
constexpr int PlaylistPageDown = 412;
constexpr int PlaylistSelect = 413;
constexpr int PlaylistLoad = 414;
constexpr int PlaylistPreview = 418;
constexpr int PreviewPlayPause = 419;
constexpr int DirectoryUp = 420;
constexpr int DirectoryDown = 421;
constexpr int DirectorySelect = 422;
constexpr int DirectoryEnter = 423;
constexpr int DirectoryExit = 424;
constexpr int FileBrowserUp = 425;
constexpr int FileBrowserDown = 426;
constexpr int FileBrowserSelect = 427;
constexpr int FileBrowserEnter = 428;
constexpr int FileBrowserExit = 429;
constexpr int FileBrowserLoad = 430;
constexpr int FileBrowserPreview = 434;
constexpr int AutomixOnOff = 435;
constexpr int Snap = 436;
constexpr int VstDryWet = 437;
constexpr int VstOn = 441;
constexpr int VstRouting = 445;
constexpr int VstParam1 = 449;
constexpr int VstParam2 = 453;
constexpr int LoopMoveSize = 457;
constexpr int CuePlay = 461;
constexpr int DiskRecorder = 465;

// Hot cue n (1..8) of deck 0..3: the eight cues are blocks of four decks.
constexpr int hotCueIndex(int n, int deck) { return SetHotCue + 4 * (n - 1) + deck; }
constexpr int deleteHotCueIndex(int n, int deck) { return DeleteHotCue + 4 * (n - 1) + deck; }
// ZezezEvav knob k (1..2) of deck 0..3: both knobs of a deck sit side by side.
constexpr int zezezevavIndex(int k, int deck) { return Zezezevav + 2 * deck + (k - 1); }
constexpr int zezezevavOnIndex(int k, int deck) { return ZezezevavOn + 2 * deck + (k - 1); }
// Effect slot j (1..3) of group 0..3: per group Param 1-3, On 1-3, Select 1-3.
constexpr int effectParamIndex(int j, int group) { return EffectGroupBlock + 9 * group + (j - 1); }
constexpr int effectOnIndex(int j, int group) { return EffectGroupBlock + 9 * group + 3 + (j - 1); }
constexpr int effectSelectIndex(int j, int group) { return EffectGroupBlock + 9 * group + 6 + (j - 1); }
// Sampler pad n (1..16).
constexpr int samplerPlayPadIndex(int n) { return SamplerPlayPad + (n - 1); }
// Gatewarp pad n (1..8) of deck 0..3: the eight pads of a deck are consecutive.
constexpr int gatewarpPadIndex(int deck, int n) { return GatewarpPad + 8 * deck + (n - 1); }

} // namespace CommandIndex

} // namespace pt
