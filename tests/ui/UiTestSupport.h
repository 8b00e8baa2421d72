#pragma once
// Shared set-up of the editor tests: JUCE's GUI runtime (components and timers need a
// message manager, not a display) and a deck whose overview is built from the test's own
// samples, the way the loader builds it.

#include "DeckRig.h"
#include "deck/OverviewBuilder.h"

#include <gtest/gtest.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <memory>

namespace pt::test
{

/** One GUI runtime for the whole test executable. */
class JuceGuiEnvironment : public ::testing::Environment
{
public:
    void SetUp() override { gui = std::make_unique<juce::ScopedJuceInitialiser_GUI>(); }
    void TearDown() override { gui.reset(); }

private:
    std::unique_ptr<juce::ScopedJuceInitialiser_GUI> gui;
};

/** Installs a track into deck A and builds its overview bins as the loader would. */
inline void installWithOverview (DeckRig& rig, const std::function<double (int)>& signal, int frames, double bpm = 120.0)
{
    rig.install (signal, frames, bpm);
    OverviewBuilder builder (rig.deck().overview());
    builder.reset();
    builder.addFrames (rig.deck().samples().frames(), 0, frames);
}

} // namespace pt::test
