/*
 * Routes the channel strip's and the deck effects' commands to a deck's mix stage. `dispatch`
 * writes a value, `read` reports the current level or state, and `drivenSlot` names the ZezezEvav
 * slot that drives the same control. `dispatch` first screens the family and finds the stage. It
 * then takes the write lock, and on the locked path it releases any driven slot before it changes
 * anything. `read` takes no lock and reports 0 for a deck without a stage. Effect-unit families
 * choose their unit from `command.number` through `unitOf`.
 */
#include "engine/MixerCommands.h"

#include "engine/CommandSet.h"
#include "engine/CommandTable.h"
#include "engine/DeckMixStage.h"
#include "engine/Engine.h"

#include <algorithm>
#include <cmath>

namespace pt
{

namespace
{
    using Family = CommandFamily;

    float asFloat (double v) noexcept { return static_cast<float> (v); }

    /** The state of a two-state setting clamped to 0..1 and flipped: 1 - s. */
    std::uint8_t flipped (const RelaxedAtomic<std::uint8_t>& state) noexcept
    {
        // Any nonzero state counts as on, so 0 becomes 1 and both 1 and 7 become 0.
        return std::uint8_t (1 - std::min<std::uint8_t> (state.load(), 1));
    }

    int unitOf (const CommandInfo& command) noexcept
    {
        // `command.number` counts units from 1, and numbers out of range clamp to the ends. Number
        // 0 gives unit 0, and kNumUnits + 5 gives unit kNumUnits - 1.
        return std::clamp (command.number, 1, DeckFxChain::kNumUnits) - 1;
    }

