#pragma once
// Bounded lock-free ring for exactly one producer thread and one consumer
// thread. It holds N - 1 items: one slot stays empty so that full and empty
// can be told apart from the two indices alone.
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <new>
#include <utility>

namespace vc {

template <class T, std::uint32_t N>
class spscRing {
    static_assert(N >= 2, "a ring needs room for one item");

public:
    spscRing() = default;
    spscRing(const spscRing&) = delete;
    spscRing& operator=(const spscRing&) = delete;

    ~spscRing()
    {
        auto read = read_.load(std::memory_order_acquire);
        const auto write = write_.load(std::memory_order_acquire);
        while (read != write) {
            slot(read)->~T();
            read = next(read);
        }
    }

    // Producer side. False when the ring is full; the item is then not stored.
    template <class U>
    bool push(U&& item)
    {
        const auto write = write_.load(std::memory_order_relaxed);
        const auto after = next(write);
        // The consumer's index is read again only when the ring looks full, so the
        // producer does not pull the consumer's cache line on every push.
        if (after == readSeen_) {
            readSeen_ = read_.load(std::memory_order_acquire);
            if (after == readSeen_) return false;
        }
        ::new (static_cast<void*>(slot(write))) T(std::forward<U>(item));
        write_.store(after, std::memory_order_release);
        return true;
    }

    // Consumer side: the oldest item, or nullptr when empty. It stays in the ring until popFront.
    T* front() noexcept
    {
        const auto read = read_.load(std::memory_order_relaxed);
        if (read == writeSeen_) {
            writeSeen_ = write_.load(std::memory_order_acquire);
            if (read == writeSeen_) return nullptr;
        }
        return slot(read);
    }

    // Consumer side: destroys the oldest item (front() must have returned it) and frees its slot.
    void popFront() noexcept
    {
        const auto read = read_.load(std::memory_order_relaxed);
        slot(read)->~T();
        read_.store(next(read), std::memory_order_release);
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
        return read_.load(std::memory_order_acquire) == write_.load(std::memory_order_acquire);
    }

    static constexpr std::uint32_t usable() noexcept { return N - 1; }

private:
    static constexpr std::uint32_t next(std::uint32_t index) noexcept { return index + 1 == N ? 0 : index + 1; }
    T* slot(std::uint32_t index) noexcept { return std::launder(reinterpret_cast<T*>(&slots_[index])); }

    // Each side's index shares a cache line with that side's last view of the other's.
    alignas(64) std::atomic<std::uint32_t> write_{0};
    std::uint32_t readSeen_ = 0;
    alignas(64) std::atomic<std::uint32_t> read_{0};
    std::uint32_t writeSeen_ = 0;
    struct alignas(T) Slot {
        std::byte bytes[sizeof(T)];
    };
    alignas(64) Slot slots_[N];
};

} // namespace vc
