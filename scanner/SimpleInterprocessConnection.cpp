/*
 * Creates or attaches to the shared block and moves text through it. create, on the program's
 * side, makes the object exclusively, sizes and maps it, and stamps the magic. open, on the
 * scanner's side, maps an existing object and refuses one that is too short or unstamped. send and
 * receive each use only the queue for their direction, chosen by isProgram, and the reply area is
 * a size published after its text. Only the program's object unlinks the name when it is
 * destroyed.
 */
#include "scanner/SimpleInterprocessConnection.h"

#include <algorithm>
#include <cstring>
#include <new>

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

namespace pt
{

namespace
{
    constexpr std::uint32_t kMagic = 0x50545343;   // "PTSC"
}

SimpleInterprocessConnection::SimpleInterprocessConnection (Block* b, std::string n, bool owner)
    : block (b), blockName (std::move (n)), isProgram (owner)
{
}

std::unique_ptr<SimpleInterprocessConnection> SimpleInterprocessConnection::create (const std::string& name)
{
    // O_EXCL makes create fail when the name already exists, so an existing block is never reused.
    const int fd = shm_open (name.c_str(), O_CREAT | O_EXCL | O_RDWR, S_IRUSR | S_IWUSR);
    if (fd < 0)
        return nullptr;
    // The mode is set again in case the umask took bits away; it never adds any.
    fchmod (fd, S_IRUSR | S_IWUSR);
    if (ftruncate (fd, off_t (sizeof (Block))) != 0)
    {
        close (fd);
        shm_unlink (name.c_str());
        return nullptr;
    }
    void* memory = mmap (nullptr, sizeof (Block), PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    // The mapping stays valid after the descriptor is closed.
    close (fd);
    if (memory == MAP_FAILED)
    {
        shm_unlink (name.c_str());
        return nullptr;
    }
    // A fresh block reads as zeros: the counters start at 0. Only the magic is written.
    auto* b = static_cast<Block*> (memory);
    b->magic = kMagic;
    return std::unique_ptr<SimpleInterprocessConnection> (new SimpleInterprocessConnection (b, name, true));
}

std::unique_ptr<SimpleInterprocessConnection> SimpleInterprocessConnection::open (const std::string& name)
{
    const int fd = shm_open (name.c_str(), O_RDWR, 0);
    if (fd < 0)
        return nullptr;
    struct stat info {};
    // The size is checked before mapping, so a smaller object is never read past its end.
    if (fstat (fd, &info) != 0 || std::size_t (info.st_size) < sizeof (Block))
    {
        close (fd);
        return nullptr;
    }
    void* memory = mmap (nullptr, sizeof (Block), PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    close (fd);
    if (memory == MAP_FAILED)
        return nullptr;
    auto* b = static_cast<Block*> (memory);
    // A block without the magic (not yet stamped by create, or some other object) is unmapped and
    // refused.
    if (b->magic != kMagic)
    {
        munmap (memory, sizeof (Block));
        return nullptr;
    }
    return std::unique_ptr<SimpleInterprocessConnection> (new SimpleInterprocessConnection (b, name, false));
}

SimpleInterprocessConnection::~SimpleInterprocessConnection()
{
    munmap (block, sizeof (Block));
    if (isProgram)
        shm_unlink (blockName.c_str());
}

bool SimpleInterprocessConnection::send (const std::string& message)
{
    auto& q = outgoing();
    // The terminating zero needs a byte of its own, so at most kSlotBytes - 1 bytes fit in a slot.
    if (message.size() >= kSlotBytes)
        return false;
    const auto w = q.written.load (std::memory_order_relaxed);
    // The counters are unsigned 32-bit and wrap; their difference is still the number of unread
    // slots, and since 2^32 is a multiple of 64, w % kSlots stays in step across the wrap.
    // Example: written 65, read 1 gives 64, a full queue.
    if (w - q.read.load (std::memory_order_acquire) >= std::uint32_t (kSlots))
        return false;
    auto* slot = q.slots[w % kSlots];
    std::memcpy (slot, message.data(), message.size());
    slot[message.size()] = '\0';
    // The release store makes the slot's bytes visible before the reader can see the new count.
    q.written.store (w + 1, std::memory_order_release);
    return true;
}

std::optional<std::string> SimpleInterprocessConnection::receive()
{
    auto& q = incoming();
    const auto r = q.read.load (std::memory_order_relaxed);
    // The acquire load pairs with the sender's release, so once the count is seen the slot's text
    // is complete.
    if (q.written.load (std::memory_order_acquire) == r)
        return std::nullopt;
    const auto* slot = q.slots[r % kSlots];
    // strnlen keeps the copy inside the slot even if the other side left no terminator.
    std::string message (slot, strnlen (slot, kSlotBytes));
    // The slot is handed back to the sender only after its text has been copied out.
    q.read.store (r + 1, std::memory_order_release);
    return message;
}

void SimpleInterprocessConnection::writeReply (const std::string& text)
{
    const auto n = std::min (text.size(), kReplyTextBytes);
    std::memcpy (block->replyText, text.data(), n);
    // The size is stored after the text, with release, so a reader that acquires it also sees
    // those bytes; text past kReplyTextBytes is dropped.
    block->replySize.store (n, std::memory_order_release);
}

std::string SimpleInterprocessConnection::readReply() const
{
    // The size is clamped again because the other process can leave any value there.
    const auto n = std::min<std::uint64_t> (block->replySize.load (std::memory_order_acquire), kReplyTextBytes);
    return std::string (block->replyText, std::size_t (n));
}

void SimpleInterprocessConnection::clearReply()
{
    block->replySize.store (0, std::memory_order_relaxed);
    std::memset (block->replyText, 0, kReplyTextBytes);
}

} // namespace pt
