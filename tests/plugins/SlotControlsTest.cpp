// The slot's controls without a plug-in: ramps, clamps, commands on an empty slot, and the
// play head a hosted plug-in would read from a stopped deck.

#include "tests/engine/DeckRig.h"

#include "engine/CommandTable.h"
#include "plugins/PT_VST_SLOT.h"

#include <gtest/gtest.h>

namespace pt
{
namespace
{

/** Runs the slot one frame at a time and returns the wet and dry gains after each. */
std::vector<std::pair<float, float>> stepRamps (PT_VST_SLOT& slot, int frames)
{
    // One entry per frame, so entry i holds the ramps after i + 1 single-frame blocks; callers
    // read a ramp's step as the difference between neighbouring entries.
    std::vector<std::pair<float, float>> gains;
    // One silent frame per channel: only the ramps' advance matters here, not the audio that
    // passes through.
    float l = 0.0f, r = 0.0f;
    for (int i = 0; i < frames; ++i)
    {
        // A block of one frame advances each ramp by exactly one step, so every intermediate value
        // is recorded rather than only the block's end.
        slot.process (&l, &r, 1);
        gains.emplace_back (slot.wetRamp().current, slot.dryRamp().current);
    }
    return gains;
}

TEST (SlotControls, DryWetRampsInSixtyFourEqualSteps)
{
    PT_VST_SLOT slot;
    slot.setDryWet (1.0);
    // 64 frames carry the wet ramp all the way to its target of 1, so the next ramp starts from a
    // settled 1 and 0.
    stepRamps (slot, 64);
    ASSERT_FLOAT_EQ (slot.wetRamp().current, 1.0f);
    ASSERT_FLOAT_EQ (slot.dryRamp().current, 0.0f);

    slot.setDryWet (0.3);
    // 70 frames: 64 for the ramp itself and six more to see the targets hold.
    const auto gains = stepRamps (slot, 70);
    float previousWet = 1.0f, previousDry = 0.0f;
    for (int i = 0; i < 64; ++i)
    {
        // Wet goes from 1.0 to 0.3, a change of -0.7; split into 64 equal steps that is -0.0109375
        // per frame, and dry mirrors it with +0.0109375 on its way from 0 to 0.7.
        EXPECT_NEAR (gains[size_t (i)].first - previousWet, -0.0109375f, 1.0e-5f) << "wet step " << i;
        EXPECT_NEAR (gains[size_t (i)].second - previousDry, 0.0109375f, 1.0e-5f) << "dry step " << i;
        previousWet = gains[size_t (i)].first;
        previousDry = gains[size_t (i)].second;
    }
    // The last advance lands exactly on the targets, and they hold there.
    EXPECT_EQ (gains[63].first, 0.3f);
    EXPECT_EQ (gains[63].second, 0.7f);
    EXPECT_EQ (gains[69].first, 0.3f);
}

TEST (SlotControls, ARampRestartsFromWhereItStands)
{
    PT_VST_SLOT slot;
    slot.setDryWet (1.0);
    // 32 of the 64 steps from 0 towards 1 leave the wet gain at 0.5.
    stepRamps (slot, 32);   // halfway to 1
    slot.setDryWet (0.0);
    const auto gains = stepRamps (slot, 64);
    // The new ramp is cut into 64 steps from where it stands: 0.5 to 0 gives 0.5 / 64 per step,
    // not 1 / 64 taken from the full range.
    EXPECT_NEAR (gains[0].first, 0.5f - 0.5f / 64.0f, 1.0e-5f);
    EXPECT_EQ (gains[63].first, 0.0f);
    EXPECT_EQ (gains[63].second, 1.0f);
}

TEST (SlotControls, SettersClampToUnit)
{
    struct Case { double in, out; };
    // Below the range, above it, and inside it: the first two come back as the nearest bound and
    // the third unchanged, for each of the three setters.
    for (const auto c : { Case { -0.5, 0.0 }, Case { 1.7, 1.0 }, Case { 0.25, 0.25 } })
    {
        PT_VST_SLOT slot;
        slot.setDryWet (c.in);
        slot.setOn (c.in);
        slot.setRouting (c.in);
        EXPECT_EQ (slot.getDryWet(), c.out) << c.in;
        EXPECT_EQ (slot.getOn(), c.out) << c.in;
        EXPECT_EQ (slot.getRouting(), c.out) << c.in;
    }
}

TEST (SlotControls, EmptySlotPassesAudioUntouched)
{
    PT_VST_SLOT slot;
    slot.setOn (1.0);
    slot.setDryWet (1.0);
    std::vector<float> l (300), r (300);
    // A sine rather than a constant, so a scaled or shifted buffer would not compare equal.
    for (size_t i = 0; i < l.size(); ++i)
        l[i] = r[i] = float (std::sin (0.1 * double (i)));
    const auto expected = l;
    slot.process (l.data(), r.data(), int (l.size()));
    // Exact equality: with no plug-in loaded, the buffers come back bit for bit even when on and
    // fully wet.
    EXPECT_EQ (l, expected);
    EXPECT_EQ (r, expected);
}

TEST (SlotCommands, EmptySlotCommandsStoreValuesOnly)
{
    DeckRig rig;
    auto& commands = rig.eng().commands();
    // The third slot: each command index below is the first slot's index plus this offset.
    const int slotC = 2;

    rig.set (CommandIndex::VstParam1 + slotC, 0.8f);
    rig.set (CommandIndex::VstParam2 + slotC, 0.6f);
    // On an empty slot the parameter commands read back 0 although 0.8 and 0.6 were set.
    EXPECT_EQ (commands.get (CommandIndex::VstParam1 + slotC), 0.0f);
    EXPECT_EQ (commands.get (CommandIndex::VstParam2 + slotC), 0.0f);

    rig.set (CommandIndex::VstDryWet + slotC, 1.7f);
    // Dry/wet is clamped as it is set: 1.7 reads back as 1 and -0.5 as 0.
    EXPECT_EQ (commands.get (CommandIndex::VstDryWet + slotC), 1.0f);
    rig.set (CommandIndex::VstDryWet + slotC, -0.5f);
    EXPECT_EQ (commands.get (CommandIndex::VstDryWet + slotC), 0.0f);

    // On and routing are toggles: a press flips them, a release does nothing.
    rig.press (CommandIndex::VstOn + slotC);
    rig.release (CommandIndex::VstOn + slotC);
    EXPECT_EQ (commands.get (CommandIndex::VstOn + slotC), 1.0f);
    rig.press (CommandIndex::VstOn + slotC);
    EXPECT_EQ (commands.get (CommandIndex::VstOn + slotC), 0.0f);
    rig.press (CommandIndex::VstRouting + slotC);
    EXPECT_EQ (commands.get (CommandIndex::VstRouting + slotC), 1.0f);

    // Each slot keeps its own values.
    EXPECT_EQ (commands.get (CommandIndex::VstRouting + 0), 0.0f);
    // Slot 2 exists and keeps values, while asking for slot 4 gives no slot at all.
    EXPECT_EQ (rig.eng().vstSlot (4), nullptr);
}

TEST (SlotPlayHead, StartsAtOneTwentyInFourFour)
{
    PT_VST_SLOT slot;
    // A slot with no deck behind it: the play head's values before any update.
    const auto info = slot.playHead().getPosition();
    ASSERT_TRUE (info.hasValue());
    EXPECT_EQ (*info->getBpm(), 120.0);
    EXPECT_EQ (info->getTimeSignature()->numerator, 4);
    EXPECT_EQ (info->getTimeSignature()->denominator, 4);
    EXPECT_EQ (*info->getPpqPosition(), 0.0);
    EXPECT_FALSE (info->getIsPlaying());
}

TEST (SlotPlayHead, StoppedDeckReportsItsTempoPositionAndNoPlay)
{
    DeckRig rig;
    rig.install ([] (int i) { return sine (i, 440.0); }, 10 * 44100, 128.0);
    // 3 s at 128 BPM is 3 × 128 / 60 = 6.4 quarter notes, the ppq position expected below.
    rig.deck().position = 44100.0 * 3.0;   // three seconds in: 6.4 beats at 128 BPM
    // One render hands the deck's tempo and place to the slot's play head; PlayPause is never
    // pressed, so the deck stays stopped.
    rig.render (512);

    const auto info = rig.eng().vstSlot (0)->playHead().getPosition();
    ASSERT_TRUE (info.hasValue());
    EXPECT_NEAR (*info->getBpm(), 128.0, 1.0e-9);   // pitch slider at its centre
    EXPECT_NEAR (*info->getPpqPosition(), 6.4, 1.0e-6);
    EXPECT_EQ (*info->getPpqPositionOfLastBarStart(), 0.0);
    EXPECT_FALSE (info->getIsPlaying());
}

} // namespace
} // namespace pt
