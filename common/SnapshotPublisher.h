#pragma once
// Hands immutable objects (beat lists, envelopes, preset data) from control threads to the
// audio thread, which reads them without locks and without ever seeing one freed under it.
//
// Threads: any number of control threads call publish(), current() and collectGarbage(),
// serialised by an internal mutex. Exactly one reader thread (the audio thread) calls
// read(); it never locks, allocates or touches a reference count.
//
// Protocol (a hazard pointer with a single reader):
// - `live` is the raw pointer of the current object. Ownership stays with the control
//   side: `owner` holds the current object and `retired` the replaced ones, as shared_ptrs
//   so that control threads may keep using an object they fetched through current().
// - The reader loads `live`, announces that pointer in the `announced` slot, and loads
//   `live` again. If the pointer changed in between it announces the new one and checks
//   again; once the two loads agree it may use the object until its ReadScope ends, which
//   clears the slot. Each retry needs a publish inside a window of a few instructions, so
//   in practice the loop runs once or twice.
// - A writer swaps `live` to the new object, moves the old one to `retired`, and drops a
//   retired object only when it is not the one in the `announced` slot.
// Why it is safe: all four operations on `live` and `announced` are sequentially
// consistent. If the reader's second load saw pointer p still live, the writer's swap that
// retired p comes later in the single total order, so the writer's later look at the slot
// sees p announced (or a value the reader stored after it was done with p: the release
// store that ends the scope, which the writer's load synchronises with). A reader that
// announced p too late for the writer to see it finds `live` changed and never uses p.
//
// Retired objects announced at publish time stay in the list until the next
// collectGarbage() (publish calls it too); a control-thread timer should call it now and
// then. The destructor frees everything; no ReadScope may be alive by then.

#include <algorithm>
#include <atomic>
#include <cassert>
#include <cstddef>
#include <memory>
#include <mutex>
#include <utility>
#include <vector>

namespace pt
{

template <typename T>
class SnapshotPublisher
{
public:
    SnapshotPublisher() = default;
    ~SnapshotPublisher() = default;   // owners release what they hold; no reader may be active

    SnapshotPublisher (const SnapshotPublisher&) = delete;
    SnapshotPublisher& operator= (const SnapshotPublisher&) = delete;

    /** The reader's view of the current object for the length of one scope (one audio
        block, say). Only one scope may be alive at a time, on the reader thread. */
    class ReadScope
    {
    public:
        ~ReadScope() { publisher.announced.store (nullptr, std::memory_order_release); }

        ReadScope (const ReadScope&) = delete;
        ReadScope& operator= (const ReadScope&) = delete;

        const T* get() const noexcept           { return object; }
        const T* operator->() const noexcept    { return object; }
        const T& operator*() const noexcept     { return *object; }
        explicit operator bool() const noexcept { return object != nullptr; }

    private:
        friend class SnapshotPublisher;

        explicit ReadScope (const SnapshotPublisher& owner) noexcept : publisher (owner)
        {
            // A second scope would clear the first one's announcement when it ends.
            assert (publisher.announced.load (std::memory_order_relaxed) == nullptr);

            const T* candidate = publisher.live.load (std::memory_order_seq_cst);
            for (;;)
            {
                publisher.announced.store (candidate, std::memory_order_seq_cst);
                const T* confirmed = publisher.live.load (std::memory_order_seq_cst);
                if (confirmed == candidate)
                    break;
                candidate = confirmed;
            }
            object = candidate;
        }

        const SnapshotPublisher& publisher;
        const T* object = nullptr;
    };

    /** Reader thread only: pins the current object (or nullptr) until the scope ends. */
    ReadScope read() const noexcept { return ReadScope (*this); }

    /** Reader thread only, for a reader whose use spans calls: pins like a scope until
        `unpin`. No scope may be alive meanwhile. */
    const T* pin() const noexcept
    {
        const T* candidate = live.load (std::memory_order_seq_cst);
        for (;;)
        {
            announced.store (candidate, std::memory_order_seq_cst);
            const T* confirmed = live.load (std::memory_order_seq_cst);
            if (confirmed == candidate)
                return candidate;
            candidate = confirmed;
        }
    }

    void unpin() const noexcept { announced.store (nullptr, std::memory_order_release); }

    /** Control threads: makes `next` current (nullptr clears it) and retires the previous
        object. */
    void publish (std::shared_ptr<const T> next)
    {
        std::lock_guard<std::mutex> lock (mutex);
        live.store (next.get(), std::memory_order_seq_cst);
        if (owner != nullptr)
            retired.push_back (std::move (owner));
        owner = std::move (next);
        collectLocked();
    }

    void publish (std::unique_ptr<const T> next) { publish (std::shared_ptr<const T> (std::move (next))); }
    void publish (std::unique_ptr<T> next)       { publish (std::shared_ptr<const T> (std::move (next))); }
    void publish (std::nullptr_t)                { publish (std::shared_ptr<const T>()); }

    /** Control threads: a counted reference to the current object (nullptr if none). */
    std::shared_ptr<const T> current() const
    {
        std::lock_guard<std::mutex> lock (mutex);
        return owner;
    }

    /** Control threads: releases every retired object the reader has not announced. */
    void collectGarbage()
    {
        std::lock_guard<std::mutex> lock (mutex);
        collectLocked();
    }

    /** Control threads: how many replaced objects are still held (diagnostics, tests). */
    std::size_t retiredCount() const
    {
        std::lock_guard<std::mutex> lock (mutex);
        return retired.size();
    }

private:
    void collectLocked()
    {
        if (retired.empty())
            return;

        // One look at the slot serves the whole sweep: an object retired before this load
        // that the reader announces afterwards fails the reader's re-check and is never used.
        const T* inUse = announced.load (std::memory_order_seq_cst);

        // Dropping a shared_ptr frees the object unless a control thread still holds it.
        retired.erase (std::remove_if (retired.begin(), retired.end(),
                                       [inUse] (const std::shared_ptr<const T>& object)
                                       { return object.get() != inUse; }),
                       retired.end());
    }

    std::atomic<const T*> live { nullptr };
    mutable std::atomic<const T*> announced { nullptr };

    mutable std::mutex mutex;
    std::shared_ptr<const T> owner;                 // the object `live` points at
    std::vector<std::shared_ptr<const T>> retired;  // replaced, possibly still being read
};

} // namespace pt
