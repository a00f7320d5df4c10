// What the protocol-2 radio reads of any datagram anyone sends to its socket,
// walked as its packet handler walks it: the sender's address and port decide
// the kind, and for a kind long enough the status bit, the 238 DDC samples in
// the runs the receive blocks ask for, or the 512 wideband samples. The first
// byte chooses the sender (odd: the board, even: a stranger), the next two its
// port, the fourth the run length; the rest is the datagram, 0 to 2000 bytes.
// fuzz-sources: radios/hpsdr2/p2_datagram.cpp
#include <cmath>
#include <complex>
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "radios/hpsdr2/p2_datagram.h"

namespace p2 = vc::p2;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size < 4 || size > 2004) return 0;
    constexpr std::uint32_t board = 0x7F2B0102;
    const std::uint32_t from = (data[0] & 1) != 0 ? board : board + data[0] + 1u;
    // Around the board's ports mostly, any port sometimes.
    const auto port = static_cast<std::uint16_t>((data[1] & 0x80) != 0 ? 1020 + data[2] % 40 : (data[1] << 8) | data[2]);
    const int run = 1 + data[3] % 250;
    const std::uint8_t* bytes = data + 4;
    const std::size_t n = size - 4;
    const p2::datagram d = p2::classify(bytes, n, from, port, board);
    if (from != board && d.what != p2::kind::foreign) std::abort();
    switch (d.what) {
    case p2::kind::status:
        if (n < p2::statusBytes) std::abort();
        return p2::adcOverload(bytes) ? 1 : 0;
    case p2::kind::wideband: {
        if (n < p2::widebandBytes) std::abort();
        long sum = 0;
        for (int k = 0; k < p2::widebandSamples; ++k) sum += p2::widebandSample(bytes, k);
        return sum == 1 ? 1 : 0;
    }
    case p2::kind::ddc: {
        if (n < p2::ddcBytes || d.ddc < 0 || d.ddc > 15) std::abort();
        std::complex<float> out[250];
        int converted = 0;
        for (int p = 0; p < p2::ddcSamples + run; p += run) {
            const int done = p2::convertDdc(bytes, p, run, 1.0 / 2147483647.0, (d.ddc & 1) != 0, out);
            if (done < 0 || done > run) std::abort();
            for (int k = 0; k < done; ++k)
                if (std::abs(out[k].real()) > 1.0001f || std::abs(out[k].imag()) > 1.0001f) std::abort();
            converted += done;
        }
        if (converted != p2::ddcSamples) std::abort();
        return 0;
    }
    default:
        return 0;
    }
}
