#include "radios/hpsdr2/p2_packets.h"

#include <algorithm>
#include <array>
#include <cstring>

#include "core/net/wire_bytes.h"

namespace vc::p2 {

namespace {

template <std::size_t N>
void zero(std::span<std::uint8_t, N> p) noexcept
{
    std::memset(p.data(), 0, N);
}

} // namespace

void writeGeneral(std::span<std::uint8_t, generalBytes> p) noexcept
{
    zero(p);
    // Ports the board listens on and sends from, each big-endian at its offset.
    constexpr std::array<std::array<std::uint8_t, 2>, 8> ports = {
        {{0x04, 0x01}, {0x04, 0x02}, {0x04, 0x03}, {0x04, 0x01}, {0x04, 0x04}, {0x04, 0x05}, {0x04, 0x0B}, {0x04, 0x02}}};
    for (std::size_t k = 0; k < ports.size(); ++k) {
        p[5 + 2 * k] = ports[k][0];
        p[6 + 2 * k] = ports[k][1];
    }
    p[21] = 0x04; // wideband from 1027
    p[22] = 0x03;
    p[23] = 0x01; // wideband on ADC0, 512 16-bit samples a packet, every 20 ms, 32 packets a block
    p[24] = 0x02;
    p[25] = 0x00;
    p[26] = 0x10;
    p[27] = 0x14;
    p[28] = 0x20;
    p[37] = 0x08; // frequencies as phase words
    p[58] = 0x01;
    p[59] = 0x03;
}

void writeDucSpecific(std::span<std::uint8_t, ducSpecificBytes> p) noexcept
{
    zero(p);
    constexpr std::array<std::uint8_t, 12> head = {0x01, 0xB8, 0x00, 0x02, 0x58, 0x19,
                                                   0x32, 0x01, 0x36, 0x14, 0x00, 0xC0};
    std::copy(head.begin(), head.end(), p.begin() + 4);
    p[50] = 0x04;
    p[51] = 0x17;
    p[57] = p[58] = p[59] = 0x1F;
}

void writeDdcSpecific(std::span<std::uint8_t, ddcSpecificBytes> p, int receivers, int entries,
                      std::uint16_t rateKhz) noexcept
{
    zero(p);
    const int n = std::clamp(receivers, 0, maxReceivers);
    p[4] = 0x02; // ADCs
    p[7] = static_cast<std::uint8_t>((1u << std::min(n, 8)) - 1);
    p[8] = static_cast<std::uint8_t>(n > 8 ? (1u << (n - 8)) - 1 : 0);
    const int e = std::clamp(entries, 0, maxDdcEntries);
    for (int i = 0; i < e; ++i) {
        std::uint8_t* entry = p.data() + 17 + 6 * i;
        entry[0] = 0x00; // ADC0
        putBe16(entry + 1, rateKhz);
        entry[5] = 0x18; // 24 bits a sample
    }
}

void writeHighPriority(std::span<std::uint8_t, highPriorityBytes> p, bool run, std::span<const std::uint32_t> ddcWords,
                       std::uint32_t duc0, std::uint8_t attenuator) noexcept
{
    zero(p);
    p[4] = run ? 0x01 : 0x00;
    const std::size_t n = std::min<std::size_t>(ddcWords.size(), maxDdcEntries);
    for (std::size_t i = 0; i < n; ++i) putBe32(p.data() + 9 + 4 * i, ddcWords[i]);
    putBe32(p.data() + 329, duc0);
    p[1432] = 0x21;
    p[1433] = 0x00;
    p[1434] = 0x10;
    p[1435] = 0x00;
    p[1443] = attenuator;
}

std::uint32_t phaseWord(std::int64_t frequency, std::int32_t clock) noexcept
{
    // frequency = q * clock + r gives frequency * 2^32 / clock = q * 2^32 + r * 2^32 / clock,
    // and q * 2^32 vanishes mod 2^32; r shares the sign of frequency, so rounding the
    // remainder's part half away from zero rounds the whole the same way. With
    // |r| < clock < 2^31 every step fits 64 bits, whatever the frequency.
    const std::int64_t c = std::max<std::int32_t>(clock, 2);
    const std::int64_t r = frequency % c;
    const std::uint64_t magnitude = static_cast<std::uint64_t>(r < 0 ? -r : r) << 32;
    const auto uc = static_cast<std::uint64_t>(c);
    const auto rounded = static_cast<std::int64_t>((2 * magnitude + uc) / (2 * uc));
    // The conversion to a 32-bit unsigned value is the word mod 2^32, negative ones too.
    return static_cast<std::uint32_t>(r < 0 ? -rounded : rounded);
}

} // namespace vc::p2
