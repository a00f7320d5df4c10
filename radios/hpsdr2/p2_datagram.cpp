/*
 * Sorts a board's datagrams by sender and port, then turns their big-endian samples into numbers.
 * The length check in classify is what lets the two readers index the bytes without checking a
 * size themselves.
 */
#include "radios/hpsdr2/p2_datagram.h"

#include <algorithm>

#include "core/net/wire_bytes.h"

namespace vc::p2 {

datagram classify(const std::uint8_t* bytes, std::size_t size, std::uint32_t fromAddress, std::uint16_t fromPort,
                  std::uint32_t board) noexcept
{
    datagram d;
    if (fromAddress != board) {
        d.what = kind::foreign;
        return d;
    }
    // Sets the kind and tells whether the layout fits, so a sequence is read only from a datagram
    // long enough to hold it.
    const auto needs = [&](std::size_t bytesNeeded, kind k) {
        d.what = size < bytesNeeded ? kind::tooShort : k;
        return d.what != kind::tooShort;
    };
    if (fromPort >= firstDdcPort && fromPort <= lastDdcPort) {
        if (needs(ddcBytes, kind::ddc)) {
            // Port 1037 gives DDC 2.
            d.ddc = fromPort - firstDdcPort;
            d.sequence = be32(bytes);
        }
        return d;
    }
    switch (fromPort) {
    case statusPort:
        needs(statusBytes, kind::status);
        return d;
    case microphonePort:
        // No length is asked for because no byte of it is read here.
        d.what = kind::microphone;
        return d;
    case widebandPort:
        if (needs(widebandBytes, kind::wideband)) d.sequence = be32(bytes);
        return d;
    default:
        d.what = kind::ignored;
        return d;
    }
}

int convertDdc(const std::uint8_t* bytes, int first, int count, double scale, bool firstIsImaginary,
               std::complex<float>* out) noexcept
{
    const int from = std::clamp(first, 0, ddcSamples);
    // With first 230 and count 20, n is 8: reading starts at byte 1396 and ends exactly at 1444.
    const int n = std::clamp(count, 0, ddcSamples - from);
    const std::uint8_t* p = bytes + ddcFirstSample + 6 * static_cast<std::size_t>(from);
    for (int k = 0; k < n; ++k, p += 6) {
        const auto a = static_cast<float>(sample24(p) * scale);
        const auto b = static_cast<float>(sample24(p + 3) * scale);
        out[k] = firstIsImaginary ? std::complex<float>(b, a) : std::complex<float>(a, b);
    }
    return n;
}

std::int16_t widebandSample(const std::uint8_t* bytes, int k) noexcept
{
    // Sample 511 takes bytes 1026 and 1027, the last of the 1028.
    return be16Signed(bytes + 4 + 2 * static_cast<std::size_t>(std::clamp(k, 0, widebandSamples - 1)));
}

} // namespace vc::p2
