#pragma once
// Many producer threads, one consumer, one global order. Each producer thread
// owns a private ring, so producers never contend for slots; a shared counter
// stamps every entry and the consumer merges the rings by those numbers.
//
// At most 32 producers are live at once. A thread that ends gives its slot back
// (once its ring has drained), so a radio restarted many times - each start
// brings new threads - never runs out of producer slots.
//
// Each ring holds Capacity entries; its memory follows its backlog (spscRing).
#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

#include "frame/objects/spsc_ring.h"
#include "frame/runtime/engine_log.h"
#include "platform/threading.h"

namespace vc {

namespace detail {

// Ownership of one producer slot, shared between the queue and the thread that
// holds it, so the thread's exit can release the slot even after the queue is gone.
struct ProducerClaim {
    std::atomic<std::uint32_t> threadId{0};
    std::atomic<bool> retired{false};
};

// Releases every slot the calling thread holds, in any queue, when the thread ends.
void holdUntilThreadExit(std::shared_ptr<ProducerClaim> claim);

} // namespace detail

template <class T, std::uint32_t Capacity, std::uint32_t SegmentItems = 0>
class mpscQueue {
public:
    static constexpr int maxProducers = 32;

    mpscQueue() = default;
    mpscQueue(const mpscQueue&) = delete;
    mpscQueue& operator=(const mpscQueue&) = delete;

    // Any thread. False when the calling thread's ring is full or no producer slot is free.
    template <class U>
    bool push(U&& item)
    {
        // The number is taken first, so a refused push leaves a gap the consumer skips.
        // fetch_add wraps by definition; the increment after it is done unsigned for the same reason.
        const auto number = static_cast<std::int32_t>(
            static_cast<std::uint32_t>(counter_.fetch_add(1, std::memory_order_relaxed)) + 1u);
        Ring* ring = ringOfThisThread();
        if (ring == nullptr) return false;
        return ring->push(Entry{number, T(std::forward<U>(item))});
    }

    // The single consumer. Takes the entry numbered expected-next when one heads a
    // ring, else the oldest head, age measured from expected-next with wrap-around.
    //
    // The rings are looked at one after another, so an entry can land in a ring
    // already passed while a younger one is found in a later ring. When the
    // expected number is not found the rings are looked at once more: every entry
    // pushed before the one found (a strand's earlier pass on another worker) is
    // visible by then, so causally ordered entries never overtake each other.
    bool pop(T& destination)
    {
        Ring* chosen = oldestHead();
        if (chosen == nullptr) return false;
        if (chosen->front()->number != static_cast<std::int32_t>(expectedNext_)) chosen = oldestHead();
        Entry* head = chosen->front();
        expectedNext_ = static_cast<std::uint32_t>(head->number) + 1;
        destination = std::move(head->item);
        chosen->popFront();
        return true;
    }

    // True when some producer ring holds an entry; rings are looked at in slot order.
    bool hasWaiting() const noexcept
    {
        for (const auto& slot : rings_) {
            const Ring* ring = slot.load(std::memory_order_acquire);
            if (ring != nullptr && !ring->empty()) return true;
        }
        return false;
    }

    // For tests that exercise the wrap of the 32-bit numbers.
    void setCounterForTest(std::int32_t value) noexcept { counter_.store(value); }
    void setExpectedNextForTest(std::uint32_t value) noexcept { expectedNext_ = value; }

private:
    struct Entry {
        std::int32_t number;
        T item;
    };
    using Ring = spscRing<Entry, Capacity, SegmentItems>;

    // The ring whose head is numbered expected-next, else the one with the oldest head.
    Ring* oldestHead() noexcept
    {
        Ring* chosen = nullptr;
        std::int32_t chosenAge = 0;
        for (auto& slot : rings_) {
            Ring* ring = slot.load(std::memory_order_acquire);
            if (ring == nullptr) continue;
            Entry* head = ring->front();
            if (head == nullptr) continue;
            const auto age = static_cast<std::int32_t>(static_cast<std::uint32_t>(head->number) - expectedNext_);
            if (age == 0) return ring;
            if (chosen == nullptr || age < chosenAge) {
                chosen = ring;
                chosenAge = age;
            }
        }
        return chosen;
    }

    Ring* ringOfThisThread()
    {
        const std::uint32_t self = platform::currentThreadId();
        for (int i = 0; i < maxProducers; ++i) {
            const auto* claim = claims_[i].load(std::memory_order_acquire);
            if (claim != nullptr && claim->threadId.load(std::memory_order_acquire) == self)
                return rings_[i].load(std::memory_order_relaxed);
        }
        if (producerCount_.load(std::memory_order_relaxed) < maxProducers) {
            const int index = producerCount_.fetch_add(1, std::memory_order_relaxed);
            if (index < maxProducers) return claimFresh(index, self);
        }
        if (Ring* ring = claimRetired(self)) return ring;
        engineLog().error("Too many threads accessing mpsc queue");
        return nullptr;
    }

    Ring* claimFresh(int index, std::uint32_t self)
    {
        auto claim = std::make_shared<detail::ProducerClaim>();
        claim->threadId.store(self, std::memory_order_relaxed);
        rings_[index].store(new Ring, std::memory_order_release);
        owned_[index] = claim;
        // The ring is published before the claim: a producer finds its slot by the claim only.
        claims_[index].store(claim.get(), std::memory_order_release);
        detail::holdUntilThreadExit(std::move(claim));
        return rings_[index].load(std::memory_order_relaxed);
    }

    // A slot whose thread has ended and whose ring the consumer has emptied.
    Ring* claimRetired(std::uint32_t self)
    {
        for (int i = 0; i < maxProducers; ++i) {
            auto* claim = claims_[i].load(std::memory_order_acquire);
            if (claim == nullptr) continue;
            bool retired = true;
            if (!claim->retired.compare_exchange_strong(retired, false, std::memory_order_acq_rel)) continue;
            Ring* ring = rings_[i].load(std::memory_order_relaxed);
            if (!ring->empty()) {
                claim->retired.store(true, std::memory_order_release);
                continue;
            }
            claim->threadId.store(self, std::memory_order_release);
            detail::holdUntilThreadExit(owned_[i]);
            return ring;
        }
        return nullptr;
    }

    // Written once per slot by the claiming thread, read by producers and the consumer.
    std::array<std::atomic<detail::ProducerClaim*>, maxProducers> claims_{};
    std::array<std::shared_ptr<detail::ProducerClaim>, maxProducers> owned_{};
    std::array<std::atomic<Ring*>, maxProducers> rings_{};
    std::atomic<std::int32_t> producerCount_{0};
    // Every push writes the counter and every pop the consumer's state: each has a
    // cache line of its own, apart from the tables above that both sides only read.
    alignas(64) std::atomic<std::int32_t> counter_{1};
    alignas(64) std::uint32_t expectedNext_ = 0;

public:
    ~mpscQueue()
    {
        for (auto& slot : rings_) delete slot.load(std::memory_order_acquire);
    }
};

} // namespace vc
