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
// A host may still be inside a call on one thread (a `setParameter` from its automation
// thread) while another thread closes the instance. `use` counts such calls per slot, and
// `remove` waits for them to leave before the caller deletes the processor: the count is
// raised before the processor is read, and `remove` clears the processor before it reads
// the count, so with sequentially consistent order one of the two always sees the other.
// The wait is a spin over a few atomic operations, never a lock on the caller's side.
//
// Threads: any; `add` and `remove` on the host's loading threads, `find` and `use` anywhere.

#include <array>
#include <atomic>
#include <cstddef>
#include <thread>
#include <utility>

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

    /** Unregisters `effect`; returns once no call that found its processor is still
        inside it, so the processor may be deleted right after. */
    void remove (Effect* effect) noexcept
    {
        for (auto& slot : slots)
            if (slot.effect.load() == effect)
            {
                slot.processor.store (nullptr);
                while (slot.users.load() != 0)
                    std::this_thread::yield();
                slot.effect.store (nullptr);
            }
    }

    /** A call into an instance: the processor stays alive while the object lives. */
    class Use
    {
    public:
        Use() = default;
        Use (std::atomic<int>* count, Processor* p) noexcept : users (count), processor (p) {}
        Use (Use&& other) noexcept : users (std::exchange (other.users, nullptr)), processor (other.processor) {}
        Use& operator= (Use&&) = delete;
        ~Use() { if (users != nullptr) users->fetch_sub (1); }

        Processor* get() const noexcept { return processor; }
        explicit operator bool() const noexcept { return processor != nullptr; }
        Processor* operator->() const noexcept { return processor; }

    private:
        std::atomic<int>* users = nullptr;
        Processor* processor = nullptr;
    };

    /** The processor of `effect` held against `remove` for the life of the result (empty
        when the effect is unknown or being closed). */
    Use use (Effect* effect) noexcept
    {
        for (auto& slot : slots)
            if (slot.effect.load() == effect)
            {
                slot.users.fetch_add (1);
                if (slot.effect.load() == effect)
                    if (auto* p = slot.processor.load())
                        return Use (&slot.users, p);
                slot.users.fetch_sub (1);
                return {};
            }
        return {};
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
        std::atomic<int> users { 0 };
    };

    std::array<Slot, Capacity> slots;
};

} // namespace pt
