#include "core/radio/receiver_table.h"

#include "frame/runtime/engine_log.h"

namespace vc {

hwReceiver* receiverTable::append(std::int64_t frequency)
{
    const std::size_t n = count_.load(std::memory_order_relaxed);
    if (n == capacity) {
        engineLog().error("receiver table full at {}", capacity);
        return nullptr;
    }
    slots_[n] = std::make_unique<hwReceiver>(frequency);
    // Publishes the record: a reader that sees the new count sees it built.
    count_.store(n + 1, std::memory_order_release);
    return slots_[n].get();
}

} // namespace vc
