#include "effects/EffectUnit.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace pt
{

namespace
{
    constexpr int kFirstBandType = int (EffectType::LowPass);
    constexpr int kLastBandType = int (EffectType::Distortion);
    constexpr float kUnset = -1.0f;   // never a clamped value: forces the first hand-over

    // Defaults, per type: index 0 dry/wet, 1, 2, 3 beat length (or room size), 6 polarity.
    // Delay: a 1/4 echo at half level. Flanger: the classic 8-beat sweep at 0.62 feedback
    // and 180 degrees between the channels. Phaser: one sweep per bar. LowPass: a sweep
    // around the middle of the range over two beats. HighPass: a thinning sweep in the
    // lows. Auto Pan: hard left to right over a bar. Trans: a 1/8 chop. BitCrusher: about
    // six bits, held over 11 samples. Distortion: a warm drive behind a 4.5 kHz filter.
    // The filters, pan and gate are fully wet by default: half wet would be a comb of dry
    // and processed signal rather than the effect.
    constexpr float kDefaults[BeatLength::kNumTypes][EffectUnit::kNumParameters] = {
        { 0.5f, 0.0f, 0.5f, 0.6f,  0.0f, 0.0f, 1.0f },   // Delay
        { 0.5f, 0.7f, 0.5f, 0.7f,  0.0f, 0.0f, 1.0f },   // Flanger
        { 0.5f, 0.5f, 0.5f, 0.6f,  0.0f, 0.0f, 1.0f },   // Phaser
        { 1.0f, 0.5f, 0.5f, 0.5f,  0.0f, 0.0f, 1.0f },   // LowPass
        { 1.0f, 0.3f, 0.5f, 0.5f,  0.0f, 0.0f, 1.0f },   // HighPass
        { 1.0f, 0.5f, 0.0f, 0.6f,  0.0f, 0.0f, 1.0f },   // Auto Pan
        { 1.0f, 0.5f, 0.0f, 0.15f, 0.0f, 0.0f, 1.0f },   // Trans
        { 1.0f, 0.4f, 0.8f, 0.6f,  0.0f, 0.0f, 1.0f },   // BitCrusher
        { 0.5f, 0.5f, 0.5f, 0.6f,  0.0f, 0.0f, 1.0f },   // Distortion
        { 0.5f, 0.0f, 0.0f, 0.5f,  0.0f, 0.0f, 1.0f },   // Reverb
    };

    // The LFO each band processor sweeps its amount with. Low-pass: a sine, the smooth
    // sweep DJs expect from a filter effect. High-pass: a triangle, which dwells less at
    // the top than a sine, so the track does not sound thin for long. Auto Pan: a sine,
    // for a round left-right movement. The gate, crusher and drive hold still: their beat
    // length is the gate cycle, or unused.
    struct LfoDefault
    {
        double depth;
        BandProcessor::LfoShape shape;
    };
    constexpr LfoDefault kLfo[6] = {
        { 0.35, BandProcessor::LfoShape::Sine },
        { 0.25, BandProcessor::LfoShape::Triangle },
        { 0.5,  BandProcessor::LfoShape::Sine },
        { 0.0,  BandProcessor::LfoShape::Sine },
        { 0.0,  BandProcessor::LfoShape::Sine },
        { 0.0,  BandProcessor::LfoShape::Sine },
    };
} // namespace

EffectUnit::EffectUnit (EffectType initialType)
    : currentType (int (initialType)),
      bands { BandProcessor (BandProcessor::Mode::LowPass), BandProcessor (BandProcessor::Mode::HighPass),
              BandProcessor (BandProcessor::Mode::AutoPan), BandProcessor (BandProcessor::Mode::Trans),
              BandProcessor (BandProcessor::Mode::BitCrusher), BandProcessor (BandProcessor::Mode::Distortion) },
      activeType (int (initialType))
{
    for (int t = 0; t < BeatLength::kNumTypes; ++t)
        for (int i = 0; i < kNumParameters; ++i)
            parameters[size_t (t)][size_t (i)] = kDefaults[t][i];
    for (int b = 0; b < 6; ++b)
        bands[size_t (b)].setLfo (kLfo[b].depth, kLfo[b].shape);
    for (auto& row : applied)
        row.fill (kUnset);
    appliedOff.fill (true);
}

float EffectUnit::defaultParameter (EffectType type, int index) noexcept
{
    const int t = std::clamp (int (type), 0, BeatLength::kNumTypes - 1);
    return index >= 0 && index < kNumParameters ? kDefaults[t][index] : 0.0f;
}

void EffectUnit::prepare (double sampleRate, int maxBlock)
{
    delay.prepare (sampleRate, maxBlock);
    flanger.prepare (sampleRate, maxBlock);
    phaser.prepare (sampleRate, maxBlock);
    for (auto& b : bands)
        b.prepare (sampleRate, maxBlock);
    reverb.prepare (sampleRate, maxBlock);
    for (auto& s : scratch)
        if (s.size() < size_t (std::max (maxBlock, 1)))
            s.assign (size_t (std::max (maxBlock, 1)), 0.0f);
}

void EffectUnit::reset() noexcept
{
    delay.reset();
    flanger.reset();
    phaser.reset();
    for (auto& b : bands)
        b.reset();
    reverb.reset();
    fadingType = -1;
}

std::size_t EffectUnit::memoryBytes() const noexcept
{
    return delay.memoryBytes();
}

//==============================================================================
void EffectUnit::selectType (float value) noexcept
{
    if (std::isnan (value))
        return;
    setType (BeatLength::typeForSelectValue (value));
}

void EffectUnit::setType (EffectType t) noexcept
{
    const int next = std::clamp (int (t), 0, BeatLength::kNumTypes - 1);
    if (next != currentType.load())
        currentType = next;
}

void EffectUnit::setParameter (int index, float value) noexcept
{
    if (std::isnan (value) || index < 0 || index >= kNumParameters)
        return;
    const float v = std::clamp (value, 0.0f, 1.0f);
    if (index == kOffSwitch)
        offSwitch = v;
    else
        parameters[size_t (currentType.load())][size_t (index)] = v;
}

float EffectUnit::parameterOf (EffectType t, int index) const noexcept
{
    if (index < 0 || index >= kNumParameters)
        return 0.0f;
    if (index == kOffSwitch)
        return offSwitch.load();
    return parameters[size_t (std::clamp (int (t), 0, BeatLength::kNumTypes - 1))][size_t (index)].load();
}

//==============================================================================
BandProcessor* EffectUnit::bandProcessor (int t) noexcept
{
    return t >= kFirstBandType && t <= kLastBandType ? &bands[size_t (t - kFirstBandType)] : nullptr;
}

const BandProcessor* EffectUnit::bandProcessor (int t) const noexcept
{
    return t >= kFirstBandType && t <= kLastBandType ? &bands[size_t (t - kFirstBandType)] : nullptr;
}

void EffectUnit::applyParameters (int t, bool off) noexcept
{
    auto& last = applied[size_t (t)];
    for (int i = 0; i < kNumParameters; ++i)
    {
        if (i == kOffSwitch)
            continue;
        const float v = parameters[size_t (t)][size_t (i)].load();
        if (v == last[size_t (i)])
            continue;
        last[size_t (i)] = v;

        switch (EffectType (t))
        {
            case EffectType::Delay:   delay.setParameter (i, v); break;
            case EffectType::Flanger: flanger.setParameter (i, v); break;
            case EffectType::Phaser:  phaser.setParameter (i, v); break;
            case EffectType::Reverb:  reverb.setParameter (i, v); break;
            default:
            {
                auto* b = bandProcessor (t);
                if (i == 0)      b->setMixTarget (v);
                else if (i == 1) b->setAmount (v);
                else if (i == 2) b->setSecond (v);
                else if (i == 3) b->setBeats (BeatLength::otherBeats (v));
                break;
            }
        }
    }

    if (off != appliedOff[size_t (t)] || last[kOffSwitch] == kUnset)
    {
        appliedOff[size_t (t)] = off;
        last[kOffSwitch] = off ? 1.0f : 0.0f;
        const float v = off ? 1.0f : 0.0f;
        switch (EffectType (t))
        {
            case EffectType::Delay:   delay.setParameter (kOffSwitch, v); break;
            case EffectType::Flanger: flanger.setParameter (kOffSwitch, v); break;
            case EffectType::Phaser:  phaser.setParameter (kOffSwitch, v); break;
            case EffectType::Reverb:  reverb.setParameter (kOffSwitch, v); break;
            default:                  bandProcessor (t)->setStopped (off); break;
        }
    }
}

bool EffectUnit::engineIdle (int t) const noexcept
{
    switch (EffectType (t))
    {
        case EffectType::Delay:   return delay.isIdle();
        case EffectType::Flanger: return flanger.isIdle();
        case EffectType::Phaser:  return phaser.isIdle();
        case EffectType::Reverb:  return reverb.isIdle();
        default:                  return bandProcessor (t)->isIdle();
    }
}

bool EffectUnit::isSilentlyIdle() const noexcept
{
    return fadingType < 0 && engineIdle (activeType);
}

void EffectUnit::runEngine (int t, float* left, float* right, int n, double tempo) noexcept
{
    switch (EffectType (t))
    {
        case EffectType::Delay:   delay.process (left, right, n, tempo); break;
        case EffectType::Flanger: flanger.process (left, right, n, tempo); break;
        case EffectType::Phaser:  phaser.process (left, right, n, tempo); break;
        case EffectType::Reverb:  reverb.process (left, right, n); break;
        default:                  bandProcessor (t)->process (left, right, n, tempo); break;
    }
}

void EffectUnit::process (float* left, float* right, int n, double tempo) noexcept
{
    n = std::min (n, int (scratch[0].size()));
    if (n <= 0)
        return;

    const int wanted = currentType.load();
    if (wanted != activeType)
    {
        if (! engineIdle (activeType))
        {
            fadingType = activeType;
            fadePosition = 0;
        }
        activeType = wanted;
    }

    applyParameters (activeType, offSwitch.load() >= 0.5f);

    if (fadingType < 0 || fadingType == activeType)
    {
        fadingType = -1;
        runEngine (activeType, left, right, n, tempo);
        return;
    }

    // The old engine keeps running on a copy while the new one takes over.
    std::memcpy (scratch[0].data(), left, sizeof (float) * size_t (n));
    std::memcpy (scratch[1].data(), right, sizeof (float) * size_t (n));
    runEngine (fadingType, scratch[0].data(), scratch[1].data(), n, tempo);
    runEngine (activeType, left, right, n, tempo);

    for (int i = 0; i < n; ++i)
    {
        const float w = fadePosition < kTypeCrossfade ? float (fadePosition++) / float (kTypeCrossfade) : 1.0f;
        left[i] = left[i] * w + scratch[0][size_t (i)] * (1.0f - w);
        right[i] = right[i] * w + scratch[1][size_t (i)] * (1.0f - w);
    }
    if (fadePosition >= kTypeCrossfade)
        fadingType = -1;
}

} // namespace pt
