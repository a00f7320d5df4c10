#pragma once
// Bounded lock-free FIFO for exactly one producer thread and one consumer thread,
// holding at most Capacity items.
//
// The items live in fixed-size segments linked in order and taken on demand, so
// the ring holds memory for its backlog, not for its capacity: a ring that has
// only ever been lightly used holds one or two segments. The capacity is a count
// of waiting items and stays exact whatever the segment size.
//
// Drained segments go on a spare list and are taken from it before any is
// allocated, so once a ring has met a backlog, backlogs up to that size allocate
// nothing: a burst of front-end requests stays off the heap from the second
// burst on. The ring keeps at most `keptBytes` of segments that way; beyond it,
// drained segments are freed, so a ring that once filled up (an update ring is
// 4 MiB full) gives back all but that much as it drains.
//
// SegmentItems is the number of items per segment; 0 picks as many as fit a page.
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <new>
#include <utility>

namespace vc {

template <class T, std::uint32_t Capacity, std::uint32_t SegmentItems = 0>
class spscRing {
    static_assert(Capacity >= 1, "a ring needs room for one item");

    static constexpr std::uint32_t pickSegmentItems()
    {
        if constexpr (SegmentItems != 0) {
            return SegmentItems < Capacity ? SegmentItems : Capacity;
        } else {
            // One page less the link and the allocator's own header.
            constexpr std::size_t fit = (4096 - 4 * sizeof(void*)) / sizeof(T);
            constexpr std::size_t items = fit == 0 ? 1 : fit;
            return items < Capacity ? static_cast<std::uint32_t>(items) : Capacity;
        }
    }

public:
    static constexpr std::uint32_t segmentItems = pickSegmentItems();
    // Enough to keep a strand's ring whole at its 1024 requests of 128 bytes.
    static constexpr std::size_t keptBytes = 256 * 1024;

    // Takes the first segment; throws std::bad_alloc when there is none to have.
    spscRing()
    {
        head_ = tail_ = new Segment;
        segments_.store(1, std::memory_order_relaxed);
    }
    spscRing(const spscRing&) = delete;
    spscRing& operator=(const spscRing&) = delete;

    // Items still waiting are destroyed unrun, oldest first.
    ~spscRing()
    {
        std::uint32_t waiting = written_.load(std::memory_order_acquire) - read_.load(std::memory_order_acquire);
        Segment* segment = head_;
        for (std::uint32_t used = headUsed_; waiting > 0; --waiting) {
            if (used == segmentItems) {
                segment = segment->next;
                used = 0;
            }
            segment->slot(used++)->~T();
        }
        for (Segment* s = head_; s != nullptr;) delete std::exchange(s, s->next);
        for (Segment* s = spares_.load(std::memory_order_acquire); s != nullptr;) delete std::exchange(s, s->next);
    }

    // Producer side. False when Capacity items wait or no segment could be had;
    // the item is then not stored.
    template <class U>
    bool push(U&& item)
    {
        const auto written = writtenCount_;
        // The consumer's count is read again only when the ring looks full, so the
        // producer does not pull the consumer's cache line on every push.
        if (written - readSeen_ == Capacity) {
            readSeen_ = read_.load(std::memory_order_acquire);
            if (written - readSeen_ == Capacity) return false;
        }
        if (tailUsed_ == segmentItems) {
            Segment* fresh = takeSpare();
            if (fresh == nullptr) {
                fresh = new (std::nothrow) Segment;
                if (fresh == nullptr) return false;
                segments_.fetch_add(1, std::memory_order_relaxed);
            }
            // The consumer follows this link only after the release below makes an item in `fresh` visible.
            tail_->next = fresh;
            tail_ = fresh;
            tailUsed_ = 0;
        }
        ::new (static_cast<void*>(tail_->slot(tailUsed_))) T(std::forward<U>(item));
        ++tailUsed_;
        writtenCount_ = written + 1;
        written_.store(written + 1, std::memory_order_release);
        return true;
    }

