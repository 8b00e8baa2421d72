#include "engine/DeckMixStage.h"

#include "deck/Deck.h"
#include "engine/LiveSettings.h"

#include <algorithm>

namespace pt
{

DeckMixStage::DeckMixStage (double sampleRate)
{
    // Allocate for the highest rate first; the real rate then only changes coefficients.
    chain.prepare (kMaxSampleRate, kMaxPiece);
    prepareFor (sampleRate);
}

void DeckMixStage::prepareFor (double sampleRate)
{
    rate = sampleRate > 0.0 ? sampleRate : 44100.0;
    eq.prepare (rate, kMaxPiece);
    chain.prepare (rate, kMaxPiece);   // same sizes as at construction: nothing allocated
    levelStage.prepare (rate, kMaxPiece);
}

double DeckMixStage::effectsTempo (const Deck* deck, double pitchRange, bool timecodeActive) noexcept
{
    if (deck == nullptr)
        return kNoDeckTempo;
    const double range = timecodeActive ? 1.0 : pitchRange;
    return ((deck->pitchSlider.load() - 0.5) * range + 1.0) * deck->tempo.load();
}

void DeckMixStage::process (const Deck& deck, const DeckSettings& settings, float* left, float* right, int n,
                            const float* inputLeft, const float* inputRight, int inputFrames,
                            double sampleRate, double pitchRange) noexcept
{
    if (n <= 0)
        return;
    if (sampleRate > 0.0 && sampleRate != rate)
        prepareFor (sampleRate);

    // Knob values once per block.
    const auto eqSettings = strip.eqSettings();
    const double filterKnob = strip.filter.load();
    const double tempo = effectsTempo (&deck, pitchRange, settings.timecodeActive.load() != 0);
    const double target = LevelStage::targetGain (strip.volume.load(), strip.gain.load(), deck.trackGain.load(),
                                                  strip.mute.load() != 0);
    const bool inputThrough = settings.inputThrough.load() != 0 && inputLeft != nullptr && inputRight != nullptr;
    const auto throughGain = float (settings.inputThroughGain.load());

    for (int done = 0; done < n;)
    {
        const int piece = std::min (kMaxPiece, n - done);
        float* l = left + done;
        float* r = right + done;

        // 17. Input-through.
        if (inputThrough)
            for (int i = 0; i < piece && done + i < inputFrames; ++i)
            {
                l[i] += inputLeft[done + i] * throughGain;
                r[i] += inputRight[done + i] * throughGain;
            }

        // 18-20. EQ, then the effects at the deck's tempo.
        eq.process (l, r, piece, eqSettings);
        chain.process (l, r, piece, tempo, filterKnob);

        // 22. Fader, gain knob, track gain and mute.
        levelStage.process (l, r, piece, target);
        done += piece;
    }
}

} // namespace pt
