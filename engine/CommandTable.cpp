/*
 * Builds the ordered command table once, numbering each row by its position, and answers lookups
 * by index, by constant and by display name. buildTable drives a Builder whose layout helpers
 * expand one name pattern into rows for each deck or number, with fill putting in the deck letter
 * and the number. all() keeps the table in a function-local static, so the table is built on first
 * use. lookups() builds its two hash maps from that table in the same way, so a call to
 * indexOfConstant or indexOfName also builds the table. Row order is the numbering: inserting,
 * removing or moving a call in buildTable shifts the index of every later row.
 */
#include "engine/CommandTable.h"

#include <unordered_map>

namespace pt {

// Gives a lower-case label for each of the six kinds. A value outside them falls through the
// switch to the final return.
const char* kindName(CommandKind kind)
{
    switch (kind) {
    case CommandKind::Button: return "button";
    case CommandKind::Toggle: return "toggle";
    case CommandKind::Hold: return "hold";
    case CommandKind::Continuous: return "continuous";
    case CommandKind::Stepper: return "stepper";
    case CommandKind::Jog: return "jog";
    }
    return "";
}

namespace {

using F = CommandFamily;
using K = CommandKind;

// Fills "{X}" with the deck letter and "{n}" with the number. Braces keep the
// placeholders apart from letters that belong to the text ("FX", "VST").
std::string fill(const char* pattern, int deck, int number)
{
    // Walks the pattern one character at a time. For "HOT_CUE_{n}_{X}" with deck 2 and number 3,
    // the result is "HOT_CUE_3_C".
    std::string out;
    for (const char* p = pattern; *p != '\0'; ++p) {
        // The && chain stops at the first mismatch, so a '{' just before the terminator never
        // reads past it.
        if (p[0] == '{' && p[1] == 'X' && p[2] == '}') {
            // The deck letter is 'A' plus the deck, so decks 0..3 give A..D. Single and numbered
            // rows pass deck -1, but none of their patterns contain {X}.
            out += static_cast<char>('A' + deck);
            // Adding two here, plus the loop's ++p, steps over the whole three-character
            // placeholder.
            p += 2;
        } else if (p[0] == '{' && p[1] == 'n' && p[2] == '}') {
            // The number is written without padding, so sampler pad 16 gives
            // "SAMPLER_PLAY_PAD_16".
            out += std::to_string(number);
            p += 2;
        } else {
            out += *p;
        }
    }
    return out;
}

// Appends entries in index order; each layout helper mirrors one way the
// families are laid out in the numbering.
class Builder {
public:
    // Holds the rows in index order; add assigns each row's index from its position.
    std::vector<CommandInfo> rows;

    void add(F family, K kind, const char* name, const char* constant, int deck, int number)
    {
        // The index comes from rows.size() before the push, so the first row gets 1 and each later
        // row one more. The name and the constant go through the same fill with the same deck and
        // number.
        rows.push_back({static_cast<int>(rows.size()) + 1, fill(name, deck, number),
                        fill(constant, deck, number), kind, family, deck, number});
    }

    void single(F family, K kind, const char* name, const char* constant)
    {
        // Global rows carry deck -1 and number 0.
        add(family, kind, name, constant, -1, 0);
    }

    void perDeck(F family, K kind, const char* name, const char* constant, int number = 0)
    {
        // Four rows, decks A to D, sharing one number, which is 0 unless given.
        for (int deck = 0; deck < 4; ++deck)
            add(family, kind, name, constant, deck, number);
    }

    // Blocks of four decks, one block per number (hot cues).
    void numberMajor(F family, K kind, int count, const char* name, const char* constant)
    {
        // The number changes slowest. For hot cues with count 8, this gives
        // HOT_CUE_1_A..HOT_CUE_1_D, then HOT_CUE_2_A and so on, 32 rows in all.
        for (int n = 1; n <= count; ++n)
            perDeck(family, kind, name, constant, n);
    }

    // All numbers of deck A, then of deck B, ... (ZezezEvav knobs, Gatewarp pads).
    void deckMajor(F family, K kind, int count, const char* name, const char* constant)
    {
        // The deck changes slowest. For Gatewarp pads with count 8, A.1..A.8 come before B.1, 32
        // rows in all.
        for (int deck = 0; deck < 4; ++deck)
            for (int n = 1; n <= count; ++n)
                add(family, kind, name, constant, deck, n);
    }

