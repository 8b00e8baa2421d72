// The effect-to-processor registry of the VST 2 entry, under instances made at once.

#include "plugin/HostInstanceRegistry.h"

#include <gtest/gtest.h>

#include <atomic>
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

} // namespace
} // namespace pt
