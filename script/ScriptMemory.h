#pragma once
// Memory a script may hold: every block the script engine, its arrays and its strings
// allocate while a script builds or runs is charged to the account of the engine it runs
// in, and the account refuses what would take it past its limit (64 MB unless set).
//
// Arrays and strings ask before they grow: past the limit they get no memory, which the
// script sees as an exception ("Out of memory"). The engine's own blocks (script objects,
// stack) cannot be refused without breaking the engine, so they are charged and the
// account is marked over its limit; the owner then aborts the script and stops it, which
// frees what it held.
//
// The allocators are installed once per process, before the first engine is made, and
// apply to all AngelScript memory; a block made outside any account (registration, the
// process's other threads) is simply not charged. An account lives until its owner and
// every block charged to it are gone, so a block freed late never touches a dead account.
//
// Threads: any. The charging account is chosen per thread by `ScopedScriptMemory`.

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <new>

namespace pt
{

class ScriptMemoryAccount final
{
public:
    static constexpr std::int64_t kDefaultLimit = std::int64_t (64) << 20;

    /** A new account, held by the caller until `release`. */
    static ScriptMemoryAccount* create (std::int64_t limitBytes = kDefaultLimit);
    void release() noexcept;

    std::int64_t bytesInUse() const noexcept { return bytes.load (std::memory_order_relaxed); }
    std::int64_t limit() const noexcept { return limitBytes.load (std::memory_order_relaxed); }
    void setLimit (std::int64_t newLimit) noexcept { limitBytes.store (newLimit, std::memory_order_relaxed); }

    /** Something was refused or charged past the limit since the last `clearOverrun`. */
    bool overrun() const noexcept { return over.load (std::memory_order_acquire); }
    void clearOverrun() noexcept { over.store (false, std::memory_order_release); }

    /** Charges a block: false (nothing charged) when `mayRefuse` and it does not fit. */
    bool charge (std::size_t size, bool mayRefuse) noexcept;
    void refund (std::size_t size) noexcept;

private:
    explicit ScriptMemoryAccount (std::int64_t limit) : limitBytes (limit) {}

    std::atomic<std::int64_t> bytes { 0 };
    std::atomic<std::int64_t> holders { 1 };   // the owner and every charged block
    std::atomic<std::int64_t> limitBytes;
    std::atomic<bool> over { false };
};

/** While alive, this thread's script allocations are charged to `account` (may be null). */
class ScopedScriptMemory final
{
public:
    explicit ScopedScriptMemory (ScriptMemoryAccount* account) noexcept;
    ~ScopedScriptMemory();
    ScopedScriptMemory (const ScopedScriptMemory&) = delete;
    ScopedScriptMemory& operator= (const ScopedScriptMemory&) = delete;

private:
    ScriptMemoryAccount* previous;
};

/** Installs the counting allocators into AngelScript and its array add-on; idempotent,
    and must run before the process's first AngelScript call. */
void installScriptAllocators();

/** A block charged to this thread's account; nullptr when `mayRefuse` and over the limit
    (or when the system has no memory). */
void* allocateScriptMemory (std::size_t size, bool mayRefuse) noexcept;
void freeScriptMemory (void* block) noexcept;

/** The allocator of the script's strings: past the limit it throws std::bad_alloc, which
    the script engine turns into a script exception. */
template <typename T>
struct ScriptAllocator
{
    using value_type = T;
    ScriptAllocator() noexcept = default;
    template <typename U>
    ScriptAllocator (const ScriptAllocator<U>&) noexcept {}

    T* allocate (std::size_t n)
    {
        if (n > std::numeric_limits<std::size_t>::max() / sizeof (T))
            throw std::bad_alloc();
        if (auto* p = allocateScriptMemory (n * sizeof (T), true))
            return static_cast<T*> (p);
        throw std::bad_alloc();
    }
    void deallocate (T* p, std::size_t) noexcept { freeScriptMemory (p); }

    template <typename U>
    bool operator== (const ScriptAllocator<U>&) const noexcept { return true; }
    template <typename U>
    bool operator!= (const ScriptAllocator<U>&) const noexcept { return false; }
};

} // namespace pt
