#pragma once
// The message channel between the program and its plug-in scanner process: one POSIX
// shared-memory block (mode 0600, so only this user's processes open it) holding a queue
// of short text messages in each direction and a reply area where the scanner leaves the
// description of the file it just scanned.
//
// Each queue is a single-producer, single-consumer ring of fixed-size message slots with
// its read and write counts as lock-free atomics in the shared block; neither side ever
// waits on the other, so a scanner that dies or hangs can never block the program.
//
// Threads: on each side, one thread sends and one thread receives at a time (the scanner
// serialises its pinging thread with its main thread).

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

namespace pt
{

class SimpleInterprocessConnection
{
public:
    static constexpr int kSlots = 64;
    static constexpr std::size_t kSlotBytes = 1024;            // a path and a few words
    static constexpr std::size_t kReplyTextBytes = 2000000;
    static constexpr std::size_t kReplyAreaBytes = kReplyTextBytes + 8;   // size field + text

    /** The program's side: creates a fresh block under `name` ("/..."); nullptr if it
        cannot. The block is unlinked when this object goes. */
    static std::unique_ptr<SimpleInterprocessConnection> create (const std::string& name);
    /** The scanner's side: opens the block the program made. */
    static std::unique_ptr<SimpleInterprocessConnection> open (const std::string& name);

    ~SimpleInterprocessConnection();

    /** Queues `message` for the other side; false when its queue is full (or the text is
        too long for a slot). */
    bool send (const std::string& message);
    /** The next message from the other side, if any. */
    std::optional<std::string> receive();

    /** Scanner: leaves `text` (cut to kReplyTextBytes) in the reply area. */
    void writeReply (const std::string& text);
    /** Program: the text the scanner left. */
    std::string readReply() const;
    /** Program: zeroes the whole reply area. */
    void clearReply();

    const std::string& name() const noexcept { return blockName; }

private:
    struct Queue
    {
        std::atomic<std::uint32_t> written;
        std::atomic<std::uint32_t> read;
        char slots[kSlots][kSlotBytes];
    };
    struct Block
    {
        std::uint32_t magic;
        Queue toScanner;
        Queue toProgram;
        std::atomic<std::uint64_t> replySize;   // the first 8 bytes of the reply area
        char replyText[kReplyTextBytes];
    };
    static_assert (std::atomic<std::uint32_t>::is_always_lock_free, "the queues need lock-free counters");

    SimpleInterprocessConnection (Block* b, std::string n, bool owner);

    Queue& outgoing() noexcept { return isProgram ? block->toScanner : block->toProgram; }
    Queue& incoming() noexcept { return isProgram ? block->toProgram : block->toScanner; }

    Block* block;
    std::string blockName;
    bool isProgram;
};

} // namespace pt
