// The effect menu and beat-length tables: step boundaries (a value on a boundary belongs
// to the lower step), the select value's tenths and its read-back, and the display texts.

#include "effects/BeatLength.h"

#include <gtest/gtest.h>

namespace pt
{
namespace
{

TEST (BeatLength, DelayStepsAndLabels)
{
    struct Case { float value; double beats; const char* label; };
    // The delay cases fit seven equal steps with boundaries at k/7. For example, 0.143 is just
    // above 1/7 ≈ 0.142857 and lands in the second step (1/16), while 0.14 stays in the first.
    const Case cases[] = {
        { 0.0f,    0.125, "1/32" }, { 0.14f,  0.125, "1/32" }, { 0.143f, 0.25, "1/16" },
        { 0.3f,    0.5,   "1/8" },  { 0.5f,   0.75,  "3/16" }, { 0.6f,   1.0,  "1/4" },
        { 0.8f,    1.5,   "3/8" },  { 0.9f,   4.0,   "1" },    { 1.0f,   4.0,  "1" },
        { 2.0f / 7.0f, 0.25, "1/16" },   // on a boundary: the lower step
    };
    for (const auto& c : cases)
    {
        // Beats are compared exactly, so the table must return these exact doubles rather than
        // computed approximations.
        EXPECT_EQ (BeatLength::delayBeats (c.value), c.beats) << c.value;
        EXPECT_STREQ (BeatLength::delayLabel (c.value), c.label) << c.value;
    }
}

TEST (BeatLength, ElevenStepsForEveryOtherEffect)
{
    // The two arrays run in parallel, one entry per step, from 1/16 of a beat up to 64 beats.
    const double beats[] = { 0.25, 0.5, 0.75, 1.0, 1.5, 2.0, 4.0, 8.0, 16.0, 32.0, 64.0 };
    const char* labels[] = { "1/16", "1/8", "3/16", "1/4", "3/8", "2/4", "1", "2", "4", "8", "16" };
    for (int k = 0; k < 11; ++k)
    {
        // The middle of each step, and its upper boundary, which still belongs to it.
        const float middle = (float (k) + 0.5f) / 11.0f;
        const float upper = float (k + 1) / 11.0f;
        EXPECT_EQ (BeatLength::otherBeats (middle), beats[k]) << k;
        EXPECT_STREQ (BeatLength::otherLabel (middle), labels[k]) << k;
        EXPECT_EQ (BeatLength::otherStep (upper), k) << k;
    }
    // 0.7 × 11 = 7.7 falls in step 7, which is 8 beats.
    EXPECT_EQ (BeatLength::otherBeats (0.7f), 8.0);    // the flanger's default
}

TEST (BeatLength, SelectValueTenthsAndReadBack)
{
    struct Case { float value; EffectType type; };
    // Type t owns the tenth (0.1t, 0.1(t+1)], and 0 also maps to Delay. So 0.1 is still Delay
    // while 0.1001 is Flanger, and 0.35 lies in (0.3, 0.4], which is type 3, LowPass.
    const Case cases[] = {
        { 0.0f, EffectType::Delay },      { 0.1f, EffectType::Delay },
        { 0.1001f, EffectType::Flanger }, { 0.2f, EffectType::Flanger },
        { 0.35f, EffectType::LowPass },   { 0.6f, EffectType::AutoPan },
        { 0.9f, EffectType::Distortion }, { 0.95f, EffectType::Reverb },
        { 1.0f, EffectType::Reverb },
    };
    for (const auto& c : cases)
        EXPECT_EQ (BeatLength::typeForSelectValue (c.value), c.type) << c.value;

    for (int t = 0; t < BeatLength::kNumTypes; ++t)
    {
        const auto type = EffectType (t);
        // The select value written for a type is the top of its own tenth, which the boundary rule
        // maps back to the same type.
        EXPECT_FLOAT_EQ (BeatLength::selectValueForType (type), 0.1f * float (t + 1));
        EXPECT_EQ (BeatLength::typeForSelectValue (BeatLength::selectValueForType (type)), type) << t;
    }

    // The labels are indexed by the enum's integer value, so this also pins the order of the
    // EffectType values.
    const char* labels[] = { "Delay", "Flanger", "Phaser", "LowPass", "HighPass",
                             "Auto Pan", "Trans", "BitCrusher", "Distortion", "Reverb" };
    for (int t = 0; t < BeatLength::kNumTypes; ++t)
        EXPECT_STREQ (BeatLength::typeLabel (EffectType (t)), labels[t]);
}

TEST (BeatLength, DisplayTexts)
{
    struct Case { EffectType type; int index; float value; const char* text; };
    // Indices 0 to 2 show percentages. Index 3 shows a step label for Delay, Flanger and Trans,
    // but a percentage for Reverb. Trans at 0.15 gives 0.15 × 11 = 1.65, step 1, which is "1/8".
    // The empty strings are the texts for Delay at index 4 and Phaser at index 6.
    const Case cases[] = {
        { EffectType::Delay,   0, 0.5f,   "50%" },
        { EffectType::Flanger, 1, 0.7f,   "70%" },
        { EffectType::Phaser,  2, 0.0f,   "0%" },
        { EffectType::Delay,   2, 1.0f,   "100%" },
        { EffectType::Delay,   3, 0.143f, "1/16" },
        { EffectType::Flanger, 3, 0.7f,   "2" },      // 8 beats: two bars
        { EffectType::Trans,   3, 0.15f,  "1/8" },
        { EffectType::Reverb,  3, 0.25f,  "25%" },
        { EffectType::Delay,   4, 1.0f,   "" },
        { EffectType::Phaser,  6, 1.0f,   "" },
    };
    for (const auto& c : cases)
        EXPECT_EQ (BeatLength::displayText (c.type, c.index, c.value), c.text)
            << int (c.type) << " " << c.index << " " << c.value;
}

} // namespace
} // namespace pt
