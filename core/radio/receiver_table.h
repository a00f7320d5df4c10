#pragma once
// The radio's table of hardware receivers, indexed from 0. Receivers are only
// ever appended (by the radio's constructor or on its strand) and never removed,
// and a record never moves: a receive thread that holds a receiver keeps writing
// into live memory while the strand appends others. Lookups from any thread see
// every receiver whose append completed before.
#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>

#include "core/radio/hw_receiver.h"

namespace vc {

class receiverTable {
public:
    // More than any radio offers; an append beyond it is refused.
    static constexpr std::size_t capacity = 256;

    receiverTable() = default;
    receiverTable(const receiverTable&) = delete;
    receiverTable& operator=(const receiverTable&) = delete;

    std::size_t size() const noexcept { return count_.load(std::memory_order_acquire); }
    bool empty() const noexcept { return size() == 0; }

    // Null when `index` names no receiver.
    hwReceiver* find(std::int64_t index) const noexcept
    {
        if (index < 0 || static_cast<std::size_t>(index) >= size()) return nullptr;
        return slots_[static_cast<std::size_t>(index)].get();
    }
    // `index` must be below size().
    hwReceiver& operator[](std::size_t index) const noexcept { return *slots_[index]; }
    hwReceiver& back() const noexcept { return *slots_[size() - 1]; }

    // Appends a receiver at `frequency`; null (and a log line) when the table is full.
    // One appending thread at a time: the radio's constructor or its strand.
    hwReceiver* append(std::int64_t frequency);

private:
    std::array<std::unique_ptr<hwReceiver>, capacity> slots_;
    std::atomic<std::size_t> count_{0};
};

} // namespace vc