    int bandOf (Family family) noexcept
    {
        // Any family other than the low and mid bands maps to High, so only the three band
        // families should be passed in.
        switch (family)
        {
            case Family::FxLowBand: return BandIsolator::Low;
            case Family::FxMidBand: return BandIsolator::Mid;
            default:                return BandIsolator::High;
        }
    }
} // namespace

std::optional<ZezezEvavSlot> MixerCommands::drivenSlot (const CommandInfo& command) noexcept
{
    // Relies on each unit's slot following the slot for unit 1 in order: number 3 with Fx1Param
    // gives the slot two past Fx1Param.
    const auto unitSlot = [&] (ZezezEvavSlot first) { return ZezezEvavSlot (int (first) + unitOf (command)); };
    switch (command.family)
    {
        case Family::EqLow:        return ZezezEvavSlot::EqLow;
        case Family::EqMid:        return ZezezEvavSlot::EqMid;
        case Family::EqHigh:       return ZezezEvavSlot::EqHigh;
        case Family::Filter:       return ZezezEvavSlot::Filter;
        case Family::Volume:       return ZezezEvavSlot::Volume;
        case Family::FxDryWet:     return ZezezEvavSlot::DryWet;
        case Family::EffectParam:  return unitSlot (ZezezEvavSlot::Fx1Param);
        case Family::EffectSelect: return unitSlot (ZezezEvavSlot::Fx1Select);
        case Family::EffectOn:     return unitSlot (ZezezEvavSlot::Fx1OnOff);
        // Gain, pre-listen, kills, resets and band switches have no driven slot, so `dispatch`
        // leaves the macro knobs alone for them.
        default:                   return std::nullopt;
    }
}

bool MixerCommands::dispatch (Engine& engine, const CommandInfo& command, float value, bool lockFree)
{
    // Only these families are handled here; any other returns false so the caller can hand it
    // elsewhere.
    switch (command.family)
    {
        case Family::Gain: case Family::GainReset:
        case Family::EqHigh: case Family::EqHighReset: case Family::EqHighKill:
        case Family::EqMid: case Family::EqMidReset: case Family::EqMidKill:
        case Family::EqLow: case Family::EqLowReset: case Family::EqLowKill:
        case Family::Filter: case Family::Volume: case Family::Pfl:
        case Family::FxDryWet: case Family::FxDryWetReset:
        case Family::FxHighBand: case Family::FxMidBand: case Family::FxLowBand:
        case Family::EffectParam: case Family::EffectOn: case Family::EffectSelect:
            break;
        default:
            return false;
    }

    auto* stage = engine.mixStage (command.deck);
    // Returns true because the family was recognised, so the caller does not try another handler.
    if (stage == nullptr)
        return true;   // a deck that does not exist: nothing changes

    auto& strip = stage->controls();
    auto& fx = stage->effects();
    // The lock is held to the end of `dispatch`; `lockFree` is passed on so the audio thread's
    // path can skip it.
    const CommandSet::WriteLock sl (engine, lockFree);

    // A hand on a control that a macro knob drives takes it over from the knob (the
    // lock-free path only runs while no knob drives it: see CommandSet::canApplyLockFree).
    if (const auto driven = drivenSlot (command); driven && ! lockFree)
        stage->zezezEvav().releaseSlot (*driven);

    switch (command.family)
    {
        case Family::Gain:        ChannelStripControls::setUnit (strip.gain, value); break;
        // The reset families set their unit-range control to its centre, 0.5.
        case Family::GainReset:   ChannelStripControls::setUnit (strip.gain, 0.5); break;
        case Family::EqHigh:      ChannelStripControls::setUnit (strip.eqHigh, value); break;
        case Family::EqHighReset: ChannelStripControls::setUnit (strip.eqHigh, 0.5); break;
        // Kills and pre-listen toggle their state and ignore `value`.
        case Family::EqHighKill:  strip.killHigh = flipped (strip.killHigh); break;
        case Family::EqMid:       ChannelStripControls::setUnit (strip.eqMid, value); break;
        case Family::EqMidReset:  ChannelStripControls::setUnit (strip.eqMid, 0.5); break;
        case Family::EqMidKill:   strip.killMid = flipped (strip.killMid); break;
        case Family::EqLow:       ChannelStripControls::setUnit (strip.eqLow, value); break;
        case Family::EqLowReset:  ChannelStripControls::setUnit (strip.eqLow, 0.5); break;
        case Family::EqLowKill:   strip.killLow = flipped (strip.killLow); break;
        case Family::Filter:      ChannelStripControls::setUnit (strip.filter, value); break;
        case Family::Volume:      ChannelStripControls::setUnit (strip.volume, value); break;
        case Family::Pfl:         strip.pfl = flipped (strip.pfl); break;

        case Family::FxDryWet:
            // A NaN dry/wet value is ignored and leaves the level as it was.
            if (! std::isnan (value))
                fx.setDryWet (value);
            break;
        case Family::FxDryWetReset:
            // The dry/wet reset goes to 0, not to the 0.5 that the strip's resets use.
            fx.setDryWet (0.0f);
            break;

        case Family::FxHighBand:
        case Family::FxMidBand:
        case Family::FxLowBand:
        {
            const int band = bandOf (command.family);
            // Toggles the band by reading its state and writing back the opposite.
            fx.setBandOn (band, ! fx.isBandOn (band));
            break;
        }

        case Family::EffectParam:
            // Writes parameter 3 of the chosen unit; `read` reports the same index.
            fx.unit (unitOf (command)).setParameter (3, value);
            break;
        case Family::EffectOn:
        {
            auto& unit = fx.unit (unitOf (command));
            // On/off flips the unit's current state whatever `value` is.
            unit.setOn (! unit.isOn());
            break;
        }
        case Family::EffectSelect:
            fx.unit (unitOf (command)).selectType (value);
            break;

        default:
            break;
    }
    // True for every accepted family, whether or not anything changed.
    return true;
}

bool MixerCommands::read (const Engine& engine, const CommandInfo& command, float& value)
{
    const auto* stage = engine.mixStage (command.deck);
    const ChannelStripControls* strip = stage != nullptr ? &stage->controls() : nullptr;
    // Without a stage both pointers are null, and every handled family below then reads 0.
    const DeckFxChain* fx = stage != nullptr ? &stage->effects() : nullptr;

    switch (command.family)
    {
        case Family::Gain:       value = strip ? asFloat (strip->gain.load()) : 0.0f; return true;
        case Family::EqHigh:     value = strip ? asFloat (strip->eqHigh.load()) : 0.0f; return true;
        case Family::EqMid:      value = strip ? asFloat (strip->eqMid.load()) : 0.0f; return true;
        case Family::EqLow:      value = strip ? asFloat (strip->eqLow.load()) : 0.0f; return true;
        case Family::EqHighKill: value = strip ? asFloat (strip->killHigh.load()) : 0.0f; return true;
        case Family::EqMidKill:  value = strip ? asFloat (strip->killMid.load()) : 0.0f; return true;
        case Family::EqLowKill:  value = strip ? asFloat (strip->killLow.load()) : 0.0f; return true;
        case Family::Filter:     value = strip ? asFloat (strip->filter.load()) : 0.0f; return true;
        case Family::Volume:     value = strip ? asFloat (strip->volume.load()) : 0.0f; return true;
        case Family::Pfl:        value = strip ? asFloat (strip->pfl.load()) : 0.0f; return true;

        case Family::FxDryWet:   value = fx ? fx->dryWet() : 0.0f; return true;
        case Family::FxHighBand:
        case Family::FxMidBand:
        case Family::FxLowBand:
            // A band reads 1 when it is on and 0 when it is off or there is no stage.
            value = fx != nullptr && fx->isBandOn (bandOf (command.family)) ? 1.0f : 0.0f;
            return true;

        case Family::EffectParam:  value = fx ? fx->unit (unitOf (command)).parameter (3) : 0.0f; return true;
        case Family::EffectOn:     value = fx != nullptr && fx->unit (unitOf (command)).isOn() ? 1.0f : 0.0f; return true;
        case Family::EffectSelect: value = fx ? fx->unit (unitOf (command)).selectValue() : 0.0f; return true;

        case Family::GainReset: case Family::EqHighReset: case Family::EqMidReset:
        case Family::EqLowReset: case Family::FxDryWetReset:
            // These families are momentary, so they have no level to report.
            value = 0.0f;   // buttons without a state
            return true;

        default:
            // False tells the caller that this family is not handled here.
            return false;
    }
}

} // namespace pt
