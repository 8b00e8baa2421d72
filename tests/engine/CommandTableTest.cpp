/*
 * Checks the command table's fixed layout and the script header text generated from it. The table
 * tests read `CommandTable::all`, `find`, `name` and the `indexOf...` lookups and compare them
 * with hand-written data: spot rows, a per-family list of first index, size and kind, the index
 * formulas of numbered families (checked against the `CommandIndex` helpers), and a full list of
 * display names. The header tests split `scriptHeaderText()` into lines, parse each declaration
 * with small hand-written matchers, and compare the text with the copy shipped under
 * `PT_SOURCE_DIR`. That copy is rewritten first when `PT_REGENERATE_GOLDEN=1`.
 */
#include "engine/CommandTable.h"
#include "engine/ScriptHeader.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#ifndef PT_SOURCE_DIR
#error "PT_SOURCE_DIR must name the source tree (it holds the golden script header)"
#endif

namespace pt {
namespace {

using F = CommandFamily;
using K = CommandKind;

// Hand-written matchers (std::regex trips false -Wmaybe-uninitialized warnings
// in GCC 12 sanitizer builds).
bool isConstantChar(char ch) { return (ch >= 'A' && ch <= 'Z') || (ch >= '0' && ch <= '9') || ch == '_'; }

// ^[A-Z][A-Z0-9_]*$
bool isConstantName(const std::string& s)
{
    // The first character must be an uppercase letter, and the rest may be uppercase letters,
    // digits or underscores. "PLAY_PAUSE_A" passes; "1A" and an empty string fail.
    if (s.empty() || s[0] < 'A' || s[0] > 'Z')
        return false;
    for (char ch : s)
        if (!isConstantChar(ch))
            return false;
    return true;
}

// ^const int ([A-Z0-9_]+) = ([0-9]+);$  -> name and value
bool parseDeclaration(const std::string& line, std::string& name, int& value)
{
    // The line must start with exactly "const int ". A shorter line fails the compare.
    const std::string prefix = "const int ";
    if (line.compare(0, prefix.size(), prefix) != 0)
        return false;
    size_t pos = prefix.size();
    const size_t nameStart = pos;
    // The name runs up to the first character that cannot be part of a constant. It must not be
    // empty and must be followed by exactly " = ".
    while (pos < line.size() && isConstantChar(line[pos]))
        ++pos;
    if (pos == nameStart || line.compare(pos, 3, " = ") != 0)
        return false;
    // `name` is written before the digits are checked, so a false result can still leave it
    // changed; `value` is written only on success.
    name = line.substr(nameStart, pos - nameStart);
    pos += 3;
    const size_t digitsStart = pos;
    while (pos < line.size() && line[pos] >= '0' && line[pos] <= '9')
        ++pos;
    // Between one and nine digits, followed only by ";", so a trailing space fails the match. Nine
    // digits stay below `INT_MAX`, so `stoi` cannot throw for being out of range.
    if (pos == digitsStart || pos - digitsStart > 9 || line.substr(pos) != ";")
        return false;
    value = std::stoi(line.substr(digitsStart, pos - digitsStart));
    return true;
}

// ---------------------------------------------------------------------------
// Shape of the table and lookups at its edges

TEST(CommandTable, HoldsExactly465EntriesInIndexOrder)
{
    // `all()` is expected to be dense: entry i holds index i + 1, so a gap or a reordering stops
    // the test at the first bad position.
    const auto& table = CommandTable::all();
    ASSERT_EQ(table.size(), 465u);
    // Checked at compile time, so a change to the bounds fails the build before any test runs.
    static_assert(CommandTable::kFirst == 1 && CommandTable::kLast == 465 && CommandTable::kCount == 465, "");
    for (size_t i = 0; i < table.size(); ++i) {
        ASSERT_EQ(table[i].index, static_cast<int>(i) + 1);
        // `find` must return a pointer into the same table, not a copy.
        ASSERT_EQ(CommandTable::find(table[i].index), &table[i]);
        EXPECT_EQ(CommandTable::name(table[i].index), table[i].name);
    }
}

TEST(CommandTable, IndicesOutsideTheTableFindNothing)
{
    // Status indices are not table entries: `find` gives null and `name` gives an empty string for
    // them, just as for the other indices outside the table.
    for (int index : {0, -1, 466, 1000, CommandTable::kStatusFirst, CommandTable::kStatusLast, INT_MIN, INT_MAX}) {
        SCOPED_TRACE(index);
        EXPECT_EQ(CommandTable::find(index), nullptr);
        EXPECT_EQ(CommandTable::name(index), "");
    }
}

TEST(CommandTable, NamesAndConstantsAreUniqueAndOnlyPitchResetLacksAConstant)
{
    std::set<std::string> names, constants;
    for (const CommandInfo& c : CommandTable::all()) {
        SCOPED_TRACE(c.index);
        EXPECT_FALSE(c.name.empty());
        EXPECT_TRUE(names.insert(c.name).second) << "duplicate name " << c.name;
        // Indices 25..28 are the four Pitch Reset commands, the only entries allowed an empty
        // constant; every other entry must have one.
        const bool pitchReset = c.index >= 25 && c.index <= 28;
        EXPECT_EQ(c.constant.empty(), pitchReset) << c.constant;
        if (!c.constant.empty()) {
            EXPECT_TRUE(isConstantName(c.constant)) << c.constant;
            EXPECT_TRUE(constants.insert(c.constant).second) << "duplicate constant " << c.constant;
        }
    }
    // 461 is 465 commands minus the four without a constant.
    EXPECT_EQ(constants.size(), 461u);
}

TEST(CommandTable, LookupByConstantAndNameRoundTrips)
{
    for (const CommandInfo& c : CommandTable::all()) {
        SCOPED_TRACE(c.index);
        if (!c.constant.empty()) {
            EXPECT_EQ(CommandTable::indexOfConstant(c.constant), c.index);
        }
        // Every name resolves, including those of entries whose constant is empty.
        EXPECT_EQ(CommandTable::indexOfName(c.name), c.index);
    }
    // Both lookups need an exact, case-sensitive match: lowercase, a trailing space, an unknown
    // constant and an empty name all give -1.
    EXPECT_EQ(CommandTable::indexOfConstant(""), -1);  // Pitch Reset's empty constant matches nothing
    EXPECT_EQ(CommandTable::indexOfConstant("PITCH_RESET_A"), -1);
    EXPECT_EQ(CommandTable::indexOfConstant("play_pause_a"), -1);
    EXPECT_EQ(CommandTable::indexOfConstant("PLAY_PAUSE_A "), -1);
    EXPECT_EQ(CommandTable::indexOfName(""), -1);
    EXPECT_EQ(CommandTable::indexOfName("play/pause a"), -1);
}

TEST(CommandTable, KindNames)
{
    // These strings are the names the tests print when a kind differs.
    EXPECT_STREQ(kindName(K::Button), "button");
    EXPECT_STREQ(kindName(K::Toggle), "toggle");
    EXPECT_STREQ(kindName(K::Hold), "hold");
    EXPECT_STREQ(kindName(K::Continuous), "continuous");
    EXPECT_STREQ(kindName(K::Stepper), "stepper");
    EXPECT_STREQ(kindName(K::Jog), "jog");
}

// ---------------------------------------------------------------------------
// Spot checks: one or more entries of every layout formula

struct Spot {
    // `deck` is -1 for global commands, and `number` is 0 for commands that are not numbered
    // within their family.
    int index;
    const char* name;
    const char* constant;
    K kind;
    F family;
    int deck;
    int number;
};

TEST(CommandTable, SpotChecksAcrossEveryLayout)
{
    // Some indices are written as their layout formula. For example, 49 + 4 * 2 + 1 = 58 is Set
    // Hot Cue #3 B, and 314 + 9 * 2 + 7 = 339 is Effect Select 2 Group C (group C starts at 332,
    // the selects at +6).
    const Spot spots[] = {
        {1, "Play/Pause A", "PLAY_PAUSE_A", K::Button, F::PlayPause, 0, 0},
        {8, "Play Synchronized D", "PLAY_SYNCHRONIZED_D", K::Button, F::PlaySynchronized, 3, 0},
        {10, "Set Master B", "MASTER_B", K::Button, F::SetMaster, 1, 0},
        {13, "Sync A", "SYNC_A", K::Toggle, F::Sync, 0, 0},
        {24, "Pitch D", "PITCH_D", K::Continuous, F::Pitch, 3, 0},
        {25, "Pitch Reset A", "", K::Button, F::PitchReset, 0, 0},
        {28, "Pitch Reset D", "", K::Button, F::PitchReset, 3, 0},
        {29, "Pitch Bend Nudge (-4.00%) A", "PITCH_BEND_NUDGE_MINUS_A", K::Hold, F::PitchBendNudgeMinus, 0, 0},
        {36, "Pitch Bend Nudge (+4.00%) D", "PITCH_BEND_NUDGE_PLUS_D", K::Hold, F::PitchBendNudgePlus, 3, 0},
        {49, "Set Hot Cue #1 A", "HOT_CUE_1_A", K::Button, F::SetHotCue, 0, 1},
        {49 + 4 * 2 + 1, "Set Hot Cue #3 B", "HOT_CUE_3_B", K::Button, F::SetHotCue, 1, 3},
        {80, "Set Hot Cue #8 D", "HOT_CUE_8_D", K::Button, F::SetHotCue, 3, 8},
        {81 + 4 * 2 + 1, "Delete Hot Cue #3 B", "DELETE_HOT_CUE_3_B", K::Button, F::DeleteHotCue, 1, 3},
        {112, "Delete Hot Cue #8 D", "DELETE_HOT_CUE_8_D", K::Button, F::DeleteHotCue, 3, 8},
        {137, "Loop Size A", "LOOP_SIZE_A", K::Stepper, F::LoopSize, 0, 0},
        {164, "DVS Internal Mode D", "DVS_INTERNAL_MODE_D", K::Button, F::DvsInternalMode, 3, 0},
        {173, "Zezezevav #1 A", "ZEZEZEVAV_1_A", K::Continuous, F::Zezezevav, 0, 1},
        {174, "Zezezevav #2 A", "ZEZEZEVAV_2_A", K::Continuous, F::Zezezevav, 0, 2},
        {173 + 2 * 2 + 1, "Zezezevav #2 C", "ZEZEZEVAV_2_C", K::Continuous, F::Zezezevav, 2, 2},
        {182, "Zezezevav #2 On A", "ZEZEZEVAV_2_ON_A", K::Toggle, F::ZezezevavOn, 0, 2},
        {187, "Zezezevav #1 On D", "ZEZEZEVAV_1_ON_D", K::Toggle, F::ZezezevavOn, 3, 1},
        {189, "Cue/Stutter A", "CUE_STUTTER_A", K::Hold, F::CueStutter, 0, 0},
        {202, "Jog B", "JOG_B", K::Jog, F::Jog, 1, 0},
        {205, "Jog Scratch On A", "JOG_SCRATCH_ON_A", K::Hold, F::JogScratchOn, 0, 0},
        {209, "Seek A", "SEEK_A", K::Continuous, F::Seek, 0, 0},
        {221, "EQ High A", "EQ_HIGH_A", K::Continuous, F::EqHigh, 0, 0},
        {225, "EQ High Reset A", "EQ_HIGH_RESET_A", K::Button, F::EqHighReset, 0, 0},
        {229, "EQ High Kill A", "EQ_HIGH_KILL_A", K::Toggle, F::EqHighKill, 0, 0},
        {233, "EQ Mid A", "EQ_MID_A", K::Continuous, F::EqMid, 0, 0},
        {244, "EQ Mid Kill D", "EQ_MID_KILL_D", K::Toggle, F::EqMidKill, 3, 0},
        {245, "EQ Low A", "EQ_LOW_A", K::Continuous, F::EqLow, 0, 0},
        {256, "EQ Low Kill D", "EQ_LOW_KILL_D", K::Toggle, F::EqLowKill, 3, 0},
        {265, "PFL A", "PFL_A", K::Toggle, F::Pfl, 0, 0},
        {277, "Crossfader", "CROSSFADER", K::Continuous, F::Crossfader, -1, 0},
        {280, "Auto Crossfader Right", "AUTO_CROSSFADER_RIGHT", K::Button, F::AutoCrossfaderRight, -1, 0},
        {284, "Monitor Overdrive", "MONITOR_OVERDRIVE", K::Toggle, F::MonitorOverdrive, -1, 0},
        {292, "Punch D", "PUNCH_D", K::Toggle, F::Punch, 3, 0},
        {297, "Master Volume", "MASTER_VOLUME", K::Continuous, F::MasterVolume, -1, 0},
        {298, "FX Dry/Wet Group A", "FX_DRY_WET_GROUP_A", K::Continuous, F::FxDryWet, 0, 0},
        {313, "FX Low Band Group D", "FX_LOW_BAND_GROUP_D", K::Toggle, F::FxLowBand, 3, 0},
        {314, "Effect Param 1 Group A", "EFFECT_PARAM_1_GROUP_A", K::Continuous, F::EffectParam, 0, 1},
        {317, "Effect On 1 Group A", "EFFECT_ON_1_GROUP_A", K::Toggle, F::EffectOn, 0, 1},
        {322, "Effect Select 3 Group A", "EFFECT_SELECT_3_GROUP_A", K::Continuous, F::EffectSelect, 0, 3},
        {323, "Effect Param 1 Group B", "EFFECT_PARAM_1_GROUP_B", K::Continuous, F::EffectParam, 1, 1},
        {314 + 9 * 2 + 7, "Effect Select 2 Group C", "EFFECT_SELECT_2_GROUP_C", K::Continuous, F::EffectSelect, 2, 2},
        {349, "Effect Select 3 Group D", "EFFECT_SELECT_3_GROUP_D", K::Continuous, F::EffectSelect, 3, 3},
        {350, "FX Dry/Wet Reset Group A", "FX_DRY_WET_RESET_GROUP_A", K::Button, F::FxDryWetReset, 0, 0},
        {354, "Sampler Master Volume", "SAMPLER_MASTER_VOLUME", K::Continuous, F::SamplerMasterVolume, -1, 0},
        {357, "Sampler Preview Play/Stop", "SAMPLER_PREVIEW_PLAY_STOP", K::Button, F::SamplerPreviewPlayStop, -1, 0},
        {359, "Sampler Loop Size", "SAMPLER_LOOP_SIZE", K::Stepper, F::SamplerLoopSize, -1, 0},
        {361, "Sampler Play Pad #1", "SAMPLER_PLAY_PAD_1", K::Hold, F::SamplerPlayPad, -1, 1},
        {376, "Sampler Play Pad #16", "SAMPLER_PLAY_PAD_16", K::Hold, F::SamplerPlayPad, -1, 16},
        {377, "Gatewarp Pad A.1", "GATEWARP_PAD_A_1", K::Button, F::GatewarpPad, 0, 1},
        {377 + 8 + 2, "Gatewarp Pad B.3", "GATEWARP_PAD_B_3", K::Button, F::GatewarpPad, 1, 3},
        {408, "Gatewarp Pad D.8", "GATEWARP_PAD_D_8", K::Button, F::GatewarpPad, 3, 8},
        {413, "Playlist Select", "PLAYLIST_SELECT", K::Stepper, F::PlaylistSelect, -1, 0},
        {414, "Playlist Load A", "PLAYLIST_LOAD_A", K::Button, F::PlaylistLoad, 0, 0},
        {419, "Preview Play/Pause", "PREVIEW_PLAY_PAUSE", K::Button, F::PreviewPlayPause, -1, 0},
        {422, "Directory Select", "DIRECTORY_SELECT", K::Stepper, F::DirectorySelect, -1, 0},
        {427, "File Browser Select", "FILE_BROWSER_SELECT", K::Stepper, F::FileBrowserSelect, -1, 0},
        {433, "File Browser Load D", "FILE_BROWSER_LOAD_D", K::Button, F::FileBrowserLoad, 3, 0},
        {435, "Automix On/Off", "AUTOMIX_ON_OFF", K::Toggle, F::AutomixOnOff, -1, 0},
        {436, "Snap", "SNAP", K::Toggle, F::Snap, -1, 0},
        {437, "VST Dry/Wet Slot A", "VST_DRY_WET_SLOT_A", K::Continuous, F::VstDryWet, 0, 0},
        {442, "VST On Slot B", "VST_ON_SLOT_B", K::Toggle, F::VstOn, 1, 0},
        {445, "VST Set Insert/Send Signal Routing Slot A", "VST_INSERT_SEND_SIGNAL_ROUTING_SLOT_A", K::Toggle,
         F::VstRouting, 0, 0},
        {452, "VST Param 1 Slot D", "VST_PARAM_1_SLOT_D", K::Continuous, F::VstParam1, 3, 0},
        {456, "VST Param 2 Slot D", "VST_PARAM_2_SLOT_D", K::Continuous, F::VstParam2, 3, 0},
        {457, "Loop Move Size A", "LOOP_MOVE_SIZE_A", K::Stepper, F::LoopMoveSize, 0, 0},
        {461, "Cue/Play A", "CUE_PLAY_A", K::Hold, F::CuePlay, 0, 0},
        {465, "Disk Recorder", "DISK_RECORDER", K::Toggle, F::DiskRecorder, -1, 0},
    };
    for (const Spot& s : spots) {
        SCOPED_TRACE(s.index);
        // An index with no entry stops this row, because the field checks below would dereference
        // null.
        const CommandInfo* c = CommandTable::find(s.index);
        ASSERT_NE(c, nullptr);
        EXPECT_EQ(c->name, s.name);
        EXPECT_EQ(c->constant, s.constant);
        // Prints the kind's name, so a mismatch reads as a word rather than a number.
        EXPECT_EQ(c->kind, s.kind) << kindName(c->kind);
        EXPECT_EQ(c->family, s.family);
        EXPECT_EQ(c->deck, s.deck);
        EXPECT_EQ(c->number, s.number);
    }
}

// ---------------------------------------------------------------------------
// Families: first index (and the engine's named constant for it), size, kind

struct FamilyRow {
    F family;
    // For the effect families this is the index of the first member, found through a helper with
    // number 1 and group 0.
    int namedIndex;  // the CommandIndex constant the dispatcher uses
    int first;       // first index as numbered in the command list
    int count;
    K kind;
};

const std::vector<FamilyRow>& familyRows()
{
    namespace I = CommandIndex;
    // Built once on first use. The counts add up to 465, and the order follows the first indices.
    static const std::vector<FamilyRow> rows = {
        {F::PlayPause, I::PlayPause, 1, 4, K::Button},
        {F::PlaySynchronized, I::PlaySynchronized, 5, 4, K::Button},
        {F::SetMaster, I::SetMaster, 9, 4, K::Button},
        {F::Sync, I::Sync, 13, 4, K::Toggle},
        {F::SyncLock, I::SyncLock, 17, 4, K::Toggle},
        {F::Pitch, I::Pitch, 21, 4, K::Continuous},
        {F::PitchReset, I::PitchReset, 25, 4, K::Button},
        {F::PitchBendNudgeMinus, I::PitchBendNudgeMinus, 29, 4, K::Hold},
        {F::PitchBendNudgePlus, I::PitchBendNudgePlus, 33, 4, K::Hold},
        {F::KeyTuning, I::KeyTuning, 37, 4, K::Continuous},
        {F::KeyLock, I::KeyLock, 41, 4, K::Toggle},
        {F::Cue, I::Cue, 45, 4, K::Button},
        {F::SetHotCue, I::SetHotCue, 49, 32, K::Button},
        {F::DeleteHotCue, I::DeleteHotCue, 81, 32, K::Button},
        {F::Loop, I::Loop, 113, 4, K::Button},
        {F::Leap, I::Leap, 117, 4, K::Button},
        {F::LoopMoveBackward, I::LoopMoveBackward, 121, 4, K::Button},
        {F::LoopMoveForward, I::LoopMoveForward, 125, 4, K::Button},
        {F::LoopHalf, I::LoopHalf, 129, 4, K::Button},
        {F::LoopDouble, I::LoopDouble, 133, 4, K::Button},
        {F::LoopSize, I::LoopSize, 137, 4, K::Stepper},
        {F::LoopIn, I::LoopIn, 141, 4, K::Button},
        {F::LoopOut, I::LoopOut, 145, 4, K::Button},
        {F::Reloop, I::Reloop, 149, 4, K::Button},
        {F::DvsAbsoluteMode, I::DvsAbsoluteMode, 153, 4, K::Button},
        {F::DvsRelativeMode, I::DvsRelativeMode, 157, 4, K::Button},
        {F::DvsInternalMode, I::DvsInternalMode, 161, 4, K::Button},
        {F::Downbeat, I::Downbeat, 165, 4, K::Button},
        {F::StartPoint, I::StartPoint, 169, 4, K::Button},
        {F::Zezezevav, I::Zezezevav, 173, 8, K::Continuous},
        {F::ZezezevavOn, I::ZezezevavOn, 181, 8, K::Toggle},
        {F::CueStutter, I::CueStutter, 189, 4, K::Hold},
        {F::Rewind, I::Rewind, 193, 4, K::Button},
        {F::KeyReset, I::KeyReset, 197, 4, K::Button},
        {F::Jog, I::Jog, 201, 4, K::Jog},
        {F::JogScratchOn, I::JogScratchOn, 205, 4, K::Hold},
        {F::Seek, I::Seek, 209, 4, K::Continuous},
        {F::Gain, I::Gain, 213, 4, K::Continuous},
        {F::GainReset, I::GainReset, 217, 4, K::Button},
        {F::EqHigh, I::EqHigh, 221, 4, K::Continuous},
        {F::EqHighReset, I::EqHighReset, 225, 4, K::Button},
        {F::EqHighKill, I::EqHighKill, 229, 4, K::Toggle},
        {F::EqMid, I::EqMid, 233, 4, K::Continuous},
        {F::EqMidReset, I::EqMidReset, 237, 4, K::Button},
        {F::EqMidKill, I::EqMidKill, 241, 4, K::Toggle},
        {F::EqLow, I::EqLow, 245, 4, K::Continuous},
        {F::EqLowReset, I::EqLowReset, 249, 4, K::Button},
        {F::EqLowKill, I::EqLowKill, 253, 4, K::Toggle},
        {F::Filter, I::Filter, 257, 4, K::Continuous},
        {F::Volume, I::Volume, 261, 4, K::Continuous},
        {F::Pfl, I::Pfl, 265, 4, K::Toggle},
        {F::CrossfaderAssignLeft, I::CrossfaderAssignLeft, 269, 4, K::Button},
        {F::CrossfaderAssignRight, I::CrossfaderAssignRight, 273, 4, K::Button},
        {F::Crossfader, I::Crossfader, 277, 1, K::Continuous},
        {F::CrossfaderCurve, I::CrossfaderCurve, 278, 1, K::Continuous},
        {F::AutoCrossfaderLeft, I::AutoCrossfaderLeft, 279, 1, K::Button},
        {F::AutoCrossfaderRight, I::AutoCrossfaderRight, 280, 1, K::Button},
        {F::MonitorVolume, I::MonitorVolume, 281, 1, K::Continuous},
        {F::MonitorMix, I::MonitorMix, 282, 1, K::Continuous},
        {F::MonitorPhoneSplit, I::MonitorPhoneSplit, 283, 1, K::Toggle},
        {F::MonitorOverdrive, I::MonitorOverdrive, 284, 1, K::Toggle},
        {F::Balance, I::Balance, 285, 4, K::Continuous},
        {F::Punch, I::Punch, 289, 4, K::Toggle},
        {F::Cut, I::Cut, 293, 4, K::Toggle},
        {F::MasterVolume, I::MasterVolume, 297, 1, K::Continuous},
        {F::FxDryWet, I::FxDryWet, 298, 4, K::Continuous},
        {F::FxHighBand, I::FxHighBand, 302, 4, K::Toggle},
        {F::FxMidBand, I::FxMidBand, 306, 4, K::Toggle},
        {F::FxLowBand, I::FxLowBand, 310, 4, K::Toggle},
        {F::EffectParam, I::EffectGroupBlock, 314, 12, K::Continuous},
        {F::EffectOn, I::effectOnIndex(1, 0), 317, 12, K::Toggle},
        {F::EffectSelect, I::effectSelectIndex(1, 0), 320, 12, K::Continuous},
        {F::FxDryWetReset, I::FxDryWetReset, 350, 4, K::Button},
        {F::SamplerMasterVolume, I::SamplerMasterVolume, 354, 1, K::Continuous},
        {F::SamplerMasterVolumeReset, I::SamplerMasterVolumeReset, 355, 1, K::Button},
        {F::SamplerPfl, I::SamplerPfl, 356, 1, K::Toggle},
        {F::SamplerPreviewPlayStop, I::SamplerPreviewPlayStop, 357, 1, K::Button},
        {F::SamplerRecordLoop, I::SamplerRecordLoop, 358, 1, K::Button},
        {F::SamplerLoopSize, I::SamplerLoopSize, 359, 1, K::Stepper},
        {F::SamplerSync, I::SamplerSync, 360, 1, K::Toggle},
        {F::SamplerPlayPad, I::SamplerPlayPad, 361, 16, K::Hold},
        {F::GatewarpPad, I::GatewarpPad, 377, 32, K::Button},
        {F::PlaylistUp, I::PlaylistUp, 409, 1, K::Button},
        {F::PlaylistDown, I::PlaylistDown, 410, 1, K::Button},
        {F::PlaylistPageUp, I::PlaylistPageUp, 411, 1, K::Button},
        {F::PlaylistPageDown, I::PlaylistPageDown, 412, 1, K::Button},
        {F::PlaylistSelect, I::PlaylistSelect, 413, 1, K::Stepper},
        {F::PlaylistLoad, I::PlaylistLoad, 414, 4, K::Button},
        {F::PlaylistPreview, I::PlaylistPreview, 418, 1, K::Button},
        {F::PreviewPlayPause, I::PreviewPlayPause, 419, 1, K::Button},
        {F::DirectoryUp, I::DirectoryUp, 420, 1, K::Button},
        {F::DirectoryDown, I::DirectoryDown, 421, 1, K::Button},
        {F::DirectorySelect, I::DirectorySelect, 422, 1, K::Stepper},
        {F::DirectoryEnter, I::DirectoryEnter, 423, 1, K::Button},
        {F::DirectoryExit, I::DirectoryExit, 424, 1, K::Button},
        {F::FileBrowserUp, I::FileBrowserUp, 425, 1, K::Button},
        {F::FileBrowserDown, I::FileBrowserDown, 426, 1, K::Button},
        {F::FileBrowserSelect, I::FileBrowserSelect, 427, 1, K::Stepper},
        {F::FileBrowserEnter, I::FileBrowserEnter, 428, 1, K::Button},
        {F::FileBrowserExit, I::FileBrowserExit, 429, 1, K::Button},
        {F::FileBrowserLoad, I::FileBrowserLoad, 430, 4, K::Button},
        {F::FileBrowserPreview, I::FileBrowserPreview, 434, 1, K::Button},
        {F::AutomixOnOff, I::AutomixOnOff, 435, 1, K::Toggle},
        {F::Snap, I::Snap, 436, 1, K::Toggle},
        {F::VstDryWet, I::VstDryWet, 437, 4, K::Continuous},
        {F::VstOn, I::VstOn, 441, 4, K::Toggle},
        {F::VstRouting, I::VstRouting, 445, 4, K::Toggle},
        {F::VstParam1, I::VstParam1, 449, 4, K::Continuous},
        {F::VstParam2, I::VstParam2, 453, 4, K::Continuous},
        {F::LoopMoveSize, I::LoopMoveSize, 457, 4, K::Stepper},
        {F::CuePlay, I::CuePlay, 461, 4, K::Hold},
        {F::DiskRecorder, I::DiskRecorder, 465, 1, K::Toggle},
    };
    return rows;
}

// The three effect families are laid out nine per group (param, on and select, three of each), so
// their members do not form one run.
bool isEffectFamily(F f) { return f == F::EffectParam || f == F::EffectOn || f == F::EffectSelect; }

TEST(CommandTable, EveryFamilyHasItsFirstIndexSizeAndKind)
{
    // `all()` is walked in index order, so each family's vector is sorted and `front()` is its
    // lowest index.
    std::map<F, std::vector<const CommandInfo*>> byFamily;
    for (const CommandInfo& c : CommandTable::all())
        byFamily[c.family].push_back(&c);

    int total = 0;
    for (const FamilyRow& row : familyRows()) {
        SCOPED_TRACE("family starting at " + std::to_string(row.first));
        total += row.count;
        // The dispatcher's named index must agree with the list's numbering, or commands would be
        // sent to the wrong entry.
        EXPECT_EQ(row.namedIndex, row.first) << "named index constant";
        const auto it = byFamily.find(row.family);
        ASSERT_NE(it, byFamily.end());
        const auto& members = it->second;
        ASSERT_EQ(static_cast<int>(members.size()), row.count);
        EXPECT_EQ(members.front()->index, row.first);
        // The effect controls interleave by group; every other family is one run.
        if (!isEffectFamily(row.family)) {
            // For the effect families this check would fail: Effect Param starts at 314, but its
            // twelfth member is 343, not 325.
            EXPECT_EQ(members.back()->index, row.first + row.count - 1);
        }
        for (const CommandInfo* c : members)
            EXPECT_EQ(c->kind, row.kind) << c->name << " is " << kindName(c->kind);
    }
    EXPECT_EQ(total, 465);
    // A family that appears in the table but not in the list above would make the map larger than
    // the list.
    EXPECT_EQ(byFamily.size(), familyRows().size()) << "table uses a family the list above lacks";
}

TEST(CommandTable, PlainFamiliesTakeTheDeckFromTheirPosition)
{
    for (const FamilyRow& row : familyRows()) {
        // Families of more than four entries and the effect families are skipped here; their
        // positions follow their own formulas.
        const bool numbered = row.count > 4 || isEffectFamily(row.family);
        if (numbered)
            continue;  // checked against their layout formulas below
        for (int i = 0; i < row.count; ++i) {
            const CommandInfo* c = CommandTable::find(row.first + i);
            ASSERT_NE(c, nullptr);
            SCOPED_TRACE(c->name);
            // A family of four has one entry per deck, A to D in order; a family of one is global.
            EXPECT_EQ(c->deck, row.count == 4 ? i : -1);
            EXPECT_EQ(c->number, 0);
            if (row.count == 4) {
                // The deck letter closes both the name and the constant.
                EXPECT_EQ(c->name.back(), static_cast<char>('A' + i));
                // Pitch Reset has no constant, so only the name's final letter can be checked for
                // it.
                if (!c->constant.empty()) {
                    EXPECT_EQ(c->constant.substr(c->constant.size() - 2), std::string("_") + char('A' + i));
                }
            }
        }
    }
}

// Checks the index from the test's formula against the `CommandIndex` helper first, then the
// entry's family, deck and number. An `ASSERT` here returns only from this helper, so the
// remaining entries are still checked.
void expectEntry(int index, F family, int deck, int number, int helperIndex)
{
    SCOPED_TRACE("index " + std::to_string(index));
    EXPECT_EQ(helperIndex, index) << "CommandIndex helper disagrees with the layout";
    const CommandInfo* c = CommandTable::find(index);
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(c->family, family);
    EXPECT_EQ(c->deck, deck);
    EXPECT_EQ(c->number, number);
}

TEST(CommandTable, NumberedFamiliesFollowTheirLayoutFormulas)
{
    namespace I = CommandIndex;
    // Hot cues are grouped by cue number, with the four decks side by side (Set Hot Cue #5 C is 49
    // + 16 + 2 = 67). Gatewarp pads are grouped by deck, eight each (pad C.5 is 377 + 16 + 4 =
    // 397).
    for (int deck = 0; deck < 4; ++deck) {
        for (int n = 1; n <= 8; ++n) {
            expectEntry(49 + 4 * (n - 1) + deck, F::SetHotCue, deck, n, I::hotCueIndex(n, deck));
            expectEntry(81 + 4 * (n - 1) + deck, F::DeleteHotCue, deck, n, I::deleteHotCueIndex(n, deck));
            // Note the argument order: `gatewarpPadIndex` takes the deck first, while the other
            // helpers take the number first.
            expectEntry(377 + 8 * deck + (n - 1), F::GatewarpPad, deck, n, I::gatewarpPadIndex(deck, n));
        }
        // Two entries per deck, so number k of deck d sits at 2 * d + (k - 1) from the family's
        // start.
        for (int k = 1; k <= 2; ++k) {
            expectEntry(173 + 2 * deck + (k - 1), F::Zezezevav, deck, k, I::zezezevavIndex(k, deck));
            expectEntry(181 + 2 * deck + (k - 1), F::ZezezevavOn, deck, k, I::zezezevavOnIndex(k, deck));
        }
        // Each group takes nine entries: params at offsets 0..2, on at 3..5, select at 6..8.
        for (int j = 1; j <= 3; ++j) {
            expectEntry(314 + 9 * deck + (j - 1), F::EffectParam, deck, j, I::effectParamIndex(j, deck));
            expectEntry(314 + 9 * deck + 3 + (j - 1), F::EffectOn, deck, j, I::effectOnIndex(j, deck));
            expectEntry(314 + 9 * deck + 6 + (j - 1), F::EffectSelect, deck, j, I::effectSelectIndex(j, deck));
        }
    }
    // The sixteen sampler pads are global and numbered in order from 361.
    for (int n = 1; n <= 16; ++n)
        expectEntry(361 + (n - 1), F::SamplerPlayPad, -1, n, I::samplerPlayPadIndex(n));
}

// ---------------------------------------------------------------------------
// The display names, in index order, as one plain list

std::vector<std::string> plainNameList()
{
    std::vector<std::string> out;
    const std::string letters = "ABCD";
    // For each stem, appends the four deck versions in turn, so "Play/Pause A..D" comes before the
    // next stem's four names.
    auto abcd = [&](std::initializer_list<std::string> stems) {
        for (const std::string& stem : stems)
            for (char x : letters)
                out.push_back(stem + " " + x);
    };
    // Appends global names as given, one index each.
    auto each = [&](std::initializer_list<std::string> names) { out.insert(out.end(), names); };

    abcd({"Play/Pause", "Play Synchronized", "Set Master", "Sync", "Sync Lock", "Pitch", "Pitch Reset",
          "Pitch Bend Nudge (-4.00%)", "Pitch Bend Nudge (+4.00%)", "Key Tuning", "Key Lock", "Cue"});
    // The loop runs over cue numbers on the outside and decks inside, matching the hot-cue layout.
    for (int n = 1; n <= 8; ++n)
        abcd({"Set Hot Cue #" + std::to_string(n)});
    for (int n = 1; n <= 8; ++n)
        abcd({"Delete Hot Cue #" + std::to_string(n)});
    abcd({"Loop", "Leap", "Loop Move Backward", "Loop Move Forward", "Loop Half", "Loop Double", "Loop Size",
          "Loop In", "Loop Out", "Reloop", "DVS Absolute Mode", "DVS Relative Mode", "DVS Internal Mode",
          "Downbeat", "Start Point"});
    // Here the deck letter is the outer loop and the number the inner, the reverse of the hot
    // cues.
    for (char x : letters)
        for (int k = 1; k <= 2; ++k)
            out.push_back("Zezezevav #" + std::to_string(k) + " " + x);
    for (char x : letters)
        for (int k = 1; k <= 2; ++k)
            out.push_back("Zezezevav #" + std::to_string(k) + " On " + x);
    abcd({"Cue/Stutter", "Rewind", "Key Reset", "Jog", "Jog Scratch On", "Seek", "Gain", "Gain Reset", "EQ High",
          "EQ High Reset", "EQ High Kill", "EQ Mid", "EQ Mid Reset", "EQ Mid Kill", "EQ Low", "EQ Low Reset",
          "EQ Low Kill", "Filter", "Volume", "PFL", "Crossfader Assign Left", "Crossfader Assign Right"});
    each({"Crossfader", "Crossfader Curve", "Auto Crossfader Left", "Auto Crossfader Right", "Monitor Volume",
          "Monitor Mix", "Monitor Phone Split", "Monitor Overdrive"});
    abcd({"Balance", "Punch", "Cut"});
    each({"Master Volume"});
    abcd({"FX Dry/Wet Group", "FX High Band Group", "FX Mid Band Group", "FX Low Band Group"});
    // For each group, the order is all three params, then all three on switches, then all three
    // selects.
    for (char x : letters)
        for (const char* control : {"Param", "On", "Select"})
            for (int j = 1; j <= 3; ++j)
                out.push_back(std::string("Effect ") + control + " " + std::to_string(j) + " Group " + x);
    abcd({"FX Dry/Wet Reset Group"});
    each({"Sampler Master Volume", "Sampler Master Volume Reset", "Sampler PFL", "Sampler Preview Play/Stop",
          "Sampler Record Loop", "Sampler Loop Size", "Sampler Sync"});
    for (int n = 1; n <= 16; ++n)
        out.push_back("Sampler Play Pad #" + std::to_string(n));
    // Pads are grouped by deck letter, and the names use a dot, as in "Gatewarp Pad A.1".
    for (char x : letters)
        for (int n = 1; n <= 8; ++n)
            out.push_back(std::string("Gatewarp Pad ") + x + "." + std::to_string(n));
    each({"Playlist Up", "Playlist Down", "Playlist Page Up", "Playlist Page Down", "Playlist Select"});
    abcd({"Playlist Load"});
    each({"Playlist Preview", "Preview Play/Pause", "Directory Up", "Directory Down", "Directory Select",
          "Directory Enter", "Directory Exit", "File Browser Up", "File Browser Down", "File Browser Select",
          "File Browser Enter", "File Browser Exit"});
    abcd({"File Browser Load"});
    each({"File Browser Preview", "Automix On/Off", "Snap"});
    abcd({"VST Dry/Wet Slot", "VST On Slot", "VST Set Insert/Send Signal Routing Slot", "VST Param 1 Slot",
          "VST Param 2 Slot", "Loop Move Size", "Cue/Play"});
    each({"Disk Recorder"});
    return out;
}

TEST(CommandTable, DisplayNamesInIndexOrderMatchThePlainList)
{
    const std::vector<std::string> expected = plainNameList();
    // A wrong count means the list itself is out of step, so the comparison is not run.
    ASSERT_EQ(expected.size(), 465u);
    // An `ASSERT` stops at the first mismatch, so a name inserted or lost is reported once rather
    // than at every later index.
    for (size_t i = 0; i < expected.size(); ++i)
        ASSERT_EQ(CommandTable::name(static_cast<int>(i) + 1), expected[i]) << "index " << i + 1;
}

// ---------------------------------------------------------------------------
// Script header

std::vector<std::string> splitLines(const std::string& text)
{
    // `getline` yields no empty last element after a final newline, so the line count equals the
    // number of newline-terminated lines.
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

TEST(ScriptHeader, DeclaresOneConstantPerCommandValuedAtItsIndex)
{
    const std::string text = scriptHeaderText();
    ASSERT_FALSE(text.empty());
    // The text must end in a newline and must contain no carriage return, so the file has
    // line-feed endings only.
    EXPECT_EQ(text.back(), '\n');
    EXPECT_EQ(text.find('\r'), std::string::npos);

    const std::vector<std::string> lines = splitLines(text);
    ASSERT_FALSE(lines.empty());
    ASSERT_EQ(lines.front().rfind("/*", 0), 0u) << "opens with the comment block";
    size_t body = 0;
    while (body < lines.size() && lines[body].find("*/") == std::string::npos)
        ++body;
    ASSERT_LT(body + 1, lines.size()) << "comment block never closes";
    EXPECT_EQ(lines[body], " */");
    ++body;
    EXPECT_EQ(lines[body], "") << "blank line between comment and constants";
    ++body;

    // The script builder rejects preprocessor lines other than #include/#if, so
    // a guard or #define slipped into the header would break every script.
    for (const std::string& line : lines)
        EXPECT_NE(line.rfind("#", 0), 0u) << line;

    // Collected in table order, so the i-th declaration must name the i-th command that has a
    // constant.
    std::vector<const CommandInfo*> withConstant;
    for (const CommandInfo& c : CommandTable::all())
        if (!c.constant.empty())
            withConstant.push_back(&c);
    // After the comment block and the blank line, every remaining line must be a declaration:
    // nothing extra, nothing missing.
    ASSERT_EQ(lines.size() - body, withConstant.size());
    ASSERT_EQ(withConstant.size(), 461u);
    for (size_t i = 0; i < withConstant.size(); ++i) {
        const std::string& line = lines[body + i];
        std::string name;
        int value = -1;
        ASSERT_TRUE(parseDeclaration(line, name, value)) << line;
        EXPECT_EQ(name, withConstant[i]->constant) << line;
        EXPECT_EQ(value, withConstant[i]->index) << line;
        // The parsed name must also resolve back to the same value through the table lookup.
        EXPECT_EQ(CommandTable::indexOfConstant(name), value) << line;
    }
    EXPECT_EQ(lines[body], "const int PLAY_PAUSE_A = 1;");
    // The 24th declaration is index 24, because every index up to 24 has a constant.
    EXPECT_EQ(lines[body + 23], "const int PITCH_D = 24;");
    EXPECT_EQ(lines[body + 24], "const int PITCH_BEND_NUDGE_MINUS_A = 29;");  // 25..28 have no constant
    EXPECT_EQ(lines.back(), "const int DISK_RECORDER = 465;");
}

// The header shipped with the scripts must be what the table produces. After an
// intended change run this test with PT_REGENERATE_GOLDEN=1 to rewrite it.
TEST(ScriptHeader, ShippedHeaderMatchesTheTable)
{
    // `PT_SOURCE_DIR` is a build macro, so the test reads the header in the source tree rather
    // than a copy in the build tree.
    const std::string path = std::string(PT_SOURCE_DIR) + "/resources/scripts/pt_commands.h";
    const std::string expected = scriptHeaderText();

    const char* regenerate = std::getenv("PT_REGENERATE_GOLDEN");
    // Only the exact value "1" triggers the rewrite; any other value, or no variable, only
    // compares.
    if (regenerate != nullptr && std::string(regenerate) == "1") {
        // Opened in binary mode with truncation, so line endings are written as generated and no
        // old content remains.
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        ASSERT_TRUE(out) << "cannot write " << path;
        out << expected;
        out.close();
        // Checked again after `close`, so a failure while flushing is reported as well.
        ASSERT_TRUE(out) << "cannot write " << path;
        std::cout << "[ rewrote  ] " << path << "\n";
    }

    // A regenerating run also falls through to this comparison, which reads back the file it has
    // just written.
    std::ifstream in(path, std::ios::binary);
    ASSERT_TRUE(in) << path << " is missing; run with PT_REGENERATE_GOLDEN=1 to create it";
    std::ostringstream shipped;
    shipped << in.rdbuf();
    // A plain boolean check, so a mismatch prints only the message, not both full header texts.
    EXPECT_TRUE(shipped.str() == expected)
        << path << " differs from scriptHeaderText(); run with PT_REGENERATE_GOLDEN=1 if the change is intended";
}

} // namespace
} // namespace pt
