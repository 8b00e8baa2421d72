#pragma once
// The audio side of one automix transition: the incoming voice started on the very frame
// the plan names, both voices' tempo gliding together, the equal-power crossfade, the
// bass swap at the middle, and the moment the incoming voice takes over the deck.
//
// The controller thread offers a plan (a fixed-size value: no allocation, no lock) and may
// withdraw it until it has started; the audio thread takes it at the start of a block.
// Everything else runs on the audio thread, inside the deck's block: the outgoing voice
// has just been rendered by the engine; this class renders the incoming voice through its
// own renderer (own stretcher and ring buffers), filters both voices' low bands, and mixes
// the incoming voice into the block before the channel strip. Progress is measured along
// the outgoing song as it is heard (the core's position less what the stretcher still
// holds), so the incoming voice enters within a frame of its plan at any block size.

#include "automix/BassCut.h"
#include "automix/TransitionPlanner.h"
#include "common/AntiDenormal.h"
#include "deck/DeckRenderer.h"

#include <array>
#include <atomic>
#include <vector>

namespace pt
{

class Deck;

class AutomixTransition
{
public:
    /** The longest piece of a block the engine renders at once. */
    static constexpr int kMaxFrames = 16384;
    /** How long the two low bands take to change places at the middle. */
    static constexpr double kBassSwapSeconds = 0.03;

    struct Plan
    {
        automix::TransitionPlan transition;
        double outTempo = 120.0, inTempo = 120.0;   // each song's own tempo
        double gainRatio = 1.0;                    // incoming autogain / outgoing autogain
    };

    AutomixTransition();

    /** Off the audio thread, with no block running. */
    void prepare (double sampleRate);

    // Controller thread -----------------------------------------------------------------
    /** Offers a plan; false while another one is armed. */
    bool offer (const Plan& plan) noexcept;
    /** Asks the audio thread to drop the armed plan if it has not started. */
    void withdraw() noexcept { withdrawRequested.store (true); }
    bool armed() const noexcept { return armedFlag.load(); }
    bool running() const noexcept { return runningFlag.load(); }
    int startedCount() const noexcept { return starts.load(); }
    /** A hand-over happened that `takeHandOver` has not taken yet. */
    bool handOverPending() const noexcept { return handedOverFlag.load(); }
    /** True once after each hand-over. */
    bool takeHandOver() noexcept { return handedOverFlag.exchange (false); }

    // Audio thread ------------------------------------------------------------------------
    /** Start of the deck's block: takes or drops a plan, and glides both voices' tempo
        (their pitch sliders) to where the transition stands. */
    void beginBlock (Deck& out, const DeckRenderer& outRenderer, Deck& in, double rangeFactor) noexcept;

    /** After the outgoing voice rendered `n` frames into `left`/`right`: starts, renders
        and mixes the incoming voice. `inBlock` is the incoming deck's render block. */
    void mix (Deck& out, const DeckRenderer& outRenderer, Deck& in, DeckRenderer& inRenderer,
              const DeckRenderer::Block& inBlock, AntiDenormalTable& antiDenormal,
              float* left, float* right, int n, double hostRate) noexcept;

    /** End of the block: true when the incoming voice is to become the deck now (the
        outgoing one has been stopped). */
    bool endBlock (Deck& out, Deck& in) noexcept;

    /** The pitch slider that plays a song at `ratio` of its own speed. */
    static double sliderFor (double ratio, double rangeFactor) noexcept;

private:
    void startIncoming (Deck& in, DeckRenderer& inRenderer, double fileToHostTimesRatio, bool stretching,
                        const TempoResult& tempo) noexcept;

    // Handed from the controller.
    Plan offered;
    std::atomic<bool> armedFlag { false }, withdrawRequested { false };
    std::atomic<bool> runningFlag { false }, handedOverFlag { false };
    std::atomic<int> starts { 0 };

    // Audio thread only.
    Plan plan;
    bool active = false, started = false, done = false;
    double heardAtStart = 0.0;   // outgoing heard position at the block's start
    double rangeFactor = 0.16;
    automix::BassCut outCut, inCut;
    std::array<std::vector<float>, 2> incoming;
    std::vector<float> outBass, inBass, outGain, inGain;
};

} // namespace pt
