// The effect units and the chain's controls as the commands and displays see them:
// defaults, per-type parameter sets, the per-unit off switch, type select, the group
// dry/wet and the band selection in eighths.

#include "effects/DeckFxChain.h"

#include <gtest/gtest.h>

#include <cmath>

namespace pt
{
namespace
{

TEST (EffectUnit, ChainStartsWithFlangerPhaserDelayAllOffAndAllBands)
{
    DeckFxChain chain;
    EXPECT_EQ (chain.unit (0).type(), EffectType::Flanger);
    EXPECT_EQ (chain.unit (1).type(), EffectType::Phaser);
    EXPECT_EQ (chain.unit (2).type(), EffectType::Delay);
    for (int u = 0; u < 3; ++u)
        EXPECT_FALSE (chain.unit (u).isOn()) << u;
    // 0.125 is the first eighth, which the band table below reads as all three bands on.
    EXPECT_FLOAT_EQ (chain.bandSelection(), 0.125f);

    // The flanger's defaults: 8 beats per cycle, feedback 0.62, 180 degrees, half wet.
    const auto& flanger = chain.unit (0);
    // 0.7 on index 3 falls in step 7 of the eleven-step table, which is 8 beats.
    EXPECT_FLOAT_EQ (flanger.parameter (3), 0.7f);
    EXPECT_EQ (flanger.displayText (3), "2");   // 8 beats, two bars
    EXPECT_FLOAT_EQ (flanger.parameter (1), 0.7f);
    EXPECT_FLOAT_EQ (flanger.parameter (2), 0.5f);
    EXPECT_FLOAT_EQ (flanger.parameter (0), 0.5f);
}

TEST (EffectUnit, EachTypeKeepsItsOwnParametersAndReadsThemBack)
{
    EffectUnit unit (EffectType::Delay);
    // A Delay unit reads index 3 through the seven-step delay table, where 0.143 is 1/16, and
    // index 0 as a percentage.
    unit.setParameter (3, 0.143f);
    unit.setParameter (0, 0.8f);
    EXPECT_EQ (unit.displayText (3), "1/16");
    EXPECT_EQ (unit.displayText (0), "80%");

    // 0.2 is the top of Flanger's tenth. The new type starts from its own defaults, not from
    // Delay's 0.8.
    unit.selectType (0.2f);   // Flanger
    EXPECT_EQ (unit.type(), EffectType::Flanger);
    EXPECT_FLOAT_EQ (unit.parameter (0), EffectUnit::defaultParameter (EffectType::Flanger, 0));
    // 1.0 is the last of the eleven steps, 64 beats, which is shown as "16".
    unit.setParameter (3, 1.0f);
    EXPECT_EQ (unit.displayText (3), "16");

    // 0.05 lies inside Delay's tenth. Each type keeps its own stored values, and parameterOf reads
    // another type's value without switching to it. The select value reads back as 0.1, the top of
    // the tenth, not the 0.05 that was given.
    unit.selectType (0.05f);  // back to Delay: its values are still there
    EXPECT_EQ (unit.displayText (3), "1/16");
    EXPECT_FLOAT_EQ (unit.parameter (0), 0.8f);
    EXPECT_FLOAT_EQ (unit.parameterOf (EffectType::Flanger, 3), 1.0f);
    EXPECT_FLOAT_EQ (unit.selectValue(), 0.1f);
}

TEST (EffectUnit, ValuesAreClampedAndNanOrUnknownIndicesIgnored)
{
    EffectUnit unit (EffectType::Phaser);
    // Values are clamped into 0..1. After the NaN the read-back is 0, the value left by the clamp
    // before it. Index 7 is outside the set, so writing it changes nothing and reading it returns
    // 0.
    unit.setParameter (1, 3.0f);
    EXPECT_FLOAT_EQ (unit.parameter (1), 1.0f);
    unit.setParameter (1, -2.0f);
    EXPECT_FLOAT_EQ (unit.parameter (1), 0.0f);
    unit.setParameter (1, std::nanf (""));
    EXPECT_FLOAT_EQ (unit.parameter (1), 0.0f);
    unit.setParameter (7, 0.5f);
    EXPECT_FLOAT_EQ (unit.parameter (7), 0.0f);
    unit.selectType (std::nanf (""));
    EXPECT_EQ (unit.type(), EffectType::Phaser);
}

TEST (EffectUnit, OffSwitchBelongsToTheUnitNotTheType)
{
    EffectUnit unit (EffectType::Delay);
    EXPECT_FALSE (unit.isOn());
    // The unit starts off. On this switch, values below 0.5 mean on.
    unit.setParameter (EffectUnit::kOffSwitch, 0.2f);
    EXPECT_TRUE (unit.isOn());
    // Switching to Reverb, the top of the range, keeps the unit on because the switch is stored
    // per unit.
    unit.selectType (1.0f);
    EXPECT_TRUE (unit.isOn());
    unit.setParameter (EffectUnit::kOffSwitch, 0.5f);   // >= 0.5 is off
    EXPECT_FALSE (unit.isOn());
}

TEST (DeckFxChain, DryWetSetsEveryUnit)
{
    DeckFxChain chain;
    // Parameter 0 is the dry/wet on every type, so a unit switched to Reverb takes the group value
    // too.
    chain.unit (2).selectType (1.0f);   // Reverb
    chain.setDryWet (0.3f);
    for (int u = 0; u < 3; ++u)
        EXPECT_FLOAT_EQ (chain.unit (u).parameter (0), 0.3f) << u;
    EXPECT_FLOAT_EQ (chain.dryWet(), 0.3f);
}

TEST (DeckFxChain, BandSelectionInEighths)
{
    struct Case { float value; bool low, mid, high; float readBack; };
    // A value is taken up to the next multiple of 1/8, and 0 counts as the first eighth. For
    // example, 0.126 × 8 = 1.008 rounds up to 2, giving 0.25, which is the high band only. The
    // eight selections run: all bands, high only, low only, mid only, low and high, low and mid,
    // mid and high, none.
    const Case cases[] = {
        { 0.125f, true,  true,  true,  0.125f }, { 0.25f, false, false, true,  0.25f },
        { 0.375f, true,  false, false, 0.375f }, { 0.5f,  false, true,  false, 0.5f },
        { 0.625f, true,  false, true,  0.625f }, { 0.75f, true,  true,  false, 0.75f },
        { 0.875f, false, true,  true,  0.875f }, { 1.0f,  false, false, false, 1.0f },
        { 0.0f,   true,  true,  true,  0.125f }, { 0.2f,  false, false, true,  0.25f },
        { 0.126f, false, false, true,  0.25f },
    };
    for (const auto& c : cases)
    {
        // A fresh chain for each case means the result never depends on the previous selection.
        DeckFxChain chain;
        chain.setBandSelection (c.value);
        EXPECT_EQ (chain.isBandOn (BandIsolator::Low), c.low) << c.value;
        EXPECT_EQ (chain.isBandOn (BandIsolator::Mid), c.mid) << c.value;
        EXPECT_EQ (chain.isBandOn (BandIsolator::High), c.high) << c.value;
        EXPECT_FLOAT_EQ (chain.bandSelection(), c.readBack) << c.value;
    }
}

} // namespace
} // namespace pt
