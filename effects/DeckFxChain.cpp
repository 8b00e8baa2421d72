/*
 * Each block goes through the filter knob, then either straight through the units (bypass) or
 * through the band split, the three units and the join. A 64-sample blend moves between the two
 * paths when the units' need for the isolator changes. Control threads write band flags and unit
 * parameters. processPiece copies the flags into the isolator once per piece.
 */
#include "effects/DeckFxChain.h"

#include <algorithm>
#include <cmath>

namespace pt
{

namespace
{
    // Band sets of the eighths, as (low, mid, high).
    struct BandSet
    {
        bool low, mid, high;
    };
    // Entry k belongs to the eighth whose upper edge is (k + 1) / 8, for both setBandSelection and
    // bandSelection. The row order is the value mapping.
    constexpr BandSet kEighths[8] = {
        { true,  true,  true  },   // 0.125 all
        { false, false, true  },   // 0.25 high
        { true,  false, false },   // 0.375 low
        { false, true,  false },   // 0.5 mid
        { true,  false, true  },   // 0.625 high and low
        { true,  true,  false },   // 0.75 mid and low
        { false, true,  true  },   // 0.875 high and mid
        { false, false, false },   // 1.0 none
    };
} // namespace

DeckFxChain::DeckFxChain()
    : units { EffectUnit (EffectType::Flanger), EffectUnit (EffectType::Phaser), EffectUnit (EffectType::Delay) }
{
    // All bands start on, so the whole signal goes through the effects.
    for (auto& f : bandFlags)
        f = 1;
}

void DeckFxChain::prepare (double sampleRate, int maxBlock)
{
    rate = sampleRate > 0.0 ? sampleRate : 44100.0;
    // blockLimit never shrinks, so buffers made earlier stay large enough and a smaller maxBlock
    // does not reallocate.
    blockLimit = std::max (blockLimit, std::max (maxBlock, 1));
    filterKnob.prepare (rate, blockLimit);
    bandIsolator.prepare (rate, blockLimit);
    for (auto& u : units)
        u.prepare (rate, blockLimit);
    for (auto& d : dry)
        if (d.size() < size_t (blockLimit))
            d.assign (size_t (blockLimit), 0.0f);
}

void DeckFxChain::reset() noexcept
{
    filterKnob.reset();
    bandIsolator.reset();
    isolatorBlend.snapTo (0.0f);
    isolatorRunning = false;
    for (auto& u : units)
        u.reset();
}

std::size_t DeckFxChain::delayMemoryBytes() const noexcept
{
    std::size_t total = 0;
    for (const auto& u : units)
        total += u.memoryBytes();
    return total;
}

void DeckFxChain::setDryWet (float value) noexcept
{
    // EffectUnit stores this under its current type, so after a type change that type's own
    // dry/wet applies again.
    for (auto& u : units)
    {
        // Parameter 0 of each unit's current type.
        u.setParameter (0, value);
    }
}

void DeckFxChain::setBandOn (int band, bool on) noexcept
{
    if (band >= 0 && band < kNumBands)
        bandFlags[size_t (band)] = on ? 1 : 0;
}

bool DeckFxChain::isBandOn (int band) const noexcept
{
    return band >= 0 && band < kNumBands && bandFlags[size_t (band)].load() != 0;
}

void DeckFxChain::setBandSelection (float value) noexcept
{
    if (std::isnan (value))
        return;
    // A value of 0.3 passes 0.125 and 0.25 and fits under 0.375, so k is 2: low only. Values above
    // 1 keep k at 7, which switches all bands off.
    int k = 7;
    for (int i = 0; i < 8; ++i)
        if (value <= float (i + 1) / 8.0f)
        {
            k = i;
            break;
        }
    setBandOn (BandIsolator::Low, kEighths[k].low);
    setBandOn (BandIsolator::Mid, kEighths[k].mid);
    setBandOn (BandIsolator::High, kEighths[k].high);
}

float DeckFxChain::bandSelection() const noexcept
{
    // All eight flag combinations are in the table, so the loop always returns.
    const BandSet now { isBandOn (BandIsolator::Low), isBandOn (BandIsolator::Mid), isBandOn (BandIsolator::High) };
    for (int i = 0; i < 8; ++i)
        if (kEighths[i].low == now.low && kEighths[i].mid == now.mid && kEighths[i].high == now.high)
            return float (i + 1) / 8.0f;
    return 1.0f;
}

void DeckFxChain::process (float* left, float* right, int n, double tempo, double knob) noexcept
{
    // Before prepare, blockLimit is 0 and the loop below would never advance.
    if (blockLimit <= 0)
        return;
    for (int done = 0; done < n;)
    {
        // With n 1000 and blockLimit 512, the pieces are 512 and 488 samples.
        const int piece = std::min (blockLimit, n - done);
        processPiece (left + done, right + done, piece, tempo, knob);
        done += piece;
    }
}

void DeckFxChain::processPiece (float* left, float* right, int n, double tempo, double knob) noexcept
{
    filterKnob.process (left, right, n, knob);

    // The flags are copied per piece, and the isolator ramps each band's gain from where it is.
    for (int b = 0; b < kNumBands; ++b)
        bandIsolator.setBandOn (b, bandFlags[size_t (b)].load() != 0);

    bool needed = false;
    // A unit that is off but still sounding, such as a delay tail or a type crossfade, keeps the
    // isolator in use until it is silent.
    for (const auto& u : units)
        needed = needed || u.isOn() || ! u.isSilentlyIdle();
    isolatorBlend.setTarget (needed ? 1.0f : 0.0f);

    // Bypass begins only once no unit needs the isolator and the blend has faded all the way down
    // to 0.
    if (! needed && ! isolatorBlend.isRamping() && isolatorBlend.value() == 0.0f)
    {
        // Bypassed: the units are idle and leave the buffer alone; they still run, so
        // that parameter changes reach them.
        if (isolatorRunning)
        {
            // Clearing the crossovers means a later return to the isolator path does not start
            // with stale filter state.
            bandIsolator.reset();
            isolatorRunning = false;
        }
        for (auto& u : units)
            u.process (left, right, n, tempo);
        return;
    }

    isolatorRunning = true;
    // The dry copy is needed only while the blend is not exactly 1.
    const bool blending = isolatorBlend.isRamping() || isolatorBlend.value() != 1.0f;
    if (blending)
    {
        std::copy_n (left, n, dry[0].data());
        std::copy_n (right, n, dry[1].data());
    }

    bandIsolator.split (left, right, n);
    for (auto& u : units)
        u.process (left, right, n, tempo);
    bandIsolator.join (left, right, n);

    if (blending)
        for (int i = 0; i < n; ++i)
        {
            const float b = isolatorBlend.next();
            if (b == 1.0f)
                continue;   // at the end of the fade: exactly the isolator path
            // Linear blend: b = 0.25 gives three quarters dry path and a quarter isolator path.
            left[i] = dry[0][size_t (i)] + (left[i] - dry[0][size_t (i)]) * b;
            right[i] = dry[1][size_t (i)] + (right[i] - dry[1][size_t (i)]) * b;
        }
}

} // namespace pt
