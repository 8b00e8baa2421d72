/*
 * Runs one planned crossfade per offer. The controller's `offer` arms a plan. `beginBlock` takes
 * or drops it and steers both pitch sliders. `mix` starts the incoming deck on the planned frame,
 * renders it and blends it into the outgoing block. `endBlock` stops the outgoing deck and reports
 * the hand-over. Each block calls `beginBlock`, `mix` and `endBlock` in that order, and `mix`
 * relies on the `heardAtStart` that `beginBlock` stored. `active`, `started` and `done` step a
 * plan from taken to sounding to finished, while the atomic flags show its state to the
 * controller.
 */
#include "engine/AutomixTransition.h"

#include "deck/Deck.h"

#include <algorithm>
#include <cmath>

namespace pt
{

AutomixTransition::AutomixTransition()
{
    // Every buffer is sized once here, so `mix` only indexes them and never allocates on the audio
    // thread; `mix` clips `n` to `kMaxFrames` to match.
    for (auto& ch : incoming)
        ch.assign (kMaxFrames, 0.0f);
    outBass.assign (kMaxFrames, 1.0f);
    inBass.assign (kMaxFrames, 1.0f);
    outGain.assign (kMaxFrames, 1.0f);
    inGain.assign (kMaxFrames, 0.0f);
    // The filters start at 44.1 kHz so the object works before any `prepare`; another host rate
    // needs `prepare` before the first block.
    prepare (44100.0);
}

void AutomixTransition::prepare (double sampleRate)
{
    outCut.prepare (sampleRate);
    inCut.prepare (sampleRate);
}

double AutomixTransition::sliderFor (double ratio, double range) noexcept
{
    // Catches a zero, negative or NaN range. Otherwise, for example, ratio 1.04 and range 0.16
    // give 0.04 / 0.16 + 0.5 = 0.75, and ratios beyond half the range either way clamp to 0 or 1.
    if (! (range > 0.0))
        return 0.5;
    return std::clamp ((ratio - 1.0) / range + 0.5, 0.0, 1.0);
}

bool AutomixTransition::offer (const Plan& p) noexcept
{
    if (armedFlag.load())
        return false;
    withdrawRequested.store (false);   // a withdrawal asked for before this plan is done with
    offered = p;
    // The release store publishes the copied plan to `beginBlock`'s acquire load. While the flag
    // stays set, `offer` refuses, so `offered` is not rewritten during the audio thread's copy.
    armedFlag.store (true, std::memory_order_release);
    return true;
}

void AutomixTransition::beginBlock (Deck& out, const DeckRenderer& outRenderer, Deck& in, double range) noexcept
{
    rangeFactor = range;
    // The exchange clears the request either way, so a withdrawal arriving after the start is used
    // up and ignored.
    if (withdrawRequested.exchange (false) && ! started)
    {
        active = false;
        armedFlag.store (false);
    }
    if (! active && armedFlag.load (std::memory_order_acquire))
    {
        // Copied only while no plan is active, so a running transition is never replaced.
        plan = offered;
        active = true;
        started = done = false;
    }
    if (! active)
        return;

    heardAtStart = outRenderer.heardPosition (out);
    if (started && plan.transition.beatMatched)
    {
        // Both songs play at one shared tempo, gliding from the outgoing song's to the
        // incoming song's own: their beats stay together all the way.
        const double bpm = plan.transition.bpmAt (plan.transition.progressAt (heardAtStart));
        out.pitchSlider = sliderFor (bpm / plan.outTempo, rangeFactor);
        in.pitchSlider = sliderFor (bpm / plan.inTempo, rangeFactor);
    }
}

void AutomixTransition::startIncoming (Deck& in, DeckRenderer& inRenderer, double fileToHostTimesRatio,
                                       bool stretching, const TempoResult& tempo) noexcept
{
    const auto& t = plan.transition;
    in.pitchSlider = t.beatMatched ? sliderFor (t.startBpm / plan.inTempo, rangeFactor) : 0.5;
    in.cuePreview = 0;
    in.loopMode = 0;
    in.leap = 0;
    in.reverse = 0;
    in.pitchBend = 0;
    in.scratchHold = 0;
    in.jogVelocity = 0.0;
    in.temporaryPitchOffset = 0.0;
    in.declickGain = 0.0;
    in.startRequest = 0;
    in.position = std::clamp (t.inStart, 0.0, double (in.frames()));
    // Already at full speed: a glide up from rest would put the incoming beats late.
    in.speed = fileToHostTimesRatio;
    in.playing = 1;
    inRenderer.restart (stretching, tempo.stretch, tempo.pitch);
    outCut.reset();
    inCut.reset();
    started = true;
    runningFlag.store (true);
    starts.fetch_add (1);
}

void AutomixTransition::mix (Deck& out, const DeckRenderer& outRenderer, Deck& in, DeckRenderer& inRenderer,
                             const DeckRenderer::Block& givenBlock, AntiDenormalTable& antiDenormal,
                             float* left, float* right, int n, double hostRate) noexcept
{
    if (! active || n <= 0)
        return;
    n = std::min (n, kMaxFrames);

    const auto& t = plan.transition;
    const double heardAtEnd = outRenderer.heardPosition (out);
    // Example: heard 1000 at the start and 1512 at the end of a 512-frame block gives v = 1.0.
    const double v = (heardAtEnd - heardAtStart) / n;   // outgoing frames heard per output frame

    // A copy, so the incoming voice plays free of sync, timecode and warp without touching the
    // caller's block.
    auto block = givenBlock;
    block.tempo.playing = true;
    block.tempo.sync = false;
    block.tempo.syncOnce = false;
    block.tempo.timecode = false;
    block.tempo.held = false;
    block.core.warp = nullptr;
    block.core.timecodeSpeed = nullptr;

    int first = 0;
    if (! started)
    {
        if (! (v > 0.0) || out.playing.load() <= 0)
            return;
        const double framesToStart = (t.outStart - heardAtStart) / v;
        if (framesToStart >= n)
            return;
        // With v 1.0, `heardAtStart` 1000 and `outStart` 1100, `framesToStart` is 100 and the
        // incoming voice sounds from frame 100; a start already passed gives a negative value,
        // clamped to 0.
        first = std::clamp (int (std::ceil (framesToStart)), 0, n);
        block.tempo.pitchSlider = t.beatMatched ? sliderFor (t.startBpm / plan.inTempo, rangeFactor) : 0.5;
        const bool stretching = DeckRenderer::stretches (block.tempo);
        const auto tempo = computeTempo (block.tempo);
        startIncoming (in, inRenderer, block.fileToHost * (stretching ? 1.0 : tempo.ratio), stretching, tempo);
        // Read back so rendering uses exactly the slider `startIncoming` stored.
        block.tempo.pitchSlider = in.pitchSlider.load();
    }

    std::fill_n (incoming[0].data(), first, 0.0f);
    std::fill_n (incoming[1].data(), first, 0.0f);
    if (first < n)
    {
        const auto tempo = inRenderer.render (in, block, antiDenormal, incoming[0].data() + first,
                                              incoming[1].data() + first, n - first);
        in.tempoRatio = tempo.ratio;   // as the engine keeps it for the deck: the next plan starts from it
    }

    // Gains along the outgoing song as it is heard, frame by frame.
    const double mid = 0.5 * (t.outStart + t.outEnd);
    // Example: 0.03 s at 44100 Hz with v 1.0 spans 1323 heard frames centred on `mid`; the floor
    // on v keeps the division finite when the outgoing song stands still.
    const double swapSpan = kBassSwapSeconds * hostRate * std::max (v, 1e-6);
    for (int i = 0; i < n; ++i)
    {
        const double heard = heardAtStart + v * i;
        const double p = i < first ? 0.0 : t.progressAt (heard);
        // cos² + sin² = 1, so at gainRatio 1 the power holds; at p 0.5 both gains are about 0.707.
        outGain[size_t (i)] = float (std::cos (p * M_PI / 2.0));
        inGain[size_t (i)] = float (std::sin (p * M_PI / 2.0) * plan.gainRatio);
        const double swap = i < first ? 0.0 : std::clamp (0.5 + (heard - mid) / swapSpan, 0.0, 1.0);
        outBass[size_t (i)] = float (1.0 - swap);
        inBass[size_t (i)] = float (swap);
    }
    if (t.bassSwap)
    {
        outCut.process (left, right, outBass.data(), n);
        inCut.process (incoming[0].data(), incoming[1].data(), inBass.data(), n);
    }
    for (int i = 0; i < n; ++i)
    {
        left[i] = left[i] * outGain[size_t (i)] + incoming[0][size_t (i)] * inGain[size_t (i)];
        right[i] = right[i] * outGain[size_t (i)] + incoming[1][size_t (i)] * inGain[size_t (i)];
    }

    // Done once the outgoing song is heard to the end of the transition, or has stopped.
    if (t.progressAt (heardAtEnd) >= 1.0 || out.playing.load() <= 0)
        done = true;
}

bool AutomixTransition::endBlock (Deck& out, Deck& in) noexcept
{
    if (! active || ! done)
        return false;
    // The glide ends exactly at the incoming song's own tempo.
    if (plan.transition.beatMatched)
    {
        in.pitchSlider = sliderFor (plan.transition.endBpm / plan.inTempo, rangeFactor);
        // The inverse of `sliderFor`: slider 0.75 with range 0.16 gives 1.04, so `tempoRatio`
        // agrees with the slider just set.
        in.tempoRatio = (in.pitchSlider.load() - 0.5) * rangeFactor + 1.0;
    }
    out.playing = 0;
    out.speed = 0.0;
    active = started = done = false;
    runningFlag.store (false);
    armedFlag.store (false);
    handedOverFlag.store (true);
    return true;
}

} // namespace pt
