#include "script/ScriptMemory.h"

#ifndef AS_DEBIAN_LIB
 #define AS_DEBIAN_LIB
#endif
#include <angelscript.h>
#include <angelscript/scriptarray.h>

#include <cstdlib>
#include <mutex>

namespace pt
{

namespace
{
    thread_local ScriptMemoryAccount* currentAccount = nullptr;

    /** Before every block: the account it was charged to and its size. Sixteen bytes keep
        the block as aligned as malloc's. */
    struct alignas (16) BlockHeader
    {
        ScriptMemoryAccount* account;
        std::size_t size;
    };
    static_assert (sizeof (BlockHeader) == 16, "the header keeps malloc's alignment");

    void* engineAllocate (std::size_t size) { return allocateScriptMemory (size, false); }
    void* arrayAllocate (std::size_t size) { return allocateScriptMemory (size, true); }
    void anyFree (void* block) { freeScriptMemory (block); }
} // namespace

ScriptMemoryAccount* ScriptMemoryAccount::create (std::int64_t limitBytes)
{
    return new ScriptMemoryAccount (limitBytes);
}

void ScriptMemoryAccount::release() noexcept
{
    if (holders.fetch_sub (1, std::memory_order_acq_rel) == 1)
        delete this;
}

bool ScriptMemoryAccount::charge (std::size_t size, bool mayRefuse) noexcept
{
    const auto amount = std::int64_t (size);
    const auto now = bytes.fetch_add (amount, std::memory_order_relaxed) + amount;
    if (now > limit())
    {
        over.store (true, std::memory_order_release);
        if (mayRefuse)
        {
            bytes.fetch_sub (amount, std::memory_order_relaxed);
            return false;
        }
    }
    holders.fetch_add (1, std::memory_order_relaxed);
    return true;
}

void ScriptMemoryAccount::refund (std::size_t size) noexcept
{
    bytes.fetch_sub (std::int64_t (size), std::memory_order_relaxed);
    release();
}

ScopedScriptMemory::ScopedScriptMemory (ScriptMemoryAccount* account) noexcept : previous (currentAccount)
{
    currentAccount = account;
}

ScopedScriptMemory::~ScopedScriptMemory()
{
    currentAccount = previous;
}

void installScriptAllocators()
{
    static std::once_flag once;
    std::call_once (once, []
    {
        asSetGlobalMemoryFunctions (engineAllocate, anyFree);
        CScriptArray::SetMemoryFunctions (arrayAllocate, anyFree);
    });
}

void* allocateScriptMemory (std::size_t size, bool mayRefuse) noexcept
{
    if (size > std::size_t (std::numeric_limits<std::int64_t>::max()) - sizeof (BlockHeader))
        return nullptr;
    auto* account = currentAccount;
    if (account != nullptr && ! account->charge (size, mayRefuse))
        return nullptr;
    // Zeroed: when a script exception interrupts a function (a refused array or string),
    // the engine cleans the function's object slots from a stack block it allocated here,
    // and a slot not yet filled must read as null, not as whatever the block held before.
    auto* raw = static_cast<BlockHeader*> (std::calloc (1, sizeof (BlockHeader) + size));
    if (raw == nullptr)
    {
        if (account != nullptr)
            account->refund (size);
        return nullptr;
    }
    raw->account = account;
    raw->size = size;
    return raw + 1;
}

void freeScriptMemory (void* block) noexcept
{
    if (block == nullptr)
        return;
    auto* header = static_cast<BlockHeader*> (block) - 1;
    auto* account = header->account;
    const auto size = header->size;
    std::free (header);
    if (account != nullptr)
        account->refund (size);
}

} // namespace pt
