#include "common/SnapshotPublisher.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <memory>
#include <thread>
#include <vector>

namespace pt
{
namespace
{

std::atomic<int> liveSnapshots { 0 };

// Every field derives from the generation, so a reader can tell a torn, half-built or
// freed-and-reused object from a good one.
struct Snapshot
{
    explicit Snapshot (std::uint64_t gen) : generation (gen), values (1 + gen % 61, gen) { ++liveSnapshots; }
    ~Snapshot()
    {
        // Scribble over the object so that a late read fails the check even where no
        // sanitizer watches.
        generation = ~std::uint64_t {};
        for (auto& v : values)
            v = 0xdeadbeef;
        --liveSnapshots;
    }

    bool consistent() const
    {
        if (values.size() != 1 + generation % 61)
            return false;
        for (auto v : values)
            if (v != generation)
                return false;
        return true;
    }

    std::uint64_t generation;
    std::vector<std::uint64_t> values;
};

using Publisher = SnapshotPublisher<Snapshot>;

class SnapshotPublisherTest : public ::testing::Test
{
protected:
    void SetUp() override { liveSnapshots = 0; }
    void TearDown() override { EXPECT_EQ (liveSnapshots.load(), 0) << "every object is freed in the end"; }
};

TEST_F (SnapshotPublisherTest, ReaderSeesNothingUntilPublishedAndAfterClearing)
{
    Publisher publisher;
    EXPECT_FALSE (publisher.read());
    EXPECT_EQ (publisher.current(), nullptr);

    publisher.publish (std::make_unique<const Snapshot> (7));
    {
        auto scope = publisher.read();
        ASSERT_TRUE (scope);
        EXPECT_EQ (scope->generation, 7u);
        EXPECT_EQ (scope.get(), publisher.current().get());
    }

    publisher.publish (nullptr);
    EXPECT_FALSE (publisher.read());
    publisher.collectGarbage();
    EXPECT_EQ (liveSnapshots.load(), 0);
}

TEST_F (SnapshotPublisherTest, AnnouncedObjectSurvivesUntilTheReaderMovesOn)
{
    Publisher publisher;
    publisher.publish (std::make_unique<Snapshot> (1));

    {
        auto scope = publisher.read();
        ASSERT_EQ (scope->generation, 1u);

        publisher.publish (std::make_unique<Snapshot> (2));
        publisher.collectGarbage();
        EXPECT_EQ (liveSnapshots.load(), 2) << "the object being read must not be freed";
        EXPECT_EQ (publisher.retiredCount(), 1u);
        EXPECT_TRUE (scope->consistent());
        EXPECT_EQ (scope->generation, 1u) << "a scope keeps the object it started with";

        // Objects replaced while the reader holds an older one go at once.
        publisher.publish (std::make_unique<Snapshot> (3));
        publisher.publish (std::make_unique<Snapshot> (4));
        EXPECT_EQ (liveSnapshots.load(), 2) << "only the announced and the current object remain";
        EXPECT_EQ (publisher.retiredCount(), 1u);
    }

    // The scope has ended, but nothing frees the object until a control thread sweeps.
    EXPECT_EQ (liveSnapshots.load(), 2);
    publisher.collectGarbage();
    EXPECT_EQ (liveSnapshots.load(), 1);
    EXPECT_EQ (publisher.retiredCount(), 0u);

    // The next read announces the new object; the old announcement no longer protects.
    {
        auto scope = publisher.read();
        EXPECT_EQ (scope->generation, 4u);
    }
}

TEST_F (SnapshotPublisherTest, ControlThreadReferenceOutlivesRetirement)
{
    Publisher publisher;
    publisher.publish (std::make_unique<Snapshot> (1));
    std::shared_ptr<const Snapshot> held = publisher.current();

    publisher.publish (std::make_unique<Snapshot> (2));
    publisher.collectGarbage();
    EXPECT_EQ (publisher.retiredCount(), 0u);
    EXPECT_EQ (liveSnapshots.load(), 2);
    EXPECT_TRUE (held->consistent());

    // Publishing a held object again makes it current; a reader sees it.
    publisher.publish (held);
    EXPECT_EQ (publisher.read()->generation, 1u);
    held.reset();
    publisher.collectGarbage();
    EXPECT_EQ (liveSnapshots.load(), 1);
}

TEST_F (SnapshotPublisherTest, DestructorFreesCurrentAndRetired)
{
    {
        Publisher publisher;
        publisher.publish (std::make_unique<Snapshot> (1));
        {
            auto scope = publisher.read();
            publisher.publish (std::make_unique<Snapshot> (2));
        }
        EXPECT_EQ (liveSnapshots.load(), 2);
    }
    EXPECT_EQ (liveSnapshots.load(), 0);
}

// One reader reading without pause, as the audio thread does, while two writers replace
// the object thousands of times and sweep. A freed object would show as an inconsistent
// read here, and as a use-after-free or a race under the sanitizers.
TEST_F (SnapshotPublisherTest, StressOneReaderTwoWriters)
{
    constexpr int kPublishesPerWriter = 5000;

    Publisher publisher;
    publisher.publish (std::make_unique<Snapshot> (0));

    std::atomic<bool> writersDone { false };
    std::atomic<int> badReads { 0 };
    std::atomic<long> reads { 0 };
    std::atomic<long> changes { 0 };
    std::atomic<long> readCount { 0 };

    std::thread reader ([&]
    {
        std::uint64_t last = 0;
        long localReads = 0, localChanges = 0;
        int bad = 0;
        while (! writersDone.load (std::memory_order_acquire))
        {
            auto scope = publisher.read();
            if (! scope || ! scope->consistent())
            {
                ++bad;
                continue;
            }
            if (scope->generation != last)
                ++localChanges;
            last = scope->generation;
            ++localReads;
            readCount.fetch_add (1, std::memory_order_relaxed);
        }
        badReads = bad;
        reads = localReads;
        changes = localChanges;
    });

    std::vector<std::thread> writers;
    for (std::uint64_t w = 0; w < 2; ++w)
        writers.emplace_back ([&publisher, &readCount, w]
        {
            for (std::uint64_t i = 1; i <= kPublishesPerWriter; ++i)
            {
                publisher.publish (std::make_unique<Snapshot> (i * 2 + w));
                if (i % 7 == 0)
                    publisher.collectGarbage();
                // On a busy machine the reader might otherwise not run until the writers
                // are done; now and then wait until it has read again.
                if (i % 500 == 0)
                    for (const long seen = readCount.load(); readCount.load() == seen;)
                        std::this_thread::yield();
            }
        });

    for (auto& t : writers)
        t.join();
    writersDone.store (true, std::memory_order_release);
    reader.join();

    EXPECT_EQ (badReads.load(), 0);
    EXPECT_GT (reads.load(), 0);
    EXPECT_GT (changes.load(), 0) << "the reader saw the objects change while it read";

    publisher.collectGarbage();
    EXPECT_EQ (publisher.retiredCount(), 0u);
    EXPECT_EQ (liveSnapshots.load(), 1) << "only the current object is left";
    const auto scope = publisher.read();
    EXPECT_EQ (scope->generation / 2, std::uint64_t { kPublishesPerWriter }) << "the last object published is current";
}

} // namespace
} // namespace pt
