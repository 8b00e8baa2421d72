#pragma once
// Which processor belongs to which VST 2 effect record, for the calls a host makes with
// only the effect pointer in hand (`setParameter`, the dispatcher opcodes we answer).
//
// A fixed table of slots keeps lookups lock-free and allocation-free on the host's audio
// and automation threads. A slot is claimed by a compare-and-swap of its effect pointer
// and only then given its processor: two instances made at the same moment can race for
// one slot, and the loser must not have written its processor into the winner's slot.
// Until the processor is stored, a lookup of the new effect answers nullptr; the host
// cannot ask yet, since the entry has not returned the effect to it.
//
// Threads: any; `add` and `remove` on the host's loading threads, `find` anywhere.

#include <array>
#include <atomic>
#include <cstddef>

namespace pt
{

template <typename Effect, typename Processor, std::size_t Capacity = 256>
class HostInstanceRegistry
{
public:
    /** False when every slot is taken (the caller keeps the wrapper's own answers). */
    bool add (Effect* effect, Processor* processor) noexcept
    {
        for (auto& slot : slots)
        {
            Effect* expected = nullptr;
            if (slot.effect.load() == nullptr && slot.effect.compare_exchange_strong (expected, effect))
            {
                slot.processor.store (processor);
                return true;
            }
        }
        return false;
    }

    void remove (Effect* effect) noexcept
    {
        for (auto& slot : slots)
            if (slot.effect.load() == effect)
            {
                slot.processor.store (nullptr);
                slot.effect.store (nullptr);
            }
    }

    Processor* find (Effect* effect) const noexcept
    {
        for (auto& slot : slots)
            if (slot.effect.load() == effect)
                return slot.processor.load();
        return nullptr;
    }

private:
    struct Slot
    {
        std::atomic<Effect*> effect { nullptr };
        std::atomic<Processor*> processor { nullptr };
    };

    std::array<Slot, Capacity> slots;
};

} // namespace pt
