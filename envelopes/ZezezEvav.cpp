/*
 * Keeps each knob's slot set twice: an `editable` copy changed on control threads, and a published
 * snapshot read on the audio thread. Knob values and on switches are atomics that both sides read
 * directly. A per-knob `released` bitmask drops slots from the audio path without republishing,
 * and `setSlots` clears it again. `apply` maps a knob value in 0..1 onto the envelopes' 0..4 range
 * and delivers each enabled slot that has not been released.
 */
#include "envelopes/ZezezEvav.h"

#include <algorithm>
#include <cmath>

namespace pt
{

const char* ZezezEvavKnobSlots::label (int slot) noexcept
{
    static const char* const labels[kNumSlots] = {
        "EQ Low", "EQ Mid", "EQ High", "Filter", "FX1 Select", "FX2 Select", "FX3 Select", "Dry/Wet",
        "FX1 On/Off", "FX2 On/Off", "FX3 On/Off", "FX Frequency", "FX1 Param", "FX2 Param", "FX3 Param",
        "Volume", "VST On/Off", "VST Dry/Wet", "VST Param 1", "VST Param 2"
    };
    // An out-of-range slot gets an empty label instead of an index past the table.
    return slot >= 0 && slot < kNumSlots ? labels[slot] : "";
}

ZezezEvav::ZezezEvav()
{
    for (int k = 0; k < kNumKnobs; ++k)
    {
        values[size_t (k)] = 0.0;
        on[size_t (k)] = 0;
        // Each knob publishes its empty slot set at construction, so the audio thread has a
        // snapshot from the start.
        published[size_t (k)].publish (std::make_unique<ZezezEvavKnobSlots> (editable[size_t (k)]));
    }
}

void ZezezEvav::setKnobValue (int knob, double value)
{
    // NaN is rejected here. Other values are stored as given and are clamped to 0..1 only in
    // `apply`.
    if (knob >= 0 && knob < kNumKnobs && ! std::isnan (value))
        values[size_t (knob)] = value;
}

double ZezezEvav::knobValue (int knob) const noexcept
{
    return knob >= 0 && knob < kNumKnobs ? values[size_t (knob)].load() : 0.0;
}

void ZezezEvav::setKnobOn (int knob, bool isOn)
{
    if (knob >= 0 && knob < kNumKnobs)
        on[size_t (knob)] = std::uint8_t (isOn ? 1 : 0);
}

bool ZezezEvav::isKnobOn (int knob) const noexcept
{
    return knob >= 0 && knob < kNumKnobs && on[size_t (knob)].load() != 0;
}

void ZezezEvav::setSlots (int knob, ZezezEvavKnobSlots slots)
{
    if (knob < 0 || knob >= kNumKnobs)
        return;
    editable[size_t (knob)] = std::move (slots);
    // Publish first, then clear the mask: a block in between sees the new slots with the
    // old mask, never the old slots unmasked.
    published[size_t (knob)].publish (std::make_unique<ZezezEvavKnobSlots> (editable[size_t (knob)]));
    released[size_t (knob)].store (0, std::memory_order_release);
}

ZezezEvavKnobSlots ZezezEvav::slots (int knob) const
{
    // The knob index is clamped, so -1 reads knob 0 and 5 reads knob 1. The result is a copy of
    // the editable set, not the snapshot.
    return editable[size_t (std::clamp (knob, 0, kNumKnobs - 1))];
}

void ZezezEvav::releaseSlot (ZezezEvavSlot slot) noexcept
{
    for (int k = 0; k < kNumKnobs; ++k)
    {
        auto& s = editable[size_t (k)].slots[size_t (slot)];
        // Only knobs that are on let go. The editable copy is disabled as well, so `slots` shows
        // the slot as let go while the mask hides it in the unchanged snapshot.
        if (isKnobOn (k) && s.enabled)
        {
            s.enabled = false;
            released[size_t (k)].fetch_or (1u << unsigned (slot), std::memory_order_release);
        }
    }
}

bool ZezezEvav::drivesSlot (ZezezEvavSlot slot) const noexcept
{
    const auto bit = 1u << unsigned (slot);
    for (int k = 0; k < kNumKnobs; ++k)
    {
        // A released bit hides the slot even though the snapshot still marks it enabled.
        if (! isKnobOn (k) || (released[size_t (k)].load (std::memory_order_acquire) & bit) != 0)
            continue;
        const auto knob = published[size_t (k)].read();
        if (knob && knob->slots[size_t (slot)].enabled)
            return true;
    }
    return false;
}

void ZezezEvav::apply (ZezezEvavTargets& targets) noexcept
{
    for (int k = 0; k < kNumKnobs; ++k)
    {
        if (on[size_t (k)].load() == 0)
            continue;
        // A knob at 0.5 evaluates its envelopes at x = 2, and values outside 0..1 stop at the
        // ends.
        const double x = std::clamp (values[size_t (k)].load(), 0.0, 1.0) * 4.0;
        const auto knob = published[size_t (k)].read();
        if (! knob)
            continue;
        const auto letGo = released[size_t (k)].load (std::memory_order_acquire);
        for (int s = 0; s < ZezezEvavKnobSlots::kNumSlots; ++s)
        {
            const auto& slot = knob->slots[size_t (s)];
            if (slot.enabled && (letGo & (1u << unsigned (s))) == 0)
                targets.deliver (ZezezEvavSlot (s), slot.envelope.evaluate (x));
        }
    }
}

} // namespace pt
