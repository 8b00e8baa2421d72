#include "envelopes/GatewarpEngine.h"

#include <algorithm>
#include <cmath>

namespace pt
{

GatewarpPad GatewarpPad::empty()
{
    GatewarpPad p;
    for (auto* env : { &p.time, &p.volume })
    {
        env->addPoint (0.0, 1.0, SegmentType::Hold);
        env->addPoint (4.0, 1.0, SegmentType::Hold);
    }
    return p;
}

GatewarpEngine::GatewarpEngine()
{
    for (auto& p : editable.pads)
        p = GatewarpPad::empty();
    for (auto& slot : queue)
        slot.store (-1, std::memory_order_relaxed);
    publishBank();
}

void GatewarpEngine::publishBank()
{
    bank.publish (std::make_unique<GatewarpBank> (editable));
    edits = edits.load() + 1;
}

void GatewarpEngine::setPad (int index, GatewarpPad preset)
{
    if (index < 0 || index >= GatewarpBank::kNumPads)
        return;
    editable.pads[size_t (index)] = std::move (preset);
    publishBank();
}

GatewarpPad GatewarpEngine::pad (int index) const
{
    return editable.pads[size_t (std::clamp (index, 0, GatewarpBank::kNumPads - 1))];
}

void GatewarpEngine::setPlayMode (int index, int mode)
{
    if (index < 0 || index >= GatewarpBank::kNumPads || mode < 0 || mode > 2)
        return;
    editable.pads[size_t (index)].playMode = mode;
    publishBank();
}

void GatewarpEngine::setAdvanceMode (int index, int mode)
{
    if (index < 0 || index >= GatewarpBank::kNumPads)
        return;
    editable.pads[size_t (index)].advanceMode = mode != 0 ? 1 : 0;
    publishBank();
}

void GatewarpEngine::trigger (int index) noexcept
{
    if (index < 0 || index >= GatewarpBank::kNumPads)
        return;
    // A full queue (sixteen presses within one block) drops the oldest press.
    const auto at = queueWrite.load (std::memory_order_relaxed);
    queue[at % kQueueSize].store (std::int8_t (index), std::memory_order_relaxed);
    queueWrite.store (at + 1, std::memory_order_release);
}

//==============================================================================
void GatewarpEngine::start (int index, double position) noexcept
{
    anchor = position;
    cyclePosition = 0.0;
    current = index;
    active = true;
    stopRequest = false;
    pending = -1;
    switchAtCycleEnd = false;
}

void GatewarpEngine::handleTrigger (int p, const Context& context) noexcept
{
    const auto& padAt = [this] (int i) -> const GatewarpPad& { return pads->pads[size_t (i)]; };

    if (! active)
    {
        if (context.quantise)
            queued = p;                     // starts on the next whole beat
        else
            start (p, context.position);
        return;
    }

    const double beat = cycleLength / 4.0;
    if (p == current)
    {
        if (padAt (p).playMode == int (GatewarpPlayMode::ReTrigger))
        {
            cyclePosition = std::fmod (cyclePosition, beat);
        }
        else
        {
            stopRequest = true;
            advanceOnStop = padAt (p).advanceMode != 0;
            pending = -1;
            queued = -1;
        }
        return;
    }

    if (padAt (p).playMode == int (GatewarpPlayMode::ReTrigger))
    {
        // Takes over at once, at the same beat phase: the music keeps its place.
        const double next = std::fmod (cyclePosition, beat);
        anchor += cyclePosition - next;
        cyclePosition = next;
        current = p;
        pending = -1;
        return;
    }

    pending = p;
    switchAtCycleEnd = padAt (current).playMode == int (GatewarpPlayMode::Loop);
}

bool GatewarpEngine::begin (const Context& context) noexcept
{
    cycleLength = context.tempo > 0.0 ? context.fileRate * 60.0 * 4.0 / context.tempo : 1.0;
    if (! (cycleLength > 0.0))
        cycleLength = 1.0;

    const auto written = queueWrite.load (std::memory_order_acquire);
    if (written == queueRead && ! active && queued < 0 && gainStepsLeft == 0 && currentGain == 1.0)
        return false;

    pads = bank.pin();
    if (written - queueRead > std::uint32_t (kQueueSize))
        queueRead = written - kQueueSize;
    for (; queueRead != written; ++queueRead)
    {
        const int p = queue[queueRead % kQueueSize].load (std::memory_order_relaxed);
        if (p >= 0)
            handleTrigger (p, context);
    }

    activeMirror = active;
    currentMirror = current;
    queuedMirror = queued;
    return true;
}

void GatewarpEngine::end() noexcept
{
    bank.unpin();
    pads = nullptr;
    activeMirror = active;
    currentMirror = current;
    queuedMirror = queued;
}

void GatewarpEngine::frame (double& position, double& gain, double step, bool wholeBeat) noexcept
{
    // The deck has already moved by this frame's step: the cycle counts it in too, so at
    // t = 1 the map lands exactly where the deck is.
    if (! active && queued >= 0 && wholeBeat)
    {
        start (queued, position - step);
        queued = -1;
    }

    double volume = 1.0;
    if (active && stopRequest)
    {
        if (advanceOnStop)
            position = anchor + cyclePosition + step;
        active = false;
        stopRequest = false;
    }

    if (active)
    {
        const auto& p = pads->pads[size_t (current)];
        // The envelopes are read where this frame's step began (0 <= x < 4).
        const double x = cyclePosition * 4.0 / cycleLength;
        cyclePosition += step;

        if (p.timeEnabled)
        {
            const double t = p.time.evaluate (x, timeHint);
            const double mapped = anchor + cyclePosition - 2.0 * (1.0 - t) * cycleLength;
            // Where the map only repeats the deck's own advance (up to rounding), the
            // deck's position stays as it is: a flat envelope is exactly the deck.
            if (std::abs (mapped - position) >= kSamePlace)
                position = mapped;
        }
        if (p.volumeEnabled)
            volume = std::clamp (p.volume.evaluate (x, volumeHint), 0.0, 1.0);

        if (cyclePosition >= cycleLength)
        {
            cyclePosition = 0.0;   // the overshoot is dropped
            // "Rolling / March" moves on to the next four beats; otherwise a further
            // cycle plays the same four beats again.
            if (p.advanceMode != 0)
            {
                anchor += cycleLength;
                position = anchor;
            }

            if (p.playMode == int (GatewarpPlayMode::Loop))
            {
                if (pending >= 0 && switchAtCycleEnd)
                {
                    current = pending;
                    pending = -1;
                    switchAtCycleEnd = false;
                }
            }
            else if (pending >= 0)
            {
                current = pending;
                pending = -1;
            }
            else
            {
                active = false;
            }
        }
    }

    // Level changes glide over 64 frames, so a gate opens and closes without a click.
    if (volume != targetGain)
    {
        targetGain = volume;
        gainStep = (targetGain - currentGain) / kGainRampSteps;
        gainStepsLeft = kGainRampSteps;
    }
    if (gainStepsLeft > 0)
    {
        currentGain = --gainStepsLeft == 0 ? targetGain : currentGain + gainStep;
    }
    gain = currentGain;
}

} // namespace pt
