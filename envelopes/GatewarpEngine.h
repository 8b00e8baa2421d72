#pragma once
// One deck's Gatewarp: eight pads, each a preset of a time envelope (where in the
// four-beat cycle the deck plays) and a volume envelope (how loud), played by triggers.
//
// Threads: pads are set and triggered on control threads under the engine lock; the pad
// bank is handed to the audio thread as an immutable snapshot and triggers as requests
// in a small queue. Everything that moves while a pad plays (cycle, anchor, pending pad,
// gain ramp) belongs to the audio thread alone; its state is mirrored for display.

#include "common/RelaxedAtomic.h"
#include "common/SnapshotPublisher.h"
#include "deck/PositionWarp.h"
#include "envelopes/GatewarpPad.h"

#include <array>
#include <atomic>
#include <cstdint>

namespace pt
{

class GatewarpEngine final : public PositionWarp
{
public:
    static constexpr int kGainRampSteps = 64;
    static constexpr double kSamePlace = 0.5;   // frames

    GatewarpEngine();

    // Control threads ----------------------------------------------------------------------
    void setPad (int pad, GatewarpPad preset);
    /** A copy of a pad; under the engine lock, like every edit. */
    GatewarpPad pad (int pad) const;
    /** Counts edits of the pads (presets, modes), so a view re-reads them only after one. */
    std::uint32_t editCount() const noexcept { return edits.load(); }
    void setPlayMode (int pad, int mode);
    void setAdvanceMode (int pad, int mode);
    /** A pad press (button, command, script). Callers serialise presses (engine lock). */
    void trigger (int pad) noexcept;

    bool isActive() const noexcept { return activeMirror.load(); }
    int currentPad() const noexcept { return currentMirror.load(); }
    int queuedPad() const noexcept { return queuedMirror.load(); }

    // Audio thread -------------------------------------------------------------------------
    bool begin (const Context& context) noexcept override;
    void frame (double& position, double& gain, double step, bool wholeBeat) noexcept override;
    void end() noexcept override;

private:
    void start (int pad, double position) noexcept;
    void handleTrigger (int pad, const Context& context) noexcept;
    void publishBank();

    SnapshotPublisher<GatewarpBank> bank;
    GatewarpBank editable;               // control threads' copy, guarded by the engine lock

    // Trigger requests: one writer at a time (the engine lock), the audio thread reads.
    static constexpr int kQueueSize = 16;
    std::array<std::atomic<std::int8_t>, kQueueSize> queue {};
    std::atomic<std::uint32_t> queueWrite { 0 };
    std::uint32_t queueRead = 0;

    // Audio thread state.
    const GatewarpBank* pads = nullptr;  // pinned for one core call
    bool active = false;
    int current = 0, pending = -1, queued = -1;
    bool switchAtCycleEnd = false, stopRequest = false, advanceOnStop = false;
    double cycleLength = 1.0, cyclePosition = 0.0, anchor = 0.0;
    double currentGain = 1.0, targetGain = 1.0, gainStep = 0.0;
    int gainStepsLeft = 0;
    int timeHint = 1, volumeHint = 1;    // where the last evaluation found its segment

    RelaxedAtomic<std::uint32_t> edits { 0 };
    RelaxedAtomic<bool> activeMirror { false };
    RelaxedAtomic<int> currentMirror { 0 };
    RelaxedAtomic<int> queuedMirror { -1 };
};

} // namespace pt
