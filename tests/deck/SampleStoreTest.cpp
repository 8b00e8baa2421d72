// The sample store: its size, that it starts (and after a release reads) as zeros, and that
// only the pages a load writes cost resident memory.

#include "deck/SampleStore.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <sys/resource.h>
#include <unistd.h>

namespace pt
{
namespace
{

#if defined(__SANITIZE_THREAD__)
constexpr bool kThreadSanitizer = true;  // its shadow of every touched byte is resident too
#else
constexpr bool kThreadSanitizer = false;
#endif

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr bool kSanitized = true;
#else
constexpr bool kSanitized = false;
#endif

constexpr long long kMiB = 1 << 20;

long long residentBytes()
{
    long long total = 0, resident = 0;
    FILE* f = std::fopen ("/proc/self/statm", "r");
    if (f == nullptr)
        return -1;
    const int read = std::fscanf (f, "%lld %lld", &total, &resident);
    std::fclose (f);
    return read == 2 ? resident * sysconf (_SC_PAGESIZE) : -1;
}

// Writes one sample in every page of the first `bytes` of the store.
void touch (SampleStore& store, long long bytes)
{
    for (long long offset = 0; offset < bytes; offset += 4096)
        store.frames()[offset / 2] = std::int16_t (1 + (offset >> 12) % 1000);
}

// Runs in a death-test child: caps the address space just above what is mapped already, then
// creates a store. Exits 0 after printing the message of the exception it caught.
[[noreturn]] void reserveUnderCappedAddressSpace()
{
    long long pages = 0;
    FILE* f = std::fopen ("/proc/self/statm", "r");
    if (f == nullptr || std::fscanf (f, "%lld", &pages) != 1)
        std::_Exit (2);
    std::fclose (f);
    const auto limit = rlim_t (pages * sysconf (_SC_PAGESIZE) + 64 * kMiB);
    const rlimit cap { limit, limit };
    setrlimit (RLIMIT_AS, &cap);
    try
    {
        SampleStore store;
        std::_Exit (3);
    }
    catch (const std::bad_alloc& e)
    {
        std::fputs (e.what(), stderr);
        std::_Exit (0);
    }
}

TEST (SampleStore, HoldsTwentyFourMinutesAtEveryRateAllZero)
{
    SampleStore store;
    ASSERT_EQ (store.reservedFrames(), 276480000) << "24 minutes at 192 kHz";

    // The limit is a duration: 24 minutes at the track's own rate, as far as the store goes.
    const struct { double rate; int frames; } cases[] = {
        { 44100.0, 63504000 }, { 48000.0, 69120000 }, { 88200.0, 127008000 }, { 96000.0, 138240000 },
        { 176400.0, 254016000 }, { 192000.0, 276480000 },
        { 384000.0, 276480000 },   // beyond the highest rate: what the store holds (12 minutes)
        { 8000.0, 11520000 }, { 0.0, 63504000 }, { -1.0, 63504000 },
    };
    for (const auto& c : cases)
        EXPECT_EQ (store.capacityFor (c.rate), c.frames) << c.rate;

    const int last = store.reservedFrames() - 1;
    for (const int frame : { 0, 1, 4095, 63504000, last })
    {
        EXPECT_EQ (store.frame (frame)[0], 0) << frame;
        EXPECT_EQ (store.frame (frame)[1], 0) << frame;
    }

    // Interleaved: frame i's channels sit side by side, and the last frame is writable.
    store.frame (last)[0] = -5;
    store.frame (last)[1] = 7;
    EXPECT_EQ (store.frames()[2 * std::size_t (last)], -5);
    EXPECT_EQ (store.frames()[2 * std::size_t (last) + 1], 7);
}

TEST (SampleStore, ASmallerReservationBoundsEveryRate)
{
    SampleStore store (1000);
    EXPECT_EQ (store.reservedFrames(), 1000);
    EXPECT_EQ (store.capacityFor (44100.0), 1000);
    EXPECT_EQ (store.capacityFor (0.0), 1000);
}

TEST (SampleStore, OnlyWrittenPagesAreResidentAndReleaseGivesThemBack)
{
    if (kThreadSanitizer)
        GTEST_SKIP() << "the thread sanitizer's shadow memory grows with every page read";

    const long long before = residentBytes();
    ASSERT_GT (before, 0);

    SampleStore store;
    const long long reserved = residentBytes();
    EXPECT_LT (reserved - before, 8 * kMiB) << "the whole store became resident";

    // Reading pages nobody wrote keeps them out of memory too (the audio thread may read
    // zeros far ahead of the loader).
    long long sum = 0;
    for (long long offset = 128 * kMiB; offset < 192 * kMiB; offset += 4096)
        sum += store.frames()[offset / 2];
    EXPECT_EQ (sum, 0);
    EXPECT_LT (residentBytes() - before, 8 * kMiB);

    touch (store, 64 * kMiB);
    const long long touched = residentBytes() - reserved;
    EXPECT_GT (touched, 60 * kMiB);
    EXPECT_LT (touched, 76 * kMiB);
    EXPECT_EQ (store.frames()[4096 / 2], 2);

    store.releaseTouchedPages();
    EXPECT_LT (residentBytes() - before, 8 * kMiB);
    for (long long offset = 0; offset < 64 * kMiB; offset += 4096)
        ASSERT_EQ (store.frames()[offset / 2], 0) << offset;
}

TEST (SampleStore, FailedReservationThrowsBadAllocation)
{
    if (kSanitized)
        GTEST_SKIP() << "sanitizers reserve terabytes of address space themselves";

    EXPECT_EXIT (reserveUnderCappedAddressSpace(), testing::ExitedWithCode (0), "^bad allocation$");
}

} // namespace
} // namespace pt
