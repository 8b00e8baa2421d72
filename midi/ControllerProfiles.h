#pragma once
// The built-in controller profiles: their names and makers, what each one supports, the
// port-name substrings that auto-detection looks for, and the few facts per device that
// are code rather than table (jog resolution, LED pacing, start-up messages).
//
// Everything here is constant data; any thread may read it.

#include <cstdint>
#include <vector>

namespace pt
{

struct ControllerProfileInfo
{
    const char* name;        // as shown in the preferences list
    const char* maker;       // the maker group of the preferences page; empty for profile 0
    bool hasInputHandler;
    bool hasOutputRefresher;
    /** How much of the device's protocol the profile's tables cover. */
    enum class Coverage : std::uint8_t { Full, Partial, None } coverage;
    /** Not reachable as a MIDI port here (HID or raw USB); null when it is. */
    const char* unreachableNote;
};

struct ControllerDetectionRule
{
    const char* substring;   // lower case
    const char* foundText;
    int profile;
};

class ControllerProfiles
{
public:
    static constexpr int kNumProfiles = 50;
    static constexpr int kNumDecks = 4;

    /** Profile 0..49; out-of-range numbers give profile 0. */
    static const ControllerProfileInfo& info (int profile) noexcept;
    static const char* name (int profile) noexcept { return info (profile).name; }

    /** The makers in the order the preferences page groups them. */
    static const std::vector<const char*>& makers();

    /** The substring table of auto-detection, in the order it is tried. */
    static const std::vector<ControllerDetectionRule>& detectionRules();

    /** Whether the output refresher waits 10 ms after each message it sends: units that
        drop messages sent faster than that. */
    static bool pacesOutput (int profile) noexcept;

    /** Whether the output refresher writes the profile's display texts: units with
        character displays whose display protocol is known. Other units with displays get
        no texts (their texts are worked out, but how to write them is not known here). */
    static bool writesDisplayTexts (int profile) noexcept { return profile == kTextDisplayProfile; }
    static constexpr int kTextDisplayProfile = 15;

    /** The model variant of `profile` that a port of this name belongs to (1 and up), 0 for
        the profile's own models. The DJ-Tech 101 series (31) is a set of modules, and its
        all-in-one Mix-101 sends and lights other numbers. */
    static int variantForPort (int profile, const char* portName) noexcept;
    /** The name of a variant, null for 0 or one the profile does not have. */
    static const char* variantName (int profile, int variant) noexcept;

    /** Whether the profile reads the platter's system messages (all others never see a
        system message). */
    static bool readsPlatterMessages (int profile) noexcept { return profile == 15; }

    /** Ticks of the jog wheel per full turn, so that the same turn of the platter scratches
        the same distance on every device. */
    static int jogTicksPerTurn (int profile) noexcept;

    /** Messages sent to the device when the profile is selected: initialisation (LED
        feedback on, leaving a passive mode) and the request to report the position of every
        knob and fader. */
    static const std::vector<std::vector<std::uint8_t>>& startupMessages (int profile);
};

} // namespace pt
