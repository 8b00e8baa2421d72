#pragma once
// A value shared between a control thread and the audio thread.
//
// Commands write deck and engine fields whole, under the engine lock; the audio thread
// reads them without the lock, once per block or once per sample. Each such field is a
// relaxed atomic: it costs nothing on x86, keeps the program free of data races (and so
// ThreadSanitizer-clean), and reads like a plain field at the call sites.

#include <atomic>

namespace pt
{

template <typename T>
class RelaxedAtomic
{
public:
    constexpr RelaxedAtomic (T initial = T {}) noexcept : value (initial) {}
    RelaxedAtomic (const RelaxedAtomic& other) noexcept : value (other.load()) {}

    RelaxedAtomic& operator= (const RelaxedAtomic& other) noexcept { store (other.load()); return *this; }
    RelaxedAtomic& operator= (T newValue) noexcept                 { store (newValue); return *this; }

    operator T() const noexcept      { return load(); }
    T load() const noexcept          { return value.load (std::memory_order_relaxed); }
    void store (T v) noexcept        { value.store (v, std::memory_order_relaxed); }
    T exchange (T v) noexcept        { return value.exchange (v, std::memory_order_relaxed); }
    /** Writes `desired` only if the value is still `expected`; on failure `expected`
        receives the value found. */
    bool compareExchange (T& expected, T desired) noexcept
    {
        return value.compare_exchange_strong (expected, desired, std::memory_order_relaxed);
    }

private:
    std::atomic<T> value;
    static_assert (std::atomic<T>::is_always_lock_free, "shared audio fields must be lock-free");
};

} // namespace pt
