#pragma once
// The transmit text of a keyboard mode: a ring of 1024 bytes that the front end
// rewrites while the transmitter takes from it. The front end hands over its
// whole typed text and the sent count at which that text began, so the unsent
// tail may be edited until it is taken.
//
// Thread-safe: the front end's requests (global strand) and the transmitter
// (the transceiver's strand) meet under one small lock.
#include <array>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string_view>

namespace vc {

class textQueue {
public:
    static constexpr std::size_t capacity = 1024;

    // Drops what is not yet taken, then appends text[sent − base …]. A ring full at
    // capacity − 1 keeps what it holds and drops the rest with a log line naming
    // `who`. Returns how many bytes were appended.
    std::size_t replaceUnsent(std::string_view text, std::int32_t base, const char* who);
    // The next byte, its cell cleared, counted as sent.
    std::optional<unsigned char> take();
    std::int64_t sent() const;
    std::size_t waiting() const;

private:
    mutable std::mutex lock_;
    std::array<unsigned char, capacity> ring_{};
    std::size_t read_ = 0;
    std::size_t write_ = 0;
    std::int64_t sent_ = 0;
};

} // namespace vc
