// The macro knobs on a deck, through the command set and the engine's block.
#include "DeckRig.h"
#include "effects/BeatLength.h"
#include "engine/DeckMixStage.h"

#include <gtest/gtest.h>

namespace pt
{
namespace
{

ZezezEvavKnobSlots ramp (ZezezEvavSlot slot, double from, double to)
{
    ZezezEvavKnobSlots k;
    auto& s = k.slots[size_t (slot)];
    s.envelope.addPoint (0.0, from, SegmentType::SingleCurve, 0.0);
    s.envelope.addPoint (4.0, to, SegmentType::SingleCurve, 0.0);
    s.enabled = true;
    return k;
}

struct KnobRig : DeckRig
{
    KnobRig() { install ([] (int i) { return sine (i, 220.0); }, 44100 * 4); }
    DeckMixStage& stage() { return *eng().mixStage (0); }
    ZezezEvav& knobs() { return stage().zezezEvav(); }
    void turn (int knob, float value) { set (CommandIndex::zezezevavIndex (knob, 0), value); render (256); }
};

TEST (ZezezEvavOnTheDeck, SelectCrossingATenthSwitchesTheEffectThere)
{
    KnobRig rig;
    rig.knobs().setSlots (0, ramp (ZezezEvavSlot::Fx1Select, 0.0, 0.4));   // 0.1 at knob 0.25
    rig.set (CommandIndex::zezezevavOnIndex (1, 0), 1.0f);
    rig.turn (1, 0.249f);
    EXPECT_EQ (rig.stage().effects().unit (0).type(), EffectType::Delay);
    rig.turn (1, 0.2502f);
    EXPECT_EQ (rig.stage().effects().unit (0).type(), EffectType::Flanger);
}

TEST (ZezezEvavOnTheDeck, PluginTargetsAreStoredForTheSlot)
{
    KnobRig rig;
    rig.knobs().setSlots (1, ramp (ZezezEvavSlot::VstDryWet, 0.2, 1.0));
    rig.set (CommandIndex::zezezevavOnIndex (2, 0), 1.0f);
    rig.turn (2, 0.5f);
    EXPECT_NEAR (rig.stage().pluginSlotValues().dryWet.load(), 0.6, 1e-6);
}

TEST (ZezezEvavOnTheDeck, OnOffSlotRunsTheEffectAtOne)
{
    KnobRig rig;
    rig.knobs().setSlots (0, ramp (ZezezEvavSlot::Fx1OnOff, 0.0, 1.0));
    rig.set (CommandIndex::zezezevavOnIndex (1, 0), 1.0f);
    rig.turn (1, 1.0f);
    EXPECT_TRUE (rig.stage().effects().unit (0).isOn());
    rig.turn (1, 0.0f);
    EXPECT_FALSE (rig.stage().effects().unit (0).isOn());
}

TEST (ZezezEvavOnTheDeck, TwoKnobsOnVolumeLeaveKnobTwosValueAndAHandTakesOver)
{
    KnobRig rig;
    rig.knobs().setSlots (0, ramp (ZezezEvavSlot::Volume, 1.0, 0.0));
    rig.knobs().setSlots (1, ramp (ZezezEvavSlot::Volume, 0.0, 1.0));
    rig.set (CommandIndex::zezezevavOnIndex (1, 0), 1.0f);
    rig.set (CommandIndex::zezezevavOnIndex (2, 0), 1.0f);
    rig.set (CommandIndex::zezezevavIndex (1, 0), 0.1f);
    rig.turn (2, 0.3f);
    EXPECT_NEAR (rig.stage().controls().volume.load(), 0.3, 1e-6);
    EXPECT_NEAR (rig.eng().commands().get (CommandIndex::Volume), 0.3, 1e-6) << "the fader shows where the knob took it";

    // Knob off: nothing moves whatever its value; the target stays where it was left.
    rig.set (CommandIndex::zezezevavOnIndex (2, 0), 1.0f);
    rig.turn (2, 0.9f);
    EXPECT_NEAR (rig.stage().controls().volume.load(), 0.9, 1e-6) << "knob 1 alone now: 1 - 0.1";

    // The DJ grabs the fader: knob 1 lets go of the volume.
    rig.set (CommandIndex::Volume, 0.6f);
    rig.turn (1, 0.7f);
    EXPECT_NEAR (rig.stage().controls().volume.load(), 0.6, 1e-6);
    EXPECT_FALSE (rig.knobs().slots (0).slots[size_t (ZezezEvavSlot::Volume)].enabled);

    // Giving the knob its slot again makes it drive the fader again.
    rig.knobs().setSlots (0, ramp (ZezezEvavSlot::Volume, 1.0, 0.0));
    rig.turn (1, 0.25f);
    EXPECT_NEAR (rig.stage().controls().volume.load(), 0.75, 1e-6);
}

} // namespace
} // namespace pt
