/*
 * Holds the profile facts that live in code: a table indexed by profile number, the maker list,
 * the port-name rules of auto-detection, and per-profile switches for LED pacing, model variants,
 * jog resolution and start-up messages. Each accessor returns a constant or a function-local
 * static, so callers may keep the reference and nothing changes after first use. info maps an
 * out-of-range number to profile 0. The switch-based functions give their default answer for any
 * profile they do not list. The output refresher reads the table flags, pacing and start-up
 * messages whenever its selection changes.
 */
#include "midi/ControllerProfiles.h"

#include <array>
#include <cctype>
#include <cstring>

namespace pt
{

namespace
{
    using C = ControllerProfileInfo::Coverage;
    // kHid is the note of profiles 19 and 21 and kRawUsb that of profile 34. Every other row
    // carries null.
    constexpr const char* kHid = "a USB HID device: not reachable through MIDI here";
    constexpr const char* kRawUsb = "without the maker's MIDI driver a raw USB device: not reachable through MIDI here";

    // Input handlers exist for every profile but 0, 2, 8 and 19; output refreshers for
    // the profiles listed with `true` in the fourth column.
    const std::array<ControllerProfileInfo, ControllerProfiles::kNumProfiles> profiles { {
        { "GENERIC CONTROLLER",          "",               false, false, C::None,    nullptr },
        { "HERCULES CONSOLE MK2",        "HERCULES",       true,  true,  C::Full,    nullptr },
        { "KONTROL DJ KDJ-500",          "",               false, false, C::None,    nullptr },
        { "EKS XP10 & XP5",              "EKS",            true,  false, C::None,    nullptr },
        { "BEHRINGER BCD-2000",          "BEHRINGER",      true,  true,  C::Full,    nullptr },
        { "M-AUDIO X-SESSION PRO",       "MAUDIO",         true,  false, C::Partial, nullptr },
        { "A&H XONE:3D",                 "A&H",            true,  false, C::None,    nullptr },
        { "VESTAX VCI-100",              "VESTAX",         true,  true,  C::Full,    nullptr },
        { "Wii REMOTE",                  "",               false, false, C::None,    nullptr },
        { "BEHRINGER BCD-3000",          "BEHRINGER",      true,  true,  C::Full,    nullptr },
        { "NUMARK TOTAL CONTROL",        "NUMARK",         true,  true,  C::Full,    nullptr },
        { "DJ-TECH IMIX RELOAD",         "DJ-TECH",        true,  true,  C::Full,    nullptr },
        // Its chart lists the numbers but not what each control does: nothing to bind yet.
        { "DJ-TECH I-MIX",               "DJ-TECH",        true,  true,  C::None,    nullptr },
        { "VESTAX VCM-100",              "VESTAX",         true,  true,  C::None,    nullptr },
        { "SYNQ PCM-1",                  "SYNQ",           true,  true,  C::None,    nullptr },
        { "STANTON SCS-1D",              "STANTON",        true,  true,  C::Partial, nullptr },
        { "HERCULES CONTROL MP3",        "HERCULES",       true,  true,  C::Full,    nullptr },
        { "M-AUDIO XPONENT",             "MAUDIO",         true,  true,  C::Full,    nullptr },
        { "HERCULES CONSOLE RMX",        "HERCULES",       true,  true,  C::Full,    nullptr },
        { "DJ-TECH HID DEVICE",          "DJ-TECH",        false, false, C::None,    kHid },
        { "OMNITRONIC MMC-1",            "OMNITRONIC",     true,  true,  C::None,    nullptr },
        { "EKS OTUS",                    "EKS",            true,  false, C::None,    kHid },
        { "DJ-TECH KONTROL1 + MIXER1",   "DJ-TECH",        true,  true,  C::Full,    nullptr },
        { "STANTON SCS-3D",              "STANTON",        true,  true,  C::Partial, nullptr },
        { "HERCULES CONTROL STEEL",      "HERCULES",       true,  true,  C::Full,    nullptr },
        { "DJ-TECH MIX FREE",            "DJ-TECH",        true,  true,  C::None,    nullptr },
        { "VESTAX VCI-300",              "VESTAX",         true,  true,  C::Full,    nullptr },
        { "OPENLABS DBEAT",              "OPENLABS",       true,  false, C::None,    nullptr },
        { "NUMARK OMNICONTROL",          "NUMARK",         true,  true,  C::Full,    nullptr },
        { "DJ-TECH I-MIX MKII",          "DJ-TECH",        true,  true,  C::None,    nullptr },
        { "RELOOP DIGITAL JOCKEY",       "RELOOP",         true,  true,  C::Partial, nullptr },
        { "DJ-TECH 101 SERIES",          "DJ-TECH",        true,  true,  C::Full,    nullptr },
        { "AMERICAN AUDIO DP2",          "AMERICAN AUDIO", true,  true,  C::None,    nullptr },
        { "DJ-TECH DJFORALL",            "DJ-TECH",        true,  true,  C::None,    nullptr },
        { "HERCULES CONTROL MP3 E2",     "HERCULES",       true,  true,  C::Full,    kRawUsb },
        { "SYNQ DMC-1000",               "SYNQ",           true,  true,  C::None,    nullptr },
        { "ICON iDJ",                    "ICON",           true,  true,  C::None,    nullptr },
        { "DJ-TECH POKET DJ (DUO)",      "DJ-TECH",        true,  true,  C::None,    nullptr },
        { "DJ-TECH uSOLO FX",            "DJ-TECH",        true,  true,  C::None,    nullptr },
        { "VESTAX TYPHOON",              "VESTAX",         true,  true,  C::Full,    nullptr },
        { "AMERICAN AUDIO VMS4",         "AMERICAN AUDIO", true,  true,  C::Full,    nullptr },
        { "HERCULES CONSOLE MK4",        "HERCULES",       true,  true,  C::Full,    nullptr },
        { "SYNQ DMC-2000",               "SYNQ",           true,  true,  C::None,    nullptr },
        { "VESTAX VCI-100 MKII",         "VESTAX",         true,  true,  C::Full,    nullptr },
        { "VESTAX VCI-400",              "VESTAX",         true,  true,  C::Full,    nullptr },
        { "BEHRINGER CMD MICRO",         "BEHRINGER",      true,  true,  C::Full,    nullptr },
        { "BEHRINGER CMD STUDIO 4A",     "BEHRINGER",      true,  true,  C::Full,    nullptr },
        { "BEHRINGER CMD STUDIO XX-1",   "BEHRINGER",      true,  true,  C::Partial, nullptr },
        { "ICON iDJX",                   "ICON",           true,  false, C::None,    nullptr },
        { "CASIO XW-J1",                 "CASIO",          true,  true,  C::None,    nullptr },
    } };
} // namespace

const ControllerProfileInfo& ControllerProfiles::info (int profile) noexcept
{
    // A negative or too large number, such as -1 or 50, reads row 0. Its flags are false and its
    // coverage is None, so the refresher loads empty tables for it.
    return profiles[std::size_t (profile >= 0 && profile < kNumProfiles ? profile : 0)];
}

const std::vector<const char*>& ControllerProfiles::makers()
{
    // Each name is spelled exactly as in the table's maker column. The empty maker of profiles 0,
    // 2 and 8 has no group here.
    static const std::vector<const char*> list { "AMERICAN AUDIO", "A&H", "BEHRINGER", "CASIO", "DJ-TECH", "EKS",
                                                 "HERCULES", "ICON", "MAUDIO", "NUMARK", "OMNITRONIC", "OPENLABS",
                                                 "RELOOP", "SYNQ", "STANTON", "VESTAX" };
    return list;
}

// Several rules lead to one profile: "imixreload" and "i-mix reload" both give 11, "kontrol one"
// and "mixer one" give 22, and five CMD module names give 47. A port whose name contains "dj
// control mp3 e2" is therefore offered both 34 and 16.
const std::vector<ControllerDetectionRule>& ControllerProfiles::detectionRules()
{
    // The order matters: a longer name is tried before the shorter name it contains
    // ("dj control mp3 e2" before "dj control mp3", "icon idjx" before "icon idj"), and
    // every rule that matches is offered.
    static const std::vector<ControllerDetectionRule> rules {
        { "console mk2", "Hercules DJ Console MK2 controller found", 1 },
        { "xp5", "EKS XP-5 controller found", 3 },
        { "xp10", "EKS XP-10 controller found", 3 },
        { "bcd2000", "Behringer BCD2000 controller found", 4 },
        { "vestax pc-controller", "Vestax VCI-100 controller found", 7 },
        { "bcd3000", "Behringer BCD3000 controller found", 9 },
        { "totaltrack", "Numark Total Control controller found", 10 },
        { "imixreload", "DJ-Tech i-Mix Reload controller found", 11 },
        { "i-mix reload", "DJ-Tech i-Mix Reload controller found", 11 },
        { "usb i-mix", "DJ-Tech i-Mix controller found", 12 },
        { "i-mix mkii", "DJ-Tech i-Mix MKII controller found", 29 },
        { "pcm.1", "Synq PCM-1 controller found", 14 },
        { "scs.1d", "Stanton SCS.1D controller found", 15 },
        { "dj control mp3 e2", "Hercules DJ Control MP3 E2 controller found", 34 },
        { "dj control mp3", "Hercules DJ Control MP3 controller found", 16 },
        { "xponent", "M-Audio Xponent controller found", 17 },
        { "dj console rmx", "Hercules DJ Console RMX controller found", 18 },
        { "otus", "EKS Otus controller found", 21 },
        { "kontrol one", "DJ-Tech Kontrol One controller found", 22 },
        { "mixer one", "DJ-Tech Mixer One controller found", 22 },
        { "scs.3d", "Stanton SCS.3D controller found", 23 },
        { "dj control steel", "Hercules DJ Control Steel controller found", 24 },
        { "mix-free", "DJ-Tech Mix Free controller found", 25 },
        { "vci 300", "Vestax VCI-300 controller found", 26 },
        { "digital jockey", "Reloop Digital Jockey controller found", 30 },
        { "101", "DJ-Tech 101 series controller found", 31 },
        { "dp2", "American Audio Digital Producer 2 controller found", 32 },
        { "djfa", "DJ-Tech DJ For All controller found", 33 },
        { "dmc-1000", "Synq DMC-1000 controller found", 35 },
        { "icon idjx", "iCON iDJX controller found", 48 },
        { "icon idj", "iCON iDJ controller found", 36 },
        { "poket", "DJ-Tech Poket Dj controller found", 37 },
        { "usolo", "DJ-Tech uSolo FX controller found", 38 },
        { "typhoon", "Vestax Typhoon controller found", 39 },
        { "vms4", "American Audio VMS4 controller found", 40 },
        { "dj console mk4", "Hercules DJ Console MK4 controller found", 41 },
        { "dmc-2000", "Synq DMC-2000 controller found", 42 },
        { "vestax vci-100mkii", "Vestax VCI-100 MKII controller found", 43 },
        { "vestax vci-400", "Vestax VCI-400 controller found", 44 },
        { "micro", "Behringer CMD Micro controller found", 45 },
        { "studio 4a", "Behringer CMD Studio 4A controller found", 46 },
        { "cmd pl-1", "Behringer CMD PL-1 controller found", 47 },
        { "cmd mm-1", "Behringer CMD MM-1 controller found", 47 },
        { "cmd dc-1", "Behringer CMD DC-1 controller found", 47 },
        { "cmd dv-1", "Behringer CMD DV-1 controller found", 47 },
        { "cmd lc-1", "Behringer CMD LC-1 controller found", 47 },
        { "casio", "Casio XW-J1 controller found", 49 },
    };
    return rules;
}

bool ControllerProfiles::pacesOutput (int profile) noexcept
{
    // The first group (25, 31, 33, 37, 38) are DJ-Tech rows of the table, and the second group is
    // the Hercules profiles 1, 16, 18 and 24. Every other profile, the display unit 15 included,
    // gets its LED writes back to back. The refresher paces display lines on its own.
    switch (profile)
    {
        case 25: case 31: case 33: case 37: case 38:
        // The maker's MIDI layer of these units loses LED writes sent back to back.
        case 1: case 16: case 18: case 24:
            return true;
        default:
            return false;
    }
}

int ControllerProfiles::variantForPort (int profile, const char* portName) noexcept
{
    // Only the 101 series, profile 31, has a variant, and a null port name gives its own model.
    if (profile != 31 || portName == nullptr)
        return 0;
    // Case-insensitive search for "mix-101".
    static constexpr const char* needle = "mix-101";
    const auto n = std::strlen (needle);
    // Each start position is tried while at least 7 characters remain. "DJ-Tech MIX-101 MIDI"
    // therefore matches at "MIX-101" and returns 1, and a name shorter than 7 characters returns 0
    // without entering the loop.
    for (const char* p = portName; std::strlen (p) >= n; ++p)
    {
        std::size_t i = 0;
        // Only the port character is lowered because the needle is already lower case. The cast to
        // unsigned char keeps tolower defined for bytes above 127.
        while (i < n && std::tolower (static_cast<unsigned char> (p[i])) == needle[i])
            ++i;
        if (i == n)
            return 1;
    }
    return 0;
}

const char* ControllerProfiles::variantName (int profile, int variant) noexcept
{
    // This matches variantForPort: variant 1 of profile 31 is the only one named, and every other
    // pair gives null.
    return profile == 31 && variant == 1 ? "Mix-101" : nullptr;
}

int ControllerProfiles::jogTicksPerTurn (int profile) noexcept
{
    // Profiles 26, 40 and 15 are the VCI-300, VMS4 and SCS-1D rows. Any other profile is scaled as
    // 128 ticks a turn, whatever its wheel sends.
    switch (profile)
    {
        case 26: return 1600;    // absolute platter position, 1600 steps a turn
        case 40: return 16384;   // absolute platter position over the whole 14-bit range
        case 15: return 256;     // an 8-bit platter position, its range taken as one turn
        default: return 128;     // relative wheels: a turn is taken as 128 ticks
    }
}

const std::vector<std::vector<std::uint8_t>>& ControllerProfiles::startupMessages (int profile)
{
    // Each list is a function-local static, so the reference stays valid for the program's life.
    // none is the answer for every profile without messages.
    static const std::vector<std::vector<std::uint8_t>> none;
    static const std::vector<std::vector<std::uint8_t>> reportAllHercules { { 0xB0, 0x7F, 0x7F } };
    static const std::vector<std::vector<std::uint8_t>> behringerBcd { { 0xB0, 0x64, 0x7F } };
    static const std::vector<std::vector<std::uint8_t>> xponent {
        { 0xF0, 0x00, 0x20, 0x08, 0x00, 0x00, 0x63, 0x0E, 0x16, 0x40, 0x00, 0x01, 0xF7 } };
    static const std::vector<std::vector<std::uint8_t>> scs1d {
        { 0xF0, 0x00, 0x01, 0x02, 0x00, 0x11, 0xF7 }, { 0xF0, 0x00, 0x01, 0x02, 0x00, 0x0E, 0x00, 0xF7 } };
    static const std::vector<std::vector<std::uint8_t>> scs3d { { 0xF0, 0x7E, 0x00, 0x06, 0x01, 0xF7 }, { 0xB0, 0x7B, 0x00 } };
    static const std::vector<std::vector<std::uint8_t>> cmdDump { { 0xF0, 0x00, 0x20, 0x7F, 0x03, 0x01, 0xF7 } };

    // The Hercules profiles 1, 16, 18, 24 and 34 share one list, and Behringer 4 and 9 share
    // another. Profile 47 serves the CMD modules that detection maps there. refresh sends these
    // only when it switches to a new profile whose row has an output refresher, and that flag is
    // true for every profile named here.
    switch (profile)
    {
        case 1: case 16: case 18: case 24: case 34: return reportAllHercules;
        case 4: case 9:                             return behringerBcd;
        case 15:                                    return scs1d;
        case 17:                                    return xponent;
        case 23:                                    return scs3d;
        case 47:                                    return cmdDump;
        default:                                    return none;
    }
}

} // namespace pt
