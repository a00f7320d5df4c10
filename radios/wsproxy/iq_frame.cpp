/*
 * Turns one binary message into an iqFrame, or into a status that says why it was refused. Size,
 * type and centre are checked in that order, and samples are decoded only once all three pass. The
 * session logs the wording from describe when it counts a refused message.
 */
#include "radios/wsproxy/iq_frame.h"

#include <bit>
#include <cmath>
#include <cstring>

namespace vc {

static_assert(std::endian::native == std::endian::little, "IQ frames are read in place as little-endian values");

iqFrame::status parseIqFrame(const std::uint8_t* data, std::size_t size, iqFrame& out)
{
    // Every later read relies on this exact size: 17 + 512 * 8 = 4113 bytes.
    if (size != iqFrame::bytes || data == nullptr) return iqFrame::status::wrongSize;
    if (data[0] != iqFrame::iqType) return iqFrame::status::wrongType;

    double centre = 0.0;
    // Offset 5 guarantees no alignment for a double, so the bytes are copied out rather than read
    // through a cast pointer.
    std::memcpy(&centre, data + iqFrame::centreOffset, sizeof centre);
    // The conversion to int32 is only defined below 2^31; NaN fails both tests.
    if (!(centre >= 0.0 && centre < 2147483648.0)) return iqFrame::status::badCentre;

    buff<complexf> iq(iqFrame::samples);
    std::int32_t nonFinite = 0;
    const std::uint8_t* in = data + iqFrame::samplesOffset;
    for (std::int32_t k = 0; k < iqFrame::samples; ++k, in += 2 * sizeof(float)) {
        float pair[2];
        std::memcpy(pair, in, sizeof pair);
        for (float& v : pair)
            if (!std::isfinite(v)) {
                v = 0.0f;
                ++nonFinite;
            }
        iq.data()[k] = complexf(pair[0], pair[1]);
    }
    // A centre of 2147483647.5 passes the test above and becomes 2147483647 here.
    out.centre = static_cast<std::int32_t>(centre);
    out.iq = std::move(iq);
    out.nonFinite = nonFinite;
    return iqFrame::status::ok;
}

const char* describe(iqFrame::status s) noexcept
{
    switch (s) {
    case iqFrame::status::ok: return "IQ frame";
    case iqFrame::status::wrongSize: return "binary message not of 4113 bytes";
    case iqFrame::status::wrongType: return "binary message of a type other than 3";
    case iqFrame::status::badCentre: return "IQ frame with a centre frequency outside 0 to 2^31-1 Hz";
    }
    return "binary message";
}

} // namespace vc
