#include "deck/SampleStore.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <initializer_list>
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

namespace
{
// The 2 MB-aligned part of a fresh mapping of `bytes`; nullptr when it cannot be mapped.
std::int16_t* reserveAligned (std::size_t bytes) noexcept
{
    const std::uintptr_t reserved = bytes + kHugePage;
    void* mapping = mmap (nullptr, reserved, PROT_READ | PROT_WRITE,
                          MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    if (mapping == MAP_FAILED)
        return nullptr;

    // Keep the 2 MB-aligned part and give the slack on both sides back.
    const auto begin = reinterpret_cast<std::uintptr_t> (mapping);
    const auto aligned = roundUp (begin, kHugePage);
    const auto used = roundUp (bytes, std::uintptr_t (sysconf (_SC_PAGESIZE)));
    if (aligned > begin)
        munmap (mapping, aligned - begin);
    if (begin + reserved > aligned + used)
        munmap (reinterpret_cast<void*> (aligned + used), begin + reserved - aligned - used);
    return reinterpret_cast<std::int16_t*> (aligned);
}
} // namespace

SampleStore::SampleStore (int framesToReserve)
{
    for (const int frames : { framesToReserve, std::min (framesToReserve, kFramesAt44k) })
    {
        if (frames <= 0)
            break;
        bytes = std::size_t (frames) * kBytesPerFrame;
        samples = reserveAligned (bytes);
        if (samples != nullptr)
        {
            reserved = frames;
            break;
        }
    }
    if (samples == nullptr)
        throw AllocationFailed();

#ifdef MADV_HUGEPAGE
    madvise (samples, bytes, MADV_HUGEPAGE);  // a hint; without it the store works the same
#endif
}

SampleStore::~SampleStore()
{
    munmap (samples, bytes);
}

int SampleStore::capacityFor (double sampleRate) const noexcept
{
    if (! (sampleRate > 0.0))
        return std::min (reserved, kFramesAt44k);
    const double frames = std::round (double (kCapacitySeconds) * sampleRate);
    return frames >= double (reserved) ? reserved : int (frames);
}

void SampleStore::releaseTouchedPages() noexcept
{
    // On a private anonymous mapping this drops the pages; the next read sees zeros.
    madvise (samples, bytes, MADV_DONTNEED);
}

} // namespace pt
