/*
 * Decodes datagrams from a protocol-1 board without keeping any state. readHeader comes first,
 * because it alone knows the datagram's size; the other functions take a bare frame pointer and
 * rely on 512 readable bytes behind it. For IQ data, receiversInFrame supplies the count that
 * convertSamples needs to find a receiver's samples.
 */
#include "radios/hpsdr1/p1_datagram.h"

#include <algorithm>

namespace vc::p1 {

// A null or short datagram returns the default header, tooShort with sequence 0, before a byte is
// read.
datagramHeader readHeader(const std::uint8_t* bytes, std::size_t size) noexcept
{
    datagramHeader h;
    if (bytes == nullptr || size < datagramBytes) return h;
    // The sequence number is big-endian and is filled in for kind other as well.
    h.sequence = (std::uint32_t{bytes[4]} << 24) | (std::uint32_t{bytes[5]} << 16) | (std::uint32_t{bytes[6]} << 8) |
                 std::uint32_t{bytes[7]};
    if (bytes[2] != 0x01)
        h.kind = datagramKind::other;
    else if (bytes[3] == 6)
        h.kind = datagramKind::iq;
    else if (bytes[3] == 4)
        h.kind = datagramKind::wideband;
    else
        h.kind = datagramKind::other;
    return h;
}

// The marker can lower the count but never raise it. With four configured, marker 1 means two
// receivers, while 0x7F or a marker of 4 and more leaves four.
int receiversInFrame(const std::uint8_t* frame, int configured) noexcept
{
    const int n = std::clamp(configured, 1, maxReceivers);
    const std::uint8_t marker = frame[2];
    if (marker != 0x7F && marker < n) return marker + 1;
    return n;
}

// The fields are filled even when decoded is false, so callers must look at decoded first. A C0 of
// 0x0D yields address 1 with both ptt and key set.
frameStatus readStatus(const std::uint8_t* frame) noexcept
{
    frameStatus s;
    const std::uint8_t c0 = frame[3];
    s.decoded = (c0 & 0x80) == 0;
    s.ptt = (c0 & 0x01) != 0;
    s.key = (c0 & 0x04) != 0;
    s.address = (c0 >> 3) & 0x0F;
    s.c1 = frame[4];
    s.c2 = frame[5];
    s.c3 = frame[6];
    s.c4 = frame[7];
    return s;
}

int convertSamples(const std::uint8_t* frame, int n, int r, int first, int count, double scale, bool firstIsImaginary,
                   std::complex<float>* out) noexcept
{
    if (n < 1 || n > maxReceivers || r < 0 || r >= n || first < 0 || count <= 0) return 0;
    const int groups = groupsPerFrame(n);
    const int last = std::min(first + count, groups);
    // A group holds six bytes per receiver and two more bytes after them. For two receivers the
    // stride is 14 and a frame has 36 groups; receiver 1 at group 10 starts at byte 8 + 6 + 140 =
    // 154.
    const std::size_t stride = 6 * static_cast<std::size_t>(n) + 2;
    const std::uint8_t* p = frame + frameHeaderBytes + 6 * static_cast<std::size_t>(r) + stride * first;
    int done = 0;
    // Stops at the end of the frame: asking for 63 groups from group 10 with two receivers
    // converts 26. The rest of the output is left untouched.
    for (int g = first; g < last; ++g, p += stride, ++done) {
        // A scale of any size stays a float (NaN passes as it is).
        const auto a = static_cast<float>(std::clamp(sample24(p) * scale, -1e30, 1e30));
        const auto b = static_cast<float>(std::clamp(sample24(p + 3) * scale, -1e30, 1e30));
        out[done] = firstIsImaginary ? std::complex<float>(b, a) : std::complex<float>(a, b);
    }
    return done;
}

} // namespace vc::p1
