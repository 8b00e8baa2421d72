// What a host's processing thread may rely on when it writes parameters: no lock taken,
// and values read back in the host's own 0..1 whatever was written.

#include "engine/CommandTable.h"
#include "plugin/CPlatterama.h"
#include "tests/support/TempFolder.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <limits>
#include <mutex>
#include <pthread.h>
#include <thread>

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
 #define PT_COUNTS_LOCKS 0
#elif defined(__has_feature)
 #if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
  #define PT_COUNTS_LOCKS 0
 #endif
#endif
#ifndef PT_COUNTS_LOCKS
 #define PT_COUNTS_LOCKS 1
#endif

#if PT_COUNTS_LOCKS
// Every mutex lock of this process passes here (the executable's definition comes first in
// symbol lookup), so a thread can count the locks it took, whoever's code took them. The
// sanitizer runtimes intercept the same call, so their builds leave the count out.
namespace
{
thread_local int* locksTakenHere = nullptr;
}

// glibc's own lock under its other, versioned name: no lookup at run time, so no lock
// taken while resolving it.
extern "C" int ptGlibcMutexLock (pthread_mutex_t*);
__asm__ (".symver ptGlibcMutexLock, __pthread_mutex_lock@GLIBC_2.2.5");

extern "C" int pthread_mutex_lock (pthread_mutex_t* mutex)
{
    if (locksTakenHere != nullptr)
        ++*locksTakenHere;
    return ptGlibcMutexLock (mutex);
}
#endif

namespace pt
{
namespace
{

using namespace CommandIndex;

struct Processor
{
    Processor()
    {
        Engine::Options o;
        o.dataRoot = dataDir.path();
        o.userMusicFolder = dataDir / "music";
        o.startMidiThreads = false;
        processor = std::make_unique<CPlatterama> (o);
        processor->prepareToPlay (44100.0, 512);
    }

    void process()
    {
        juce::AudioBuffer<float> buffer (2, 512);
        buffer.clear();
        juce::MidiBuffer midi;
        processor->processBlock (buffer, midi);
    }

    test::TempFolder dataDir { "platterama-host-rt" };
    std::unique_ptr<CPlatterama> processor;
};

#if PT_COUNTS_LOCKS
TEST (HostWriteRealTime, WritesAndBlocksOnAProcessingThreadTakeNoLock)
{
    juce::ScopedJuceInitialiser_GUI messageThread;   // a message thread exists, as in a host
    Processor p;

    // A host's processing thread: three parameter writes, then the block, many times over.
    int locks = -1;
    std::thread audio ([&]
    {
        int counted = 0;
        locksTakenHere = &counted;
        for (int block = 0; block < 200; ++block)
        {
            p.processor->setHostParameter (MasterVolume, 0.3f + 0.001f * float (block));
            p.processor->setHostParameter (Pitch, 0.5f);
            p.processor->setHostParameter (PlayPause, 1.0f);
            p.process();
        }
        locksTakenHere = nullptr;
        locks = counted;
    });
    audio.join();
    EXPECT_EQ (locks, 0) << "the processing thread took a mutex";

    // The counter does count: the same thread's own lock shows.
    int counted = 0;
    locksTakenHere = &counted;
    std::mutex m;
    m.lock();
    m.unlock();
    locksTakenHere = nullptr;
    EXPECT_EQ (counted, 1);
}
#endif

TEST (HostWriteRealTime, ValuesReadBackWithinTheHostsRange)
{
    juce::ScopedJuceInitialiser_GUI messageThread;
    Processor p;
    const float nan = std::numeric_limits<float>::quiet_NaN(), inf = std::numeric_limits<float>::infinity();

    struct Case { float written; float pending; float applied; };
    // Master Volume starts at 1. NaN changes nothing, so it reads back what was before.
    const Case cases[] = {
        { 0.25f, 0.25f, 0.25f },
        { 1.7f, 1.0f, 1.0f },
        { nan, 1.0f, 1.0f },
        { -0.3f, 0.0f, 0.0f },
        { 0.6f, 0.6f, 0.6f },
        { nan, 0.6f, 0.6f },
        { inf, 1.0f, 1.0f },
        { -inf, 0.0f, 0.0f },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.written);
        std::thread host ([&] { p.processor->setHostParameter (MasterVolume, c.written); });
        host.join();
        const float before = p.processor->hostParameterValue (MasterVolume);
        EXPECT_NEAR (before, c.pending, 1e-6f) << "while the write waits for a block";
        p.process();
        const float after = p.processor->hostParameterValue (MasterVolume);
        EXPECT_NEAR (after, c.applied, 1e-6f) << "after the block applied it";
        EXPECT_GE (after, 0.0f);
        EXPECT_LE (after, 1.0f);
    }
}

} // namespace
} // namespace pt
