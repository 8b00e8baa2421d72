#pragma once
// A deck's effects chain: the filter knob, the band isolator and three effect units in
// series, all following the deck's tempo.
//
// Per block: the filter knob (ladder low-pass or high-pass), the isolator splits off the
// bands that are switched out of the effects, the three units run in order on the rest,
// and the split-off bands are added back.
//
// While all three units are switched off and silent the isolator is bypassed: its
// crossovers sum flat in magnitude but not in phase, and a deck without effects should
// play its track bit for bit (and stop dead when it is paused, without the crossovers
// ringing on). Switching the first unit on fades from the dry path to the isolator over
// 64 samples; the last unit's fade-out ends with the same fade back. Long blocks are cut into pieces of at most
// maxBlock samples, so a host's block size never reaches past the buffers made in prepare.
//
// Memory: about 6.3 MB of delay lines (three units, two lines of 2^18 floats each) plus
// the reverb, flanger and side buffers, all allocated in the first prepare() and sized
// for every supported rate; a later prepare() with another rate and the same maxBlock
// only recomputes coefficients and clears, so it may run on the audio thread.
//
// Threads: the setters, getters and read-backs are for control threads (relaxed atomics;
// the engine's commands hold the engine lock around writes); process() is for the audio
// thread.

#include "common/RelaxedAtomic.h"
#include "effects/BandIsolator.h"
#include "effects/EffectUnit.h"
#include "mixer/FilterKnob.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <vector>

namespace pt
{

class DeckFxChain
{
public:
    static constexpr int kNumUnits = 3;
    static constexpr int kNumBands = 3;

    DeckFxChain();

    void prepare (double sampleRate, int maxBlock);
    void reset() noexcept;

    //==== Control threads ==================================================================
    EffectUnit& unit (int index) noexcept { return units[size_t (std::clamp (index, 0, kNumUnits - 1))]; }
    const EffectUnit& unit (int index) const noexcept { return units[size_t (std::clamp (index, 0, kNumUnits - 1))]; }

    /** Parameter 0 of all three units. */
    void setDryWet (float value) noexcept;
    float dryWet() const noexcept { return units[0].parameter (0); }

    /** Band flags, BandIsolator::Low / Mid / High. */
    void setBandOn (int band, bool on) noexcept;
    bool isBandOn (int band) const noexcept;

    /** The bands as one value in eighths: 0.125 all, 0.25 high, 0.375 low, 0.5 mid,
        0.625 high and low, 0.75 mid and low, 0.875 high and mid, 1.0 none. */
    void setBandSelection (float value) noexcept;
    float bandSelection() const noexcept;

    //==== Audio thread =====================================================================
    void process (float* left, float* right, int n, double tempo, double filterKnob) noexcept;

    double sampleRate() const noexcept { return rate; }
    int maxBlock() const noexcept { return blockLimit; }
    std::size_t delayMemoryBytes() const noexcept;
    const FilterKnob& filter() const noexcept { return filterKnob; }
    const BandIsolator& isolator() const noexcept { return bandIsolator; }
    /** False while the isolator is bypassed (no unit audible). */
    bool isolatorInUse() const noexcept { return isolatorRunning; }

private:
    void processPiece (float* left, float* right, int n, double tempo, double knob) noexcept;

    std::array<EffectUnit, kNumUnits> units;
    std::array<RelaxedAtomic<std::uint8_t>, kNumBands> bandFlags;

    FilterKnob filterKnob;
    BandIsolator bandIsolator;
    LinearRamp isolatorBlend { 64, 0.0f };   // 0 dry path, 1 through the isolator
    bool isolatorRunning = false;
    std::vector<float> dry[2];
    double rate = 44100.0;
    int blockLimit = 0;
};

} // namespace pt
