/*
 * Wires the EQ panel's three knobs, each to its own band command and reset command, and reads the
 * three band values back into the knobs.
 */
#include "ui/DeckEqPanel.h"

namespace pt
{

DeckEqPanel::DeckEqPanel (Engine& e, int index) : UtilityPanel (e, index, "DeckEqPanel", "EQ")
{
    // The band table lets one loop set up all three knobs with their own tooltip and command ids.
    struct Band { PTImageRotarySlider& knob; const char* tooltip; int command, reset; };
    for (const auto& b : { Band { _highSlider, "High EQ boost/cut. Double click to reset.", CommandIndex::EqHigh, CommandIndex::EqHighReset },
                           Band { _midSlider, "Mid EQ boost/cut. Double click to reset.", CommandIndex::EqMid, CommandIndex::EqMidReset },
                           Band { _lowSlider, "Low EQ boost/cut. Double click to reset.", CommandIndex::EqLow, CommandIndex::EqLowReset } })
    {
        auto* knob = &b.knob;
        knob->setTooltip (b.tooltip);
        knob->setRange (0.0, 1.0);
        // The lambdas capture the knob pointer and the command id by value, not b, because b
        // refers into the loop's initializer list, which is gone once the loop ends.
        knob->onValueChange = [this, knob, c = b.command] { send (c, float (knob->getValue())); };
        // Reset sends the band's reset command and then reads back at once, so the knob jumps to
        // whatever value the engine set.
        knob->onReset = [this, r = b.reset] { send (r, 1.0f); refreshFromEngine(); };
        addAndMakeVisible (*knob);
    }
    refreshFromEngine();
}

void DeckEqPanel::refreshFromEngine()
{
    show (_highSlider, read (CommandIndex::EqHigh));
    show (_midSlider, read (CommandIndex::EqMid));
    show (_lowSlider, read (CommandIndex::EqLow));
}

void DeckEqPanel::resized()
{
    column (contentArea(), { &_highSlider, &_midSlider, &_lowSlider });
}

} // namespace pt
