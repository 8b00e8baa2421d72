// The effect-to-processor registry of the VST 2 entry, under instances made at once.

#include "plugin/HostInstanceRegistry.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

namespace pt
{
namespace
{

struct FakeEffect { int id; };
struct FakeProcessor { int id; };

TEST (HostInstanceRegistry, InstancesCreatedAtOnceAreEachPairedWithTheirOwnProcessor)
{
    // Every thread stands for a host loading decks in parallel: it registers its own
    // effect and processor, looks the effect up at once (as the host's first
    // setParameter would) and closes it again, many times over the same few slots.
    constexpr int kThreads = 3, kRounds = 2000000;
    HostInstanceRegistry<FakeEffect, FakeProcessor, 2> registry;

    std::vector<FakeEffect> effects (kThreads);
    std::vector<FakeProcessor> processors (kThreads);
    std::atomic<int> mismatches { 0 }, full { 0 };
    std::atomic<bool> go { false };

    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back ([&, t]
        {
            while (! go.load()) {}
            for (int round = 0; round < kRounds; ++round)
            {
                if (! registry.add (&effects[size_t (t)], &processors[size_t (t)]))
                {
                    ++full;
                    continue;
                }
                if (registry.find (&effects[size_t (t)]) != &processors[size_t (t)])
                    ++mismatches;
                registry.remove (&effects[size_t (t)]);
            }
        });
    go = true;
    for (auto& t : threads)
        t.join();

    EXPECT_EQ (mismatches.load(), 0) << "an effect was answered with another instance's processor";
    EXPECT_LT (full.load(), kThreads * kRounds) << "the race was never run";
}

TEST (HostInstanceRegistry, FullTableRefusesAndRemovedSlotsAreReused)
{
    HostInstanceRegistry<FakeEffect, FakeProcessor, 2> registry;
    FakeEffect a { 1 }, b { 2 }, c { 3 };
    FakeProcessor pa { 1 }, pb { 2 }, pc { 3 };

    EXPECT_TRUE (registry.add (&a, &pa));
    EXPECT_TRUE (registry.add (&b, &pb));
    EXPECT_FALSE (registry.add (&c, &pc));
    EXPECT_EQ (registry.find (&c), nullptr);

    registry.remove (&a);
    EXPECT_EQ (registry.find (&a), nullptr);
    EXPECT_TRUE (registry.add (&c, &pc));
    EXPECT_EQ (registry.find (&b), &pb);
    EXPECT_EQ (registry.find (&c), &pc);
}

TEST (HostInstanceRegistry, RemoveWaitsForACallStillInsideTheInstance)
{
    // A host's automation thread is inside setParameter while its loading thread closes the
    // instance: the close must not go on to delete the processor under the call.
    HostInstanceRegistry<FakeEffect, FakeProcessor, 4> registry;
    FakeEffect effect { 1 };
    FakeProcessor processor { 1 };
    ASSERT_TRUE (registry.add (&effect, &processor));

    std::atomic<bool> removed { false };
    std::thread closer;
    {
        const auto call = registry.use (&effect);
        ASSERT_EQ (call.get(), &processor);
        closer = std::thread ([&] { registry.remove (&effect); removed = true; });
        std::this_thread::sleep_for (std::chrono::milliseconds (50));
        EXPECT_FALSE (removed.load()) << "the close went on while a call was inside";
        EXPECT_FALSE (registry.use (&effect)) << "no new call may enter a closing instance";
    }
    closer.join();
    EXPECT_TRUE (removed.load());
    EXPECT_FALSE (registry.use (&effect));
    EXPECT_EQ (registry.find (&effect), nullptr);
}

TEST (HostInstanceRegistry, CallsRacingACloseNeverSeeADeletedProcessor)
{
    // Calls from two threads against closes and re-opens on a third: a call either finds
    // the live processor and holds it, or finds nothing.
    HostInstanceRegistry<FakeEffect, FakeProcessor, 2> registry;
    FakeEffect effect { 7 };
    std::atomic<FakeProcessor*> live { nullptr };
    std::atomic<bool> stop { false };
    std::atomic<int> stale { 0 }, found { 0 };

    std::vector<std::thread> callers;
    for (int t = 0; t < 2; ++t)
        callers.emplace_back ([&]
        {
            while (! stop.load())
                if (const auto call = registry.use (&effect))
                {
                    ++found;
                    if (call.get() != live.load() || call.get()->id != 7)
                        ++stale;
                }
        });

    for (int round = 0; round < 5000; ++round)
    {
        auto* processor = new FakeProcessor { 7 };
        live = processor;
        ASSERT_TRUE (registry.add (&effect, processor));
        std::this_thread::yield();
        registry.remove (&effect);
        live = nullptr;
        processor->id = -1;   // what a deleted processor would read as
        delete processor;
    }
    stop = true;
    for (auto& t : callers)
        t.join();
    EXPECT_EQ (stale.load(), 0);
    EXPECT_GT (found.load(), 0) << "the race was never run";
}

} // namespace
} // namespace pt
