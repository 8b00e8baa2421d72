#pragma once
// Beat lengths of the effects' time parameter, the effect-type menu and the texts that the
// panel and controllers show for parameter values.
//
// A knob value in 0..1 is cut into equal steps (seven for the delay, eleven for every
// other effect); a value on a step boundary belongs to the lower step. Boundaries are
// compared in single precision, the precision in which the values travel, so that a
// controller sending exactly 0.1 for "Delay" gets Delay.
//
// Pure functions; any thread.

#include <string>

namespace pt
{

enum class EffectType
{
    Delay = 0, Flanger, Phaser, LowPass, HighPass, AutoPan, Trans, BitCrusher, Distortion, Reverb
};

struct BeatLength
{
    static constexpr int kNumTypes = 10;
    static constexpr int kDelaySteps = 7;
    static constexpr int kSteps = 11;

    /** First step k (0..steps-1) whose upper edge (k + 1) / steps the value does not exceed. */
    static int step (float value, int steps) noexcept;

    static int delayStep (float value) noexcept { return step (value, kDelaySteps); }
    static int otherStep (float value) noexcept { return step (value, kSteps); }
    static double delayBeats (float value) noexcept;
    static double otherBeats (float value) noexcept;
    static const char* delayLabel (float value) noexcept;
    static const char* otherLabel (float value) noexcept;

    /** The type of a select value: its tenth (<= 0.1 Delay, ... above 0.9 Reverb). */
    static EffectType typeForSelectValue (float value) noexcept;
    /** The select value that reads back a type: 0.1 (type + 1). */
    static float selectValueForType (EffectType type) noexcept;
    static const char* typeLabel (EffectType type) noexcept;

    /** Display text of parameter `index` of an effect of `type` at `value`: "50%" for the
        levels, the note label for the beat length, the empty text where nothing is shown. */
    static std::string displayText (EffectType type, int index, float value);
};

} // namespace pt
