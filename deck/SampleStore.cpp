#include "deck/SampleStore.h"

#include <cstdint>
#include <sys/mman.h>
#include <unistd.h>

namespace pt
{

namespace
{
// Huge pages need 2 MB alignment; mmap only promises page alignment.
constexpr std::uintptr_t kHugePage = std::uintptr_t (2) << 20;

std::uintptr_t roundUp (std::uintptr_t value, std::uintptr_t multiple) noexcept
{
    return (value + multiple - 1) / multiple * multiple;
}
} // namespace

SampleStore::SampleStore()
{
    const std::uintptr_t reserved = kBytes + kHugePage;
    void* mapping = mmap (nullptr, reserved, PROT_READ | PROT_WRITE,
                          MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    if (mapping == MAP_FAILED)
        throw AllocationFailed();

    // Keep the 2 MB-aligned part and give the slack on both sides back.
    const auto begin = reinterpret_cast<std::uintptr_t> (mapping);
    const auto aligned = roundUp (begin, kHugePage);
    const auto used = roundUp (kBytes, std::uintptr_t (sysconf (_SC_PAGESIZE)));
    if (aligned > begin)
        munmap (mapping, aligned - begin);
    if (begin + reserved > aligned + used)
        munmap (reinterpret_cast<void*> (aligned + used), begin + reserved - aligned - used);

    samples = reinterpret_cast<std::int16_t*> (aligned);
#ifdef MADV_HUGEPAGE
    madvise (samples, kBytes, MADV_HUGEPAGE);  // a hint; without it the store works the same
#endif
}

SampleStore::~SampleStore()
{
    munmap (samples, kBytes);
}

void SampleStore::releaseTouchedPages() noexcept
{
    // On a private anonymous mapping this drops the pages; the next read sees zeros.
    madvise (samples, kBytes, MADV_DONTNEED);
}

} // namespace pt
