/*
 * Fills the nine display lines from a ControllerDisplayState. The knob page chooses the four knob
 * lines, the pad page chooses the four pad lines, and browse mode chooses the platter line. Every
 * line is rewritten on each call, so no text from an earlier state survives.
 */
#include "midi/ControllerDisplayTexts.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace pt
{

namespace
{
    // Clearing the whole line first leaves the ninth byte zero, because strncpy copies at most
    // kMaxChars. Each line therefore stays NUL-terminated, and a text longer than eight characters
    // is cut to eight.
    void put (ControllerDisplayTexts::Line& line, const char* text) noexcept
    {
        line.fill ('\0');
        std::strncpy (line.data(), text, ControllerDisplayTexts::kMaxChars);
    }
} // namespace

void ControllerDisplayTexts::write (const ControllerDisplayState& state, Lines& lines) noexcept
{
    using KnobPage = ControllerDisplayState::KnobPage;
    using PadPage = ControllerDisplayState::PadPage;

    auto* knob = &lines[kFirstKnobLine];
    if (state.knobs == KnobPage::Levels)
    {
        static constexpr const char* levels[] { "LEVEL S1", "LEVEL S2", "LEVEL S3", "LEVEL S4" };
        for (int i = 0; i < 4; ++i)
            put (knob[i], levels[i]);
    }
    else
    {
        knob[0].fill ('\0');
        // The slot is clamped to 1..3, so an effectSlot of 5 still prints " FX: 3". The fill
        // beforehand zeroes whatever snprintf does not write.
        std::snprintf (knob[0].data(), knob[0].size(), " FX: %d", std::clamp (state.effectSlot, 1, 3));
        put (knob[1], "FX DEPTH");
        put (knob[2], "DRY/WET");
        // An empty text leaves all nine bytes zero, which clears the fourth knob line on the
        // effect page.
        put (knob[3], "");
    }

    auto* pad = &lines[kFirstPadLine];
    if (state.pads == PadPage::HotCues)
    {
        static constexpr const char* cues[] { " CUE: 1", " CUE: 2", " CUE: 3", " CUE: 4" };
        for (int i = 0; i < 4; ++i)
            put (pad[i], cues[i]);
    }
    else
    {
        static constexpr const char* loops[] { "  LOOP", "  LEAP", "  HALF", " DOUBLE" };
        for (int i = 0; i < 4; ++i)
            put (pad[i], loops[i]);
    }

    // The platter line shows " TRACK" only while browsing and is cleared otherwise.
    put (lines[kPlatterLine], state.browsing ? " TRACK" : "");
}

} // namespace pt
