// The protocol-2 arithmetic that needs no radio: phase words at the ends of the
// 64-bit range and of the clock, and what the sender and length make of a datagram.
#include <cstdint>
#include <limits>
#include <vector>

#include <gtest/gtest.h>

#include "radios/hpsdr2/p2_datagram.h"
#include "radios/hpsdr2/p2_packets.h"

namespace vc::p2 {
namespace {

TEST(PhaseWords, RoundHalfAwayFromZeroModuloTwoToThe32)
{
    constexpr auto top = std::numeric_limits<std::int64_t>::max();
    constexpr auto bottom = std::numeric_limits<std::int64_t>::min();
    const struct {
        std::int64_t frequency;
        std::int32_t clock;
        std::uint32_t word;
    } cases[] = {
        {14074000, 122880000, 0x1D522222u},
        {130000000, 122880000, 0x0ED55555u}, // above the clock
        {-1, 122880000, 0xFFFFFFDDu},        // -34.95 rounds to -35
        {61440000, 122880000, 0x80000000u},  // the Nyquist frequency
        {1, 2, 0x80000000u},
        {top, 2, 0x80000000u}, // odd x 2^31
        {bottom, 2, 0u},
        {top, std::numeric_limits<std::int32_t>::max(), 0x00000002u}, // (2^63 - 1) x 2^32 / (2^31 - 1), exact
        {0, 122880000, 0u},
    };
    for (const auto& c : cases) EXPECT_EQ(phaseWord(c.frequency, c.clock), c.word) << c.frequency << " at " << c.clock;
}

TEST(Datagrams, TheSenderAndTheLengthDecideWhatADatagramIs)
{
    constexpr std::uint32_t board = 0x7F2B0102;
    const std::vector<std::uint8_t> bytes(1444, 0x01);
    const struct {
        std::uint32_t from;
        std::uint16_t port;
        std::size_t size;
        kind what;
        int ddc;
    } cases[] = {
        {board + 1, 1035, 1444, kind::foreign, 0},
        {board, 1035, 1444, kind::ddc, 0},
        {board, 1050, 1444, kind::ddc, 15},
        {board, 1035, 1443, kind::tooShort, 0},
        {board, 1034, 1444, kind::ignored, 0},
        {board, 1051, 1444, kind::ignored, 0},
        {board, 1027, 1028, kind::wideband, 0},
        {board, 1027, 1027, kind::tooShort, 0},
        {board, 1025, 6, kind::status, 0},
        {board, 1025, 5, kind::tooShort, 0},
        {board, 1026, 0, kind::microphone, 0},
        {board, 1024, 60, kind::ignored, 0},
    };
    for (const auto& c : cases) {
        const datagram d = classify(bytes.data(), c.size, c.from, c.port, board);
        EXPECT_EQ(d.what, c.what) << c.port << " " << c.size;
        if (d.what == kind::ddc) {
            EXPECT_EQ(d.ddc, c.ddc);
            EXPECT_EQ(d.sequence, 0x01010101u);
        }
    }
}

} // namespace
} // namespace vc::p2
