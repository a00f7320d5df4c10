// What the MultiPSK bridge's reader makes of any byte stream a peer sends, cut
// into segments where the input's first byte says: every body it hands over is
// whole and within the largest body, and once it refuses the stream it says why.
// fuzz-sources: modes/multipsk/multipsk_protocol.cpp
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "modes/multipsk/multipsk_protocol.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size == 0) return 0;
    const std::size_t segment = std::size_t{data[0]} + 1;
    const char* stream = reinterpret_cast<const char*>(data + 1);
    const std::size_t bytes = size - 1;
    vc::multipsk::reader r;
    for (std::size_t at = 0; at < bytes; at += segment) {
        const std::size_t n = bytes - at < segment ? bytes - at : segment;
        const auto st = r.feed(std::span<const char>(stream + at, n), [](std::vector<char> body) {
            if (body.size() > vc::multipsk::maxBody) std::abort();
        });
        if (st == vc::multipsk::reader::status::dropped) {
            if (r.why().empty()) std::abort();
            break;
        }
    }
    return 0;
}
