#pragma once
// One of a deck's three effect units: a type selector over ten engines, each engine with
// its own parameter set and its own running state, so switching from Delay to Flanger
// and back resumes the echo where it was.
//
// Control threads set the type, the parameters and the off switch (relaxed atomics; the
// engine's commands hold the engine lock around each write) and read them back for
// display and controller feedback. The audio thread hands changed parameters to the
// current engine once per block. When the type changes while the old engine is still
// audible, the old and the new engine run side by side for 1000 samples and the unit
// crossfades between them, so a type change never clicks.
//
// Parameters 0..6: 0 dry/wet, 1 feedback (flanger, phaser) or amount (band processors),
// 2 echo level (delay), phase offset (flanger, phaser) or the second control (band
// processors), 3 beat length (room size for the reverb), 4 the off switch (per unit, not
// per type), 5 unused, 6 feedback polarity.

#include "common/RelaxedAtomic.h"
#include "effects/BeatLength.h"
#include "effects/Flanger.h"
#include "effects/Phaser.h"
#include "effects/Reverb.h"
#include "effects/TapeDelay.h"
#include "mixer/BandProcessor.h"

#include <array>
#include <string>
#include <vector>

namespace pt
{

class EffectUnit
{
public:
    static constexpr int kNumParameters = 7;
    static constexpr int kOffSwitch = 4;
    static constexpr int kTypeCrossfade = 1000;

    explicit EffectUnit (EffectType initialType = EffectType::Delay);

    void prepare (double sampleRate, int maxBlock);
    void reset() noexcept;

    //==== Control threads ==================================================================
    /** The type is the value's tenth; nothing happens when it is the current type. */
    void selectType (float value) noexcept;
    void setType (EffectType type) noexcept;
    EffectType type() const noexcept { return EffectType (currentType.load()); }
    float selectValue() const noexcept { return BeatLength::selectValueForType (type()); }

    /** Sets a parameter of the current type (index 4: the unit's off switch). Values are
        clamped to 0..1; NaN and unknown indices are ignored. */
    void setParameter (int index, float value) noexcept;
    float parameter (int index) const noexcept { return parameterOf (type(), index); }
    float parameterOf (EffectType type, int index) const noexcept;
    std::string displayText (int index) const { return BeatLength::displayText (type(), index, parameter (index)); }

    bool isOn() const noexcept { return offSwitch.load() < 0.5f; }
    void setOn (bool on) noexcept { offSwitch = on ? 0.0f : 1.0f; }

    /** Default parameter values of each type. */
    static float defaultParameter (EffectType type, int index) noexcept;

    //==== Audio thread =====================================================================
    void process (float* left, float* right, int n, double tempo) noexcept;

    /** Nothing audible: the current engine is idle and no crossfade runs. */
    bool isSilentlyIdle() const noexcept;
    TapeDelay& delayEngine() noexcept { return delay; }
    std::size_t memoryBytes() const noexcept;

private:
    void applyParameters (int type, bool off) noexcept;
    void runEngine (int type, float* left, float* right, int n, double tempo) noexcept;
    bool engineIdle (int type) const noexcept;
    BandProcessor* bandProcessor (int type) noexcept;
    const BandProcessor* bandProcessor (int type) const noexcept;

    std::array<std::array<RelaxedAtomic<float>, kNumParameters>, BeatLength::kNumTypes> parameters;
    RelaxedAtomic<int> currentType;
    RelaxedAtomic<float> offSwitch { 1.0f };   // units start switched off: a deck sounds dry

    // Audio thread only.
    TapeDelay delay;
    Flanger flanger;
    Phaser phaser;
    std::array<BandProcessor, 6> bands;
    Reverb reverb;
    std::array<std::array<float, kNumParameters>, BeatLength::kNumTypes> applied {};
    std::array<bool, BeatLength::kNumTypes> appliedOff {};
    int activeType;
    int fadingType = -1;
    int fadePosition = 0;
    std::vector<float> scratch[2];
};

} // namespace pt
