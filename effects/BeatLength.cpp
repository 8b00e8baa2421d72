/*
 * Maps a knob value to a step index with step(), then to beats or a note label through fixed
 * tables whose sizes equal the step counts. It also maps select values to effect types and renders
 * parameter texts. Every lookup goes through step() or a clamp, so indexes stay inside the tables.
 */
#include "effects/BeatLength.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace pt
{

namespace
{
    constexpr double kDelayBeats[BeatLength::kDelaySteps] = { 0.125, 0.25, 0.5, 0.75, 1.0, 1.5, 4.0 };
    constexpr const char* kDelayLabels[BeatLength::kDelaySteps] = { "1/32", "1/16", "1/8", "3/16", "1/4", "3/8", "1" };
    constexpr double kOtherBeats[BeatLength::kSteps] = { 0.25, 0.5, 0.75, 1.0, 1.5, 2.0, 4.0, 8.0, 16.0, 32.0, 64.0 };
    constexpr const char* kOtherLabels[BeatLength::kSteps] = { "1/16", "1/8", "3/16", "1/4", "3/8", "2/4", "1", "2", "4", "8", "16" };
    constexpr const char* kTypeLabels[BeatLength::kNumTypes] = {
        "Delay", "Flanger", "Phaser", "LowPass", "HighPass", "Auto Pan", "Trans", "BitCrusher", "Distortion", "Reverb" };

    std::string percent (float value)
    {
        char text[16];
        // "%0.f" prints without decimals, rounded: 0.5 gives "50%".
        std::snprintf (text, sizeof text, "%0.f%%", double (value * 100.0f));
        return text;
    }
} // namespace

int BeatLength::step (float value, int steps) noexcept
{
    // NaN fails every comparison below and would otherwise land on the last step.
    if (std::isnan (value))
        return 0;
    // With 7 steps, 0.5 passes the edges 1/7, 2/7 and 3/7 and first fits under 4/7, so k is 3:
    // 0.75 beats, "3/16". Values at or below 0 give step 0, and values above 1 give the last step.
    for (int k = 0; k < steps - 1; ++k)
        if (value <= float (k + 1) / float (steps))
            return k;
    return steps - 1;
}

double BeatLength::delayBeats (float v) noexcept           { return kDelayBeats[delayStep (v)]; }
double BeatLength::otherBeats (float v) noexcept           { return kOtherBeats[otherStep (v)]; }
const char* BeatLength::delayLabel (float v) noexcept      { return kDelayLabels[delayStep (v)]; }
const char* BeatLength::otherLabel (float v) noexcept      { return kOtherLabels[otherStep (v)]; }

EffectType BeatLength::typeForSelectValue (float value) noexcept
{
    return EffectType (step (value, kNumTypes));
}

float BeatLength::selectValueForType (EffectType type) noexcept
{
    // Phaser (2) gives 3.0f / 10.0f, the same float that step() computes for its third edge, so it
    // reads back as step 2, Phaser.
    return float (int (type) + 1) / 10.0f;
}

const char* BeatLength::typeLabel (EffectType type) noexcept
{
    // An out-of-range type shows the Delay or Reverb label.
    const int t = std::clamp (int (type), 0, kNumTypes - 1);
    return kTypeLabels[t];
}

std::string BeatLength::displayText (EffectType type, int index, float value)
{
    switch (index)
    {
        case 0: case 1: case 2:
            return percent (value);
        case 3:
            if (type == EffectType::Delay)
                return delayLabel (value);
            if (type == EffectType::Reverb)
                return percent (value);   // the reverb's parameter 3 is its room size
            return otherLabel (value);
        // Other indexes have no display text.
        default:
            return {};
    }
}

} // namespace pt
