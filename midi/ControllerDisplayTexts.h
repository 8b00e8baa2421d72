#pragma once
// The texts that a controller with character displays shows, worked out from the pages the
// input handler keeps for it (what its knobs and pads do now) and the effect slot its
// knobs address.
//
// The unit is taken to have nine short lines: one over each of its four knobs, one over
// each of its four pads, and one for the platter. Each line is at most eight characters;
// the texts keep their leading spaces, which centre them on the unit's eight-character
// cells. An empty text clears its line.
//
// Pure functions of the state: no allocation, any thread.

#include <array>
#include <cstdint>

namespace pt
{

struct ControllerDisplayState
{
    /** What the four knobs drive. */
    enum class KnobPage : std::uint8_t { Levels, Effect };
    /** What the four pads trigger. */
    enum class PadPage : std::uint8_t { HotCues, Loops };

    KnobPage knobs = KnobPage::Levels;
    PadPage pads = PadPage::HotCues;
    int effectSlot = 1;       // 1..3: the effect the knobs of the effect page address
    bool browsing = false;    // the platter scrolls the track list

    bool operator== (const ControllerDisplayState& o) const noexcept
    {
        return knobs == o.knobs && pads == o.pads && effectSlot == o.effectSlot && browsing == o.browsing;
    }
};

class ControllerDisplayTexts
{
public:
    static constexpr int kLines = 9;
    static constexpr int kMaxChars = 8;
    static constexpr int kFirstKnobLine = 0, kFirstPadLine = 4, kPlatterLine = 8;

    using Line = std::array<char, kMaxChars + 1>;   // NUL-terminated
    using Lines = std::array<Line, kLines>;

    /** Writes every line's text for `state`. */
    static void write (const ControllerDisplayState& state, Lines& lines) noexcept;
};

} // namespace pt
