#pragma once
// MultiPSK's framed hardware protocol, both directions: a little-endian u32 N,
// then N bytes of body, an 8-character tag followed by its payload. The reader
// takes the TCP stream in whatever segments it arrives and hands over whole
// bodies; what it cannot trust (a length over 16384, a "TXHWdata" count that
// points outside the body read so far or past 16384) ends the connection, since
// no later byte could be framed with confidence. One owner, one thread.
#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace vc::multipsk {

inline constexpr std::uint32_t maxBody = 16384;
inline constexpr std::size_t tagSize = 8;

// A whole frame: length, the 8-character tag, the payload.
std::vector<char> frame(std::string_view tag, std::span<const char> payload = {});
// The "HWMPcapa" reply (56 bytes); `five` for a version-1 peer on a radio that can transmit.
std::vector<char> capabilities(bool five);

std::uint32_t readU32(const char* p) noexcept;
void appendU32(std::vector<char>& out, std::uint32_t v);
// Peer text for a log line: at most 64 bytes, printable ASCII as it is, the rest as \xNN.
std::string escaped(std::span<const char> text);

class reader {
public:
    enum class status { ok, dropped };
    using bodyHandler = std::function<void(std::vector<char>)>;

    // Takes the next bytes of the stream; every body completed goes to `onBody`
    // in order. dropped means the stream can no longer be framed (why() says
    // why, for the caller's log): the caller closes the connection and starts
    // the next one with reset().
    status feed(std::span<const char> bytes, const bodyHandler& onBody);
    void reset();
    const std::string& why() const noexcept { return why_; }

private:
    char length_[4]{};
    std::size_t lengthFill_ = 0;
    bool readingLength_ = true;
    std::uint64_t expected_ = 0;
    bool countChecked_ = false;
    std::vector<char> body_;
    std::string why_;
};

} // namespace vc::multipsk
