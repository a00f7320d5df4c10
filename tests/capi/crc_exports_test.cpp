// crc12 against an independent long division, and the property the decoders use:
// a message whose 12 augmentation bits hold its CRC divides to 0.
#include <cstdint>
#include <random>
#include <vector>

#include <gtest/gtest.h>

#include "capi/c_interface.h"

namespace {

// Bit by bit, most significant first: shift each message bit into a 12-bit
// register and subtract (xor) the polynomial whenever a 1 leaves the top.
std::uint16_t longDivision(const std::vector<std::uint8_t>& bytes)
{
    constexpr std::uint32_t polynomial = 0xC06; // x^12 is implied
    std::uint32_t remainder = 0;
    for (std::uint8_t byte : bytes) {
        for (int bit = 7; bit >= 0; --bit) {
            const bool out = (remainder & 0x800u) != 0;
            remainder = ((remainder << 1) | ((byte >> bit) & 1u)) & 0xfffu;
            if (out) remainder ^= polynomial;
        }
    }
    return static_cast<std::uint16_t>(remainder);
}

TEST(Crc12, AgreesWithLongDivision)
{
    std::mt19937 random(12);
    for (int length = 1; length <= 48; ++length) {
        for (int trial = 0; trial < 20; ++trial) {
            std::vector<std::uint8_t> bytes(length);
            for (auto& b : bytes) b = static_cast<std::uint8_t>(random());
            ASSERT_EQ(crc12(bytes.data(), length), longDivision(bytes)) << "length " << length;
        }
    }
    const std::vector<std::uint8_t> ones(11, 0xff);
    EXPECT_EQ(crc12(ones.data(), 11), longDivision(ones));
}

TEST(Crc12, AMessageCarryingItsCrcInTheAugmentationChecks)
{
    std::mt19937 random(82);
    for (int length = 2; length <= 16; ++length) {
        std::vector<std::uint8_t> bytes(length);
        for (auto& b : bytes) b = static_cast<std::uint8_t>(random());
        // The last 12 bits are the augmentation: zero while the CRC is computed.
        bytes[length - 1] = 0;
        bytes[length - 2] &= 0xf0;
        const std::uint16_t crc = crc12(bytes.data(), length);
        EXPECT_LT(crc, 0x1000);
        EXPECT_EQ(crc12_check(bytes.data(), length), crc == 0);
        bytes[length - 2] |= static_cast<std::uint8_t>(crc >> 8);
        bytes[length - 1] = static_cast<std::uint8_t>(crc);
        EXPECT_TRUE(crc12_check(bytes.data(), length));
        bytes[0] ^= 0x10;
        EXPECT_FALSE(crc12_check(bytes.data(), length)) << "a flipped bit is caught";
    }
}

TEST(Crc12, NoBytesGiveZeroAndCheck)
{
    const std::uint8_t byte = 0x5a;
    EXPECT_EQ(crc12(&byte, 0), 0);
    EXPECT_TRUE(crc12_check(&byte, 0));
    EXPECT_EQ(crc12(nullptr, 5), 0);
    EXPECT_TRUE(crc12_check(nullptr, 5));
    EXPECT_EQ(crc12(&byte, -1), 0);
    EXPECT_TRUE(crc12_check(&byte, -3));
}

} // namespace
