// The 12-bit CRC of the FT8 and FT4 messages. The CRC is augmented: the bytes are
// divided as given, so the caller appends the zero augmentation itself, and a
// message whose last 12 bits hold its CRC divides to 0.
#include <cstdint>

#include <boost/crc.hpp>

#include "capi/c_interface.h"
#include "capi/export.h"

VC_API std::uint16_t crc12(const std::uint8_t* data, std::int32_t length)
{
    if (data == nullptr || length <= 0) return 0;
    return static_cast<std::uint16_t>(boost::augmented_crc<12, 0xC06>(data, static_cast<std::size_t>(length), 0u));
}

VC_API bool crc12_check(const std::uint8_t* data, std::int32_t length) { return crc12(data, length) == 0; }