    // Consumer side: the oldest item, or nullptr when empty. It stays in the ring until popFront.
    T* front() noexcept
    {
        const auto read = readCount_;
        if (read == writtenSeen_) {
            writtenSeen_ = written_.load(std::memory_order_acquire);
            if (read == writtenSeen_) return nullptr;
        }
        // A drained segment is left only once an item beyond it exists, so an idle
        // ring keeps the segment the producer is filling.
        if (headUsed_ == segmentItems) {
            Segment* drained = head_;
            head_ = drained->next;
            headUsed_ = 0;
            recycle(drained);
        }
        return head_->slot(headUsed_);
    }

    // Consumer side: destroys the oldest item (front() must have returned it) and frees its place.
    void popFront() noexcept
    {
        head_->slot(headUsed_)->~T();
        ++headUsed_;
        read_.store(++readCount_, std::memory_order_release);
    }

    // Consumer side. False when empty; otherwise the oldest item is assigned to destination.
    bool pop(T& destination)
    {
        T* item = front();
        if (item == nullptr) return false;
        destination = std::move(*item);
        popFront();
        return true;
    }

    // Either side may ask; the answer can be stale by the time it is used.
    bool empty() const noexcept
    {
        return read_.load(std::memory_order_acquire) == written_.load(std::memory_order_acquire);
    }

    // Segments allocated and not yet freed, spares included. Either side may ask.
    std::uint32_t segmentsHeld() const noexcept { return segments_.load(std::memory_order_relaxed); }

    static constexpr std::uint32_t capacity() noexcept { return Capacity; }

    // How many segments the ring holds on to once drained, at most.
    static constexpr std::uint32_t keptSegments() noexcept
    {
        constexpr std::size_t fit = keptBytes / sizeof(Segment);
        // Two at least, so a steady stream swaps two segments and allocates nothing.
        return fit < 2 ? 2 : static_cast<std::uint32_t>(fit);
    }

private:
    struct Segment {
        struct alignas(T) Slot {
            std::byte bytes[sizeof(T)];
        };
        Slot slots[segmentItems];
        // Written by the producer before the first item of the next segment is published.
        Segment* next = nullptr;

        T* slot(std::uint32_t index) noexcept { return std::launder(reinterpret_cast<T*>(&slots[index])); }
    };

    // The spare list is a stack linked through `next`: only the consumer pushes and
    // only the producer pops, so a segment can never leave and come back between
    // the producer's look at the top and its exchange (no ABA).
    //
    // Producer side.
    Segment* takeSpare() noexcept
    {
        Segment* top = spares_.load(std::memory_order_acquire);
        while (top != nullptr &&
               !spares_.compare_exchange_weak(top, top->next, std::memory_order_acquire, std::memory_order_acquire)) {
        }
        if (top != nullptr) top->next = nullptr;
        return top;
    }

    // Consumer side: a segment whose items have all been taken.
    void recycle(Segment* drained) noexcept
    {
        if (segments_.load(std::memory_order_relaxed) > keptSegments()) {
            delete drained;
            segments_.fetch_sub(1, std::memory_order_relaxed);
            return;
        }
        Segment* top = spares_.load(std::memory_order_relaxed);
        do {
            drained->next = top;
        } while (!spares_.compare_exchange_weak(top, drained, std::memory_order_release, std::memory_order_relaxed));
    }

    // Each side keeps its own state on a line the other never reads, and publishes
    // its count on a line of its own: a side that polls the other's count (a
    // producer facing a full ring, a consumer facing an empty one) then never
    // stalls the other's work on its private state. The counts run on and wrap;
    // only their difference matters.
    alignas(64) std::uint32_t writtenCount_ = 0;
    std::uint32_t readSeen_ = 0;
    std::uint32_t tailUsed_ = 0;
    Segment* tail_ = nullptr;
    alignas(64) std::uint32_t readCount_ = 0;
    std::uint32_t writtenSeen_ = 0;
    std::uint32_t headUsed_ = 0;
    Segment* head_ = nullptr;
    alignas(64) std::atomic<std::uint32_t> written_{0};
    alignas(64) std::atomic<std::uint32_t> read_{0};
    // Touched only when a segment is taken or given back.
    alignas(64) std::atomic<Segment*> spares_{nullptr};
    std::atomic<std::uint32_t> segments_{0};
};

} // namespace vc
