#pragma once
// One deck's two ZezezEvav macro knobs: each drives up to twenty deck parameters at once
// through envelopes, so one turn walks every enabled parameter along its own curve.
//
// Threads: knob values, on switches and slot edits come from control threads under the
// engine lock; the slots reach the audio thread as an immutable snapshot per knob.
// `apply` runs on the audio thread once per block and hands each value to the engine's
// target sink.

#include "common/RelaxedAtomic.h"
#include "common/SnapshotPublisher.h"
#include "envelopes/Env.h"

#include <array>
#include <atomic>
#include <string>

namespace pt
{

enum class ZezezEvavSlot
{
    EqLow = 0, EqMid, EqHigh, Filter, Fx1Select, Fx2Select, Fx3Select, DryWet,
    Fx1OnOff, Fx2OnOff, Fx3OnOff, FxFrequency, Fx1Param, Fx2Param, Fx3Param, Volume,
    VstOnOff, VstDryWet, VstParam1, VstParam2
};

struct ZezezEvavKnobSlots
{
    static constexpr int kNumSlots = 20;
    struct Slot
    {
        Env envelope;
        bool enabled = false;
        bool visible = false;
    };
    std::string name;
    std::array<Slot, kNumSlots> slots;

    /** The label of a slot in the editor's table. */
    static const char* label (int slot) noexcept;
};

/** Where the knobs' values go; the engine implements it over the deck's strip. */
class ZezezEvavTargets
{
public:
    virtual ~ZezezEvavTargets() = default;
    virtual void deliver (ZezezEvavSlot slot, double value) noexcept = 0;
};

class ZezezEvav
{
public:
    static constexpr int kNumKnobs = 2;

    ZezezEvav();

    // Control threads ------------------------------------------------------------------
    void setKnobValue (int knob, double value);
    double knobValue (int knob) const noexcept;
    void setKnobOn (int knob, bool on);
    bool isKnobOn (int knob) const noexcept;

    void setSlots (int knob, ZezezEvavKnobSlots slots);
    ZezezEvavKnobSlots slots (int knob) const;

    /** A hand took a control over: every on knob that drives `slot` lets go of it.
        Neither allocates nor frees (a host may automate from its audio callback): the
        knob's snapshot stays, and a per-knob mask hides the slot until `setSlots`. */
    void releaseSlot (ZezezEvavSlot slot) noexcept;

    // Audio thread ---------------------------------------------------------------------
    /** Whether an on knob drives `slot` now, so that a hand on the control would take it
        over (`releaseSlot`, which edits the knob's slots under the engine lock). */
    bool drivesSlot (ZezezEvavSlot slot) const noexcept;

    /** Knob 1, then knob 2: so where both drive a target, knob 2's value stays. */
    void apply (ZezezEvavTargets& targets) noexcept;

private:
    std::array<SnapshotPublisher<ZezezEvavKnobSlots>, kNumKnobs> published;
    std::array<ZezezEvavKnobSlots, kNumKnobs> editable;   // guarded by the engine lock
    std::array<RelaxedAtomic<double>, kNumKnobs> values;
    std::array<RelaxedAtomic<std::uint8_t>, kNumKnobs> on;
    std::array<std::atomic<std::uint32_t>, kNumKnobs> released {};   // bit s: slot s let go
    static_assert (ZezezEvavKnobSlots::kNumSlots <= 32, "one mask bit per slot");
};

} // namespace pt
