#pragma once
// Big-endian fields of the datagrams HPSDR boards send. The caller bounds every
// read: these take a pointer to bytes already known to be there.
#include <cstdint>

namespace vc {

// Signed 24-bit big-endian value, placed in the top of a 32-bit word.
constexpr std::int32_t sample24(const std::uint8_t* p) noexcept
{
    return static_cast<std::int32_t>((std::uint32_t{p[0]} << 24) | (std::uint32_t{p[1]} << 16) | (std::uint32_t{p[2]} << 8));
}

constexpr std::uint32_t be32(const std::uint8_t* p) noexcept
{
    return (std::uint32_t{p[0]} << 24) | (std::uint32_t{p[1]} << 16) | (std::uint32_t{p[2]} << 8) | std::uint32_t{p[3]};
}

constexpr std::int16_t be16Signed(const std::uint8_t* p) noexcept
{
    return static_cast<std::int16_t>(static_cast<std::uint16_t>((p[0] << 8) | p[1]));
}

constexpr void putBe32(std::uint8_t* p, std::uint32_t w) noexcept
{
    p[0] = static_cast<std::uint8_t>(w >> 24);
    p[1] = static_cast<std::uint8_t>(w >> 16);
    p[2] = static_cast<std::uint8_t>(w >> 8);
    p[3] = static_cast<std::uint8_t>(w);
}

constexpr void putBe16(std::uint8_t* p, std::uint16_t w) noexcept
{
    p[0] = static_cast<std::uint8_t>(w >> 8);
    p[1] = static_cast<std::uint8_t>(w);
}

} // namespace vc
