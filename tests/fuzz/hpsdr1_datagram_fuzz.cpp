// What the protocol-1 radio reads of any datagram a board (or anyone on its
// port) sends, walked as its packet handler walks it: the header, and for an IQ
// datagram both frames' status words and every receiver's samples in the runs
// the receive blocks ask for; for a wideband one the 512 samples. The first byte
// chooses the configured receiver count, the second the run length; the rest is
// the datagram, 0 to 2000 bytes.
// fuzz-sources: radios/hpsdr1/p1_datagram.cpp
#include <cmath>
#include <complex>
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "radios/hpsdr1/p1_datagram.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size < 2 || size > 2002) return 0;
    const int configured = data[0] % 40; // beyond the 32 a board can have, and 0
    const int run = 1 + data[1] % 70;
    const std::uint8_t* datagram = data + 2;
    const std::size_t bytes = size - 2;
    const vc::p1::datagramHeader h = vc::p1::readHeader(datagram, bytes);
    if (h.kind != vc::p1::datagramKind::tooShort && bytes < vc::p1::datagramBytes) std::abort();
    if (h.kind == vc::p1::datagramKind::wideband) {
        long sum = 0;
        for (std::size_t k = 0; k < vc::p1::widebandSamples; ++k)
            sum += vc::p1::widebandSample(datagram + vc::p1::frameOffset1, k);
        return sum == 1 ? 1 : 0;
    }
    if (h.kind != vc::p1::datagramKind::iq) return 0;
    for (const std::size_t offset : {vc::p1::frameOffset1, vc::p1::frameOffset2}) {
        const std::uint8_t* frame = datagram + offset;
        const int n = vc::p1::receiversInFrame(frame, configured);
        if (n < 1 || n > vc::p1::maxReceivers) std::abort();
        const vc::p1::frameStatus s = vc::p1::readStatus(frame);
        if (s.address < 0 || s.address > 15) std::abort();
        const int groups = vc::p1::groupsPerFrame(n);
        std::complex<float> out[70];
        for (int r = 0; r < n + 1; ++r) {
            int converted = 0;
            for (int p = 0; p < groups + run; p += run) {
                const int done = vc::p1::convertSamples(frame, n, r, p, run, 1.0 / 2147483647.0, (r & 1) != 0, out);
                if (done < 0 || done > run) std::abort();
                for (int k = 0; k < done; ++k)
                    if (!std::isfinite(out[k].real()) || std::abs(out[k].imag()) > 1.0f) std::abort();
                converted += done;
            }
            if (converted != (r < n ? groups : 0)) std::abort();
        }
    }
    return 0;
}
