#pragma once
// One deck's channel strip as the engine runs it: input-through, the three-band EQ, the
// effects tempo, the effects chain (filter knob, isolator, three units) and the level
// stage, in that order, on the deck's stereo block in place.
//
// Built with the deck, off the audio thread: everything the chain will ever need (about
// 6.3 MB of delay lines, reverb buffers sized for 192 kHz, work buffers of kMaxPiece
// samples) is allocated in the constructor. A host that changes its sample rate later
// only makes the stage recompute coefficients and clear its lines, on the audio thread,
// without allocating; blocks longer than kMaxPiece are processed in pieces.
//
// Threads: process() on the audio thread. The knob values live in `controls()` and the
// chain's own atomics; control threads write them under the engine lock (see
// MixerCommands) and read them back without it.

#include "effects/DeckFxChain.h"
#include "envelopes/ZezezEvav.h"
#include "mixer/ChannelStripControls.h"
#include "mixer/LevelStage.h"
#include "mixer/ThreeBandEq.h"

namespace pt
{

class Deck;
class PT_VST_SLOT;
struct DeckSettings;

class DeckMixStage final : private ZezezEvavTargets
{
public:
    static constexpr double kMaxSampleRate = 192000.0;
    static constexpr int kMaxPiece = 2048;
    static constexpr double kNoDeckTempo = 120.0;

    explicit DeckMixStage (double sampleRate);

    ChannelStripControls& controls() noexcept { return strip; }
    const ChannelStripControls& controls() const noexcept { return strip; }
    DeckFxChain& effects() noexcept { return chain; }
    /** What the macro knobs set for the deck's plug-in slot, kept until the slot reads it. */
    struct PluginSlotValues
    {
        RelaxedAtomic<double> on { 0.0 }, dryWet { 0.0 }, param1 { 0.0 }, param2 { 0.0 };
    };
    const PluginSlotValues& pluginSlotValues() const noexcept { return pluginSlot; }

    /** The deck's VST slot, run after the effects and before the level stage (nullptr:
        none). Set before the first block; the slot must outlive the stage. */
    void setPluginSlot (PT_VST_SLOT* slot) noexcept { vstSlot = slot; }

    /** The deck's two macro knobs; applied once per block after the EQ. */
    ZezezEvav& zezezEvav() noexcept { return knobs; }
    const ZezezEvav& zezezEvav() const noexcept { return knobs; }
    const DeckFxChain& effects() const noexcept { return chain; }

    /** Steps 17 to 22 of the block for this deck. `input` holds `inputFrames` samples of
        the host input pair (input-through reads no further). */
    void process (const Deck& deck, const DeckSettings& settings, float* left, float* right, int n,
                  const float* inputLeft, const float* inputRight, int inputFrames,
                  double sampleRate, double pitchRange) noexcept;

    /** The tempo the effects follow: ((pitch - 0.5) x range + 1) x the track's tempo, the
        range taken as 1 under timecode control; 120 without a deck. */
    static double effectsTempo (const Deck* deck, double pitchRange, bool timecodeActive) noexcept;

    /** max(|left|, |right|) of the last output pair. */
    double level() const noexcept { return levelStage.level(); }
    double preparedSampleRate() const noexcept { return rate; }

private:
    void prepareFor (double sampleRate);
    void feedPluginSlot (const Deck& deck, double tempo) noexcept;
    void deliver (ZezezEvavSlot slot, double value) noexcept override;

    ChannelStripControls strip;
    ThreeBandEq eq;
    DeckFxChain chain;
    LevelStage levelStage;
    ZezezEvav knobs;
    PluginSlotValues pluginSlot;
    PT_VST_SLOT* vstSlot = nullptr;
    double rate = 0.0;
};

} // namespace pt
