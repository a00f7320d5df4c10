/*
 * Taking a byte moves read_ and sent_ forward together, and a rewrite pulls write_ back to read_
 * before it refills the ring, so a byte that is already taken cannot be replaced.
 */
#include "modes/keyboard/text_queue.h"

#include "frame/runtime/engine_log.h"

namespace vc {

std::size_t textQueue::replaceUnsent(std::string_view text, std::int32_t base, const char* who)
{
    std::lock_guard guard(lock_);
    write_ = read_;
    // With sent_ at 12 and base 10, start is 2: two characters of this text are out, and copying
    // begins at text[2]. A start that is negative or past the end leaves the queue empty.
    const std::int64_t start = sent_ - static_cast<std::int64_t>(base);
    if (start < 0 || start >= static_cast<std::int64_t>(text.size())) return 0;
    std::size_t appended = 0;
    for (auto i = static_cast<std::size_t>(start); i < text.size(); ++i) {
        const std::size_t next = (write_ + 1) % capacity;
        if (next == read_) {
            engineLog().error("{}: transmit text full at {} characters, {} dropped", who, capacity - 1,
                              text.size() - i);
            break;
        }
        ring_[write_] = static_cast<unsigned char>(text[i]);
        write_ = next;
        ++appended;
    }
    return appended;
}

std::optional<unsigned char> textQueue::take()
{
    std::lock_guard guard(lock_);
    if (read_ == write_) return std::nullopt;
    const unsigned char c = ring_[read_];
    ring_[read_] = 0;
    read_ = (read_ + 1) % capacity;
    ++sent_;
    return c;
}

std::int64_t textQueue::sent() const
{
    std::lock_guard guard(lock_);
    return sent_;
}

std::size_t textQueue::waiting() const
{
    std::lock_guard guard(lock_);
    return (write_ + capacity - read_) % capacity;
}

} // namespace vc
