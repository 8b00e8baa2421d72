#include "engine/DeckMixStage.h"

#include "deck/Deck.h"
#include "engine/LiveSettings.h"
#include "plugins/PT_VST_SLOT.h"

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

    // Knob values once per block. The macro knobs act after the EQ has taken its
    // values and before everything after it: what they set, the EQ hears next block.
    const auto eqSettings = strip.eqSettings();
    knobs.apply (*this);
    const double filterKnob = strip.filter.load();
    const double tempo = effectsTempo (&deck, pitchRange, settings.timecodeActive.load() != 0);
    const double target = LevelStage::targetGain (strip.volume.load(), strip.gain.load(), deck.trackGain.load(),
                                                  strip.mute.load() != 0);
    const bool inputThrough = settings.inputThrough.load() != 0 && inputLeft != nullptr && inputRight != nullptr;
    const auto throughGain = float (settings.inputThroughGain.load());
    if (vstSlot != nullptr)
        feedPluginSlot (deck, tempo);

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

        // The deck's VST slot, on what the effects made of the deck.
        if (vstSlot != nullptr && ! vstSlot->appliesToMaster())
            vstSlot->process (l, r, piece);

        // 22. Fader, gain knob, track gain and mute.
        levelStage.process (l, r, piece, target);
        done += piece;
    }
}

void DeckMixStage::feedPluginSlot (const Deck& deck, double tempo) noexcept
{
    // The play head: the tempo the deck plays at, its place in the track's own beats.
    const double fileRate = deck.fileSampleRate.load();
    const double seconds = fileRate > 0.0 ? deck.position.load() / fileRate : 0.0;
    vstSlot->playHead().update (tempo, seconds * deck.tempo.load() / 60.0, deck.playing.load() > 0, seconds);

    // Macro knobs that drive the slot's controls write them here, on the audio thread.
    if (knobs.drivesSlot (ZezezEvavSlot::VstOnOff))
        vstSlot->setOn (pluginSlot.on.load());
    if (knobs.drivesSlot (ZezezEvavSlot::VstDryWet))
        vstSlot->setDryWet (pluginSlot.dryWet.load());
    if (knobs.drivesSlot (ZezezEvavSlot::VstParam1))
        vstSlot->setParameterFromAudio (0, pluginSlot.param1.load());
    if (knobs.drivesSlot (ZezezEvavSlot::VstParam2))
        vstSlot->setParameterFromAudio (1, pluginSlot.param2.load());
}

} // namespace pt

namespace pt
{

void DeckMixStage::deliver (ZezezEvavSlot slot, double v) noexcept
{
    const auto unit = [this] (ZezezEvavSlot s, ZezezEvavSlot first) -> EffectUnit&
    {
        return chain.unit (int (s) - int (first));
    };
    const auto f = float (v);
    switch (slot)
    {
        case ZezezEvavSlot::EqLow:       ChannelStripControls::setUnit (strip.eqLow, v); break;
        case ZezezEvavSlot::EqMid:       ChannelStripControls::setUnit (strip.eqMid, v); break;
        case ZezezEvavSlot::EqHigh:      ChannelStripControls::setUnit (strip.eqHigh, v); break;
        case ZezezEvavSlot::Filter:      ChannelStripControls::setUnit (strip.filter, v); break;
        case ZezezEvavSlot::Volume:      ChannelStripControls::setUnit (strip.volume, v); break;
        case ZezezEvavSlot::DryWet:      chain.setDryWet (f); break;
        case ZezezEvavSlot::FxFrequency: chain.setBandSelection (f); break;

        case ZezezEvavSlot::Fx1Select: case ZezezEvavSlot::Fx2Select: case ZezezEvavSlot::Fx3Select:
            unit (slot, ZezezEvavSlot::Fx1Select).selectType (f);
            break;
        case ZezezEvavSlot::Fx1OnOff: case ZezezEvavSlot::Fx2OnOff: case ZezezEvavSlot::Fx3OnOff:
            // The envelope says how much the effect runs: its off switch is the opposite.
            unit (slot, ZezezEvavSlot::Fx1OnOff).setParameter (EffectUnit::kOffSwitch, 1.0f - f);
            break;
        case ZezezEvavSlot::Fx1Param: case ZezezEvavSlot::Fx2Param: case ZezezEvavSlot::Fx3Param:
            unit (slot, ZezezEvavSlot::Fx1Param).setParameter (3, f);
            break;

        // The deck's plug-in slot reads these stored values when it runs.
        case ZezezEvavSlot::VstOnOff:  pluginSlot.on = v; break;
        case ZezezEvavSlot::VstDryWet: pluginSlot.dryWet = v; break;
        case ZezezEvavSlot::VstParam1: pluginSlot.param1 = v; break;
        case ZezezEvavSlot::VstParam2: pluginSlot.param2 = v; break;
    }
}

} // namespace pt