    // Numbered, not per deck (sampler pads).
    void numbered(F family, K kind, int count, const char* name, const char* constant)
    {
        // Rows numbered 1..count with deck -1. The sampler pads give SAMPLER_PLAY_PAD_1 to
        // SAMPLER_PLAY_PAD_16.
        for (int n = 1; n <= count; ++n)
            add(family, kind, name, constant, -1, n);
    }
};

std::vector<CommandInfo> buildTable()
{
    // Each call appends after the previous one, so the order of these calls is the command
    // numbering. The first row, PLAY_PAUSE_A, gets index 1.
    Builder b;
    b.perDeck(F::PlayPause, K::Button, "Play/Pause {X}", "PLAY_PAUSE_{X}");
    b.perDeck(F::PlaySynchronized, K::Button, "Play Synchronized {X}", "PLAY_SYNCHRONIZED_{X}");
    b.perDeck(F::SetMaster, K::Button, "Set Master {X}", "MASTER_{X}");
    b.perDeck(F::Sync, K::Toggle, "Sync {X}", "SYNC_{X}");
    b.perDeck(F::SyncLock, K::Toggle, "Sync Lock {X}", "SYNC_LOCK_{X}");
    b.perDeck(F::Pitch, K::Continuous, "Pitch {X}", "PITCH_{X}");
    // Scripts reset the pitch with set(PITCH_X, 0.5); these have no constant.
    b.perDeck(F::PitchReset, K::Button, "Pitch Reset {X}", "");
    b.perDeck(F::PitchBendNudgeMinus, K::Hold, "Pitch Bend Nudge (-4.00%) {X}", "PITCH_BEND_NUDGE_MINUS_{X}");
    b.perDeck(F::PitchBendNudgePlus, K::Hold, "Pitch Bend Nudge (+4.00%) {X}", "PITCH_BEND_NUDGE_PLUS_{X}");
    b.perDeck(F::KeyTuning, K::Continuous, "Key Tuning {X}", "KEY_TUNING_{X}");
    b.perDeck(F::KeyLock, K::Toggle, "Key Lock {X}", "KEY_LOCK_{X}");
    b.perDeck(F::Cue, K::Button, "Cue {X}", "CUE_{X}");
    b.numberMajor(F::SetHotCue, K::Button, 8, "Set Hot Cue #{n} {X}", "HOT_CUE_{n}_{X}");
    b.numberMajor(F::DeleteHotCue, K::Button, 8, "Delete Hot Cue #{n} {X}", "DELETE_HOT_CUE_{n}_{X}");
    b.perDeck(F::Loop, K::Button, "Loop {X}", "LOOP_{X}");
    b.perDeck(F::Leap, K::Button, "Leap {X}", "LEAP_{X}");
    b.perDeck(F::LoopMoveBackward, K::Button, "Loop Move Backward {X}", "LOOP_MOVE_BACKWARD_{X}");
    b.perDeck(F::LoopMoveForward, K::Button, "Loop Move Forward {X}", "LOOP_MOVE_FORWARD_{X}");
    b.perDeck(F::LoopHalf, K::Button, "Loop Half {X}", "LOOP_HALF_{X}");
    b.perDeck(F::LoopDouble, K::Button, "Loop Double {X}", "LOOP_DOUBLE_{X}");
    b.perDeck(F::LoopSize, K::Stepper, "Loop Size {X}", "LOOP_SIZE_{X}");
    b.perDeck(F::LoopIn, K::Button, "Loop In {X}", "LOOP_IN_{X}");
    b.perDeck(F::LoopOut, K::Button, "Loop Out {X}", "LOOP_OUT_{X}");
    b.perDeck(F::Reloop, K::Button, "Reloop {X}", "RELOOP_{X}");
    b.perDeck(F::DvsAbsoluteMode, K::Button, "DVS Absolute Mode {X}", "DVS_ABSOLUTE_MODE_{X}");
    b.perDeck(F::DvsRelativeMode, K::Button, "DVS Relative Mode {X}", "DVS_RELATIVE_MODE_{X}");
    b.perDeck(F::DvsInternalMode, K::Button, "DVS Internal Mode {X}", "DVS_INTERNAL_MODE_{X}");
    b.perDeck(F::Downbeat, K::Button, "Downbeat {X}", "DOWNBEAT_{X}");
    b.perDeck(F::StartPoint, K::Button, "Start Point {X}", "START_POINT_{X}");
    // Both Zezezevav families use deckMajor, so both numbers of one deck are adjacent, unlike the
    // hot cues above.
    b.deckMajor(F::Zezezevav, K::Continuous, 2, "Zezezevav #{n} {X}", "ZEZEZEVAV_{n}_{X}");
    b.deckMajor(F::ZezezevavOn, K::Toggle, 2, "Zezezevav #{n} On {X}", "ZEZEZEVAV_{n}_ON_{X}");
    b.perDeck(F::CueStutter, K::Hold, "Cue/Stutter {X}", "CUE_STUTTER_{X}");
    b.perDeck(F::Rewind, K::Button, "Rewind {X}", "REWIND_{X}");
    b.perDeck(F::KeyReset, K::Button, "Key Reset {X}", "KEY_RESET_{X}");
    b.perDeck(F::Jog, K::Jog, "Jog {X}", "JOG_{X}");
    b.perDeck(F::JogScratchOn, K::Hold, "Jog Scratch On {X}", "JOG_SCRATCH_ON_{X}");
    b.perDeck(F::Seek, K::Continuous, "Seek {X}", "SEEK_{X}");
    b.perDeck(F::Gain, K::Continuous, "Gain {X}", "GAIN_{X}");
    b.perDeck(F::GainReset, K::Button, "Gain Reset {X}", "GAIN_RESET_{X}");
    b.perDeck(F::EqHigh, K::Continuous, "EQ High {X}", "EQ_HIGH_{X}");
    b.perDeck(F::EqHighReset, K::Button, "EQ High Reset {X}", "EQ_HIGH_RESET_{X}");
    b.perDeck(F::EqHighKill, K::Toggle, "EQ High Kill {X}", "EQ_HIGH_KILL_{X}");
    b.perDeck(F::EqMid, K::Continuous, "EQ Mid {X}", "EQ_MID_{X}");
    b.perDeck(F::EqMidReset, K::Button, "EQ Mid Reset {X}", "EQ_MID_RESET_{X}");
    b.perDeck(F::EqMidKill, K::Toggle, "EQ Mid Kill {X}", "EQ_MID_KILL_{X}");
    b.perDeck(F::EqLow, K::Continuous, "EQ Low {X}", "EQ_LOW_{X}");
    b.perDeck(F::EqLowReset, K::Button, "EQ Low Reset {X}", "EQ_LOW_RESET_{X}");
    b.perDeck(F::EqLowKill, K::Toggle, "EQ Low Kill {X}", "EQ_LOW_KILL_{X}");
    b.perDeck(F::Filter, K::Continuous, "Filter {X}", "FILTER_{X}");
    b.perDeck(F::Volume, K::Continuous, "Volume {X}", "VOLUME_{X}");
    b.perDeck(F::Pfl, K::Toggle, "PFL {X}", "PFL_{X}");
    b.perDeck(F::CrossfaderAssignLeft, K::Button, "Crossfader Assign Left {X}", "CROSSFADER_ASSIGN_LEFT_{X}");
    b.perDeck(F::CrossfaderAssignRight, K::Button, "Crossfader Assign Right {X}", "CROSSFADER_ASSIGN_RIGHT_{X}");
    b.single(F::Crossfader, K::Continuous, "Crossfader", "CROSSFADER");
    b.single(F::CrossfaderCurve, K::Continuous, "Crossfader Curve", "CROSSFADER_CURVE");
    b.single(F::AutoCrossfaderLeft, K::Button, "Auto Crossfader Left", "AUTO_CROSSFADER_LEFT");
    b.single(F::AutoCrossfaderRight, K::Button, "Auto Crossfader Right", "AUTO_CROSSFADER_RIGHT");
    b.single(F::MonitorVolume, K::Continuous, "Monitor Volume", "MONITOR_VOLUME");
    b.single(F::MonitorMix, K::Continuous, "Monitor Mix", "MONITOR_MIX");
    b.single(F::MonitorPhoneSplit, K::Toggle, "Monitor Phone Split", "MONITOR_PHONE_SPLIT");
    b.single(F::MonitorOverdrive, K::Toggle, "Monitor Overdrive", "MONITOR_OVERDRIVE");
    b.perDeck(F::Balance, K::Continuous, "Balance {X}", "BALANCE_{X}");
    b.perDeck(F::Punch, K::Toggle, "Punch {X}", "PUNCH_{X}");
    b.perDeck(F::Cut, K::Toggle, "Cut {X}", "CUT_{X}");
    b.single(F::MasterVolume, K::Continuous, "Master Volume", "MASTER_VOLUME");
    b.perDeck(F::FxDryWet, K::Continuous, "FX Dry/Wet Group {X}", "FX_DRY_WET_GROUP_{X}");
    b.perDeck(F::FxHighBand, K::Toggle, "FX High Band Group {X}", "FX_HIGH_BAND_GROUP_{X}");
    b.perDeck(F::FxMidBand, K::Toggle, "FX Mid Band Group {X}", "FX_MID_BAND_GROUP_{X}");
    b.perDeck(F::FxLowBand, K::Toggle, "FX Low Band Group {X}", "FX_LOW_BAND_GROUP_{X}");
    // Group-major: the nine controls of one effect group are consecutive.
    for (int group = 0; group < 4; ++group) {
        for (int j = 1; j <= 3; ++j)
            b.add(F::EffectParam, K::Continuous, "Effect Param {n} Group {X}", "EFFECT_PARAM_{n}_GROUP_{X}", group, j);
        for (int j = 1; j <= 3; ++j)
            b.add(F::EffectOn, K::Toggle, "Effect On {n} Group {X}", "EFFECT_ON_{n}_GROUP_{X}", group, j);
        for (int j = 1; j <= 3; ++j)
            b.add(F::EffectSelect, K::Continuous, "Effect Select {n} Group {X}", "EFFECT_SELECT_{n}_GROUP_{X}", group, j);
    }
    b.perDeck(F::FxDryWetReset, K::Button, "FX Dry/Wet Reset Group {X}", "FX_DRY_WET_RESET_GROUP_{X}");
    b.single(F::SamplerMasterVolume, K::Continuous, "Sampler Master Volume", "SAMPLER_MASTER_VOLUME");
    b.single(F::SamplerMasterVolumeReset, K::Button, "Sampler Master Volume Reset", "SAMPLER_MASTER_VOLUME_RESET");
    b.single(F::SamplerPfl, K::Toggle, "Sampler PFL", "SAMPLER_PFL");
    b.single(F::SamplerPreviewPlayStop, K::Button, "Sampler Preview Play/Stop", "SAMPLER_PREVIEW_PLAY_STOP");
    b.single(F::SamplerRecordLoop, K::Button, "Sampler Record Loop", "SAMPLER_RECORD_LOOP");
    b.single(F::SamplerLoopSize, K::Stepper, "Sampler Loop Size", "SAMPLER_LOOP_SIZE");
    b.single(F::SamplerSync, K::Toggle, "Sampler Sync", "SAMPLER_SYNC");
    b.numbered(F::SamplerPlayPad, K::Hold, 16, "Sampler Play Pad #{n}", "SAMPLER_PLAY_PAD_{n}");
    // Gatewarp names put the deck before the number ("Gatewarp Pad A.1"), while the layout is
    // still deck-major.
    b.deckMajor(F::GatewarpPad, K::Button, 8, "Gatewarp Pad {X}.{n}", "GATEWARP_PAD_{X}_{n}");
    b.single(F::PlaylistUp, K::Button, "Playlist Up", "PLAYLIST_UP");
    b.single(F::PlaylistDown, K::Button, "Playlist Down", "PLAYLIST_DOWN");
    b.single(F::PlaylistPageUp, K::Button, "Playlist Page Up", "PLAYLIST_PAGE_UP");
    b.single(F::PlaylistPageDown, K::Button, "Playlist Page Down", "PLAYLIST_PAGE_DOWN");
    b.single(F::PlaylistSelect, K::Stepper, "Playlist Select", "PLAYLIST_SELECT");
    b.perDeck(F::PlaylistLoad, K::Button, "Playlist Load {X}", "PLAYLIST_LOAD_{X}");
    b.single(F::PlaylistPreview, K::Button, "Playlist Preview", "PLAYLIST_PREVIEW");
    b.single(F::PreviewPlayPause, K::Button, "Preview Play/Pause", "PREVIEW_PLAY_PAUSE");
    b.single(F::DirectoryUp, K::Button, "Directory Up", "DIRECTORY_UP");
    b.single(F::DirectoryDown, K::Button, "Directory Down", "DIRECTORY_DOWN");
    b.single(F::DirectorySelect, K::Stepper, "Directory Select", "DIRECTORY_SELECT");
    b.single(F::DirectoryEnter, K::Button, "Directory Enter", "DIRECTORY_ENTER");
    b.single(F::DirectoryExit, K::Button, "Directory Exit", "DIRECTORY_EXIT");
    b.single(F::FileBrowserUp, K::Button, "File Browser Up", "FILE_BROWSER_UP");
    b.single(F::FileBrowserDown, K::Button, "File Browser Down", "FILE_BROWSER_DOWN");
    b.single(F::FileBrowserSelect, K::Stepper, "File Browser Select", "FILE_BROWSER_SELECT");
    b.single(F::FileBrowserEnter, K::Button, "File Browser Enter", "FILE_BROWSER_ENTER");
    b.single(F::FileBrowserExit, K::Button, "File Browser Exit", "FILE_BROWSER_EXIT");
    b.perDeck(F::FileBrowserLoad, K::Button, "File Browser Load {X}", "FILE_BROWSER_LOAD_{X}");
    b.single(F::FileBrowserPreview, K::Button, "File Browser Preview", "FILE_BROWSER_PREVIEW");
    b.single(F::AutomixOnOff, K::Toggle, "Automix On/Off", "AUTOMIX_ON_OFF");
    b.single(F::Snap, K::Toggle, "Snap", "SNAP");
    b.perDeck(F::VstDryWet, K::Continuous, "VST Dry/Wet Slot {X}", "VST_DRY_WET_SLOT_{X}");
    b.perDeck(F::VstOn, K::Toggle, "VST On Slot {X}", "VST_ON_SLOT_{X}");
    b.perDeck(F::VstRouting, K::Toggle, "VST Set Insert/Send Signal Routing Slot {X}",
              "VST_INSERT_SEND_SIGNAL_ROUTING_SLOT_{X}");
    b.perDeck(F::VstParam1, K::Continuous, "VST Param 1 Slot {X}", "VST_PARAM_1_SLOT_{X}");
    b.perDeck(F::VstParam2, K::Continuous, "VST Param 2 Slot {X}", "VST_PARAM_2_SLOT_{X}");
    b.perDeck(F::LoopMoveSize, K::Stepper, "Loop Move Size {X}", "LOOP_MOVE_SIZE_{X}");
    b.perDeck(F::CuePlay, K::Hold, "Cue/Play {X}", "CUE_PLAY_{X}");
    b.single(F::DiskRecorder, K::Toggle, "Disk Recorder", "DISK_RECORDER");
    // b is a local, so returning its member without std::move would copy the whole vector.
    return std::move(b.rows);
}

// Reverse maps from a constant and from a display name back to the command index.
struct Lookups {
    std::unordered_map<std::string, int> byConstant;
    std::unordered_map<std::string, int> byName;
};

const Lookups& lookups()
{
    // Built once on the first call, from the table that all() returns. C++ initialises a
    // function-local static only once, even when first calls run concurrently.
    static const Lookups maps = [] {
        Lookups m;
        for (const CommandInfo& c : CommandTable::all()) {
            // Rows with an empty constant, such as Pitch Reset, get no constant entry. Looking up
            // an empty constant therefore finds nothing.
            if (!c.constant.empty())
                m.byConstant.emplace(c.constant, c.index);
            // emplace keeps the first entry on a duplicate key, so if two rows ever share a name,
            // the lower index wins.
            m.byName.emplace(c.name, c.index);
        }
        return m;
    }();
    return maps;
}

// Returns -1 for an unknown key, and callers must check for it before using the result as an
// index.
int lookup(const std::unordered_map<std::string, int>& map, const std::string& key)
{
    const auto it = map.find(key);
    return it == map.end() ? -1 : it->second;
}

} // namespace

namespace CommandTable {

const std::vector<CommandInfo>& all()
{
    // Built by buildTable on the first call and returned by reference afterwards. The vector is
    // never changed after that, so the pointers that find hands out stay valid.
    static const std::vector<CommandInfo> table = buildTable();
    return table;
}

const CommandInfo* find(int index)
{
    // The bounds check keeps an out-of-range index from reading outside the vector; callers get
    // null instead.
    if (index < kFirst || index > kLast)
        return nullptr;
    // Rows are stored contiguously in index order, so a command sits at offset index - kFirst.
    return &all()[static_cast<size_t>(index - kFirst)];
}

std::string name(int index)
{
    const CommandInfo* info = find(index);
    // An unknown index gives an empty name rather than failing.
    return info != nullptr ? info->name : std::string();
}

int indexOfConstant(const std::string& constant)
{
    // Exact, case-sensitive match on the filled constant, such as "HOT_CUE_3_C". Returns -1 when
    // there is no such constant.
    return lookup(lookups().byConstant, constant);
}

int indexOfName(const std::string& displayName)
{
    // Exact match on the filled display name, such as "Set Hot Cue #3 C". Returns -1 when there is
    // no such name.
    return lookup(lookups().byName, displayName);
}

} // namespace CommandTable

} // namespace pt
