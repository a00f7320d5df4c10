// The 12-bit CRC of JS8 messages, the same function the JS8 decoder checks with.
// The CRC is augmented: the bytes are divided as given, so the caller appends the
// zero augmentation itself, and a message whose last 12 bits hold its CRC divides to 0.
#include <cstdint>

#include "capi/c_interface.h"
#include "capi/export.h"
#include "modes/ft8/message_crc.h"

VC_API std::uint16_t crc12(const std::uint8_t* data, std::int32_t length) { return vc::ft8::crc12(data, length); }

VC_API bool crc12_check(const std::uint8_t* data, std::int32_t length) { return crc12(data, length) == 0; }
