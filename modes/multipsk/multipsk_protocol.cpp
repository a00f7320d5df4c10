/*
 * Builds outgoing frames and cuts the incoming byte stream back into bodies. frame() puts a length
 * and a padded tag before the payload; reader::feed() undoes this in two alternating states,
 * collecting the four length bytes and then the body. Its progress is kept in members, so a frame
 * may be split at any byte between calls. After a dropped status, reset() has to run before the
 * next feed().
 */
#include "modes/multipsk/multipsk_protocol.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include <string>

namespace vc::multipsk {

std::uint32_t readU32(const char* p) noexcept
{
    // Read as unsigned, so a byte of 0x80 or more is not sign-extended over the higher ones. The
    // bytes 60 56 6C 00 give 0x006C5660, which is 7100000.
    const auto* u = reinterpret_cast<const unsigned char*>(p);
    return std::uint32_t{u[0]} | std::uint32_t{u[1]} << 8 | std::uint32_t{u[2]} << 16 | std::uint32_t{u[3]} << 24;
}

void appendU32(std::vector<char>& out, std::uint32_t v)
{
    for (int k = 0; k < 4; ++k) out.push_back(static_cast<char>((v >> (8 * k)) & 0xff));
}

std::vector<char> frame(std::string_view tag, std::span<const char> payload)
{
    std::vector<char> f;
    f.reserve(4 + tagSize + payload.size());
    // The length does not count itself: a payload of one byte gives 9 here and 13 bytes in all.
    appendU32(f, static_cast<std::uint32_t>(tagSize + payload.size()));
    // A short tag is padded with spaces and a long one cut, as the payload has to start at byte 8
    // of the body.
    for (std::size_t k = 0; k < tagSize; ++k) f.push_back(k < tag.size() ? tag[k] : ' ');
    f.insert(f.end(), payload.begin(), payload.end());
    return f;
}

std::vector<char> capabilities(bool five)
{
    std::vector<char> p;
    for (std::string_view s : {std::string_view("VelkoSDR"), std::string_view("2.0"), std::string_view("Hello"),
                               std::string_view(five ? "5" : "3"), std::string_view("48000"),
                               std::string_view("24000..40000000")}) {
        // Each string follows its own length byte, and a zero length ends the list.
        p.push_back(static_cast<char>(s.size()));
        p.insert(p.end(), s.begin(), s.end());
    }
    p.push_back(0);
    return frame("HWMPcapa", p);
}

std::string escaped(std::span<const char> text)
{
    std::string out;
    for (std::size_t k = 0; k < text.size() && k < 64; ++k) {
        const auto c = static_cast<unsigned char>(text[k]);
        // The backslash is escaped too, so peer text that looks like \x41 cannot be mistaken for
        // an escape made here.
        if (c >= 0x20 && c < 0x7f && c != '\\') {
            out.push_back(static_cast<char>(c));
        } else {
            char hex[8];
            std::snprintf(hex, sizeof hex, "\\x%02x", c);
            out += hex;
        }
    }
    return out;
}

void reader::reset()
{
    lengthFill_ = 0;
    readingLength_ = true;
    expected_ = 0;
    countChecked_ = false;
    body_.clear();
    why_.clear();
}

reader::status reader::feed(std::span<const char> bytes, const bodyHandler& onBody)
{
    std::size_t at = 0;
    while (at < bytes.size()) {
        if (readingLength_) {
            const std::size_t take = std::min(bytes.size() - at, sizeof length_ - lengthFill_);
            std::memcpy(length_ + lengthFill_, bytes.data() + at, take);
            lengthFill_ += take;
            at += take;
            if (lengthFill_ < sizeof length_) break;
            const std::uint32_t n = readU32(length_);
            if (n > maxBody) {
                why_ = "tcp bad len " + std::to_string(n);
                return status::dropped;
            }
            lengthFill_ = 0;
            readingLength_ = false;
            expected_ = n;
            countChecked_ = false;
            body_.clear();
            body_.reserve(n);
        } else {
            // The first 12 bytes come on their own, so a "TXHWdata" count is
            // checked before any byte it frames is taken.
            std::uint64_t limit = expected_;
            if (!countChecked_) limit = std::min<std::uint64_t>(limit, 12);
            const std::size_t take = static_cast<std::size_t>(
                std::min<std::uint64_t>(bytes.size() - at, limit - body_.size()));
            body_.insert(body_.end(), bytes.begin() + static_cast<std::ptrdiff_t>(at),
                         bytes.begin() + static_cast<std::ptrdiff_t>(at + take));
            at += take;
            if (!countChecked_ && body_.size() >= 12) {
                countChecked_ = true;
                if (std::memcmp(body_.data(), "TXHW", 4) == 0) {
                    // Summed in 64 bits, so a count near the top of 32 bits cannot wrap to a small
                    // number and pass the test.
                    const std::uint64_t framed = std::uint64_t{readU32(body_.data() + 8)} + 12;
                    if (framed < body_.size() || framed > maxBody) {
                        why_ = "tcp bad TXHWdata count " + std::to_string(framed - 12) + " in a body of " +
                               std::to_string(expected_);
                        return status::dropped;
                    }
                    if (framed != expected_)
                        std::printf("%llu %llu xxxx\r\n", static_cast<unsigned long long>(expected_),
                                    static_cast<unsigned long long>(framed - 12));
                    // For this tag the sample count overrules the length prefix: a count of 1024
                    // makes the body 1036 bytes, whatever the prefix said.
                    expected_ = framed;
                }
            }
            // A body shorter than 12 bytes does not reach the count check and is complete once
            // expected_ bytes are in.
            if (!countChecked_ && body_.size() < expected_) continue;
            countChecked_ = true;
            if (body_.size() == expected_) {
                onBody(std::move(body_));
                // A moved-from vector has no specified content, so it is replaced before the next
                // body.
                body_ = {};
                readingLength_ = true;
                lengthFill_ = 0;
            }
        }
    }
    return status::ok;
}

} // namespace vc::multipsk
