// What the external-driver radio makes of anything its driver writes: the first
// byte chooses a queue message (even) or a shared-memory header (odd), the rest
// is the message as received or the header's bytes.
// fuzz-sources: radios/extdriver/ext_driver_layout.cpp radios/extdriver/driver_launch.cpp platform/child_process.cpp
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "radios/extdriver/driver_launch.h"
#include "radios/extdriver/ext_driver_layout.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size == 0) return 0;
    const std::uint8_t* body = data + 1;
    const std::size_t bytes = size - 1;
    if ((data[0] & 1) == 0) {
        // An exact-size copy, so that a read past what arrived is caught.
        const std::vector<std::uint8_t> message(body, body + bytes);
        const auto n = vc::readDriverMessage(message.data(), message.size());
        if (bytes < 8 && n) std::abort();
        if (n && n->text.size() > 132) std::abort();
        if (n && n->type != 1 && !n->text.empty()) std::abort();
        // A reply, as stop collects it, goes back out as a setting piece.
        if (n) (void)vc::splitDeviceSettings(n->text);
        return 0;
    }
    // As the radio sees it: bytes in shared memory that the driver wrote.
    alignas(vc::ExtDriverBlock) unsigned char raw[sizeof(vc::ExtDriverBlock)] = {};
    std::memcpy(raw, body, bytes < sizeof raw ? bytes : sizeof raw);
    const vc::extDriverStream s = vc::readDriverHeader(*reinterpret_cast<const vc::ExtDriverBlock*>(raw));
    if (s.pairs < 0 || s.pairs > vc::extDriverMaxPairs) std::abort();
    if (s.sampleRate < 0) std::abort();
    // What the radio converts must lie inside one block.
    const std::size_t pairBytes = s.format == 7 ? 8 : 4;
    if (static_cast<std::size_t>(s.pairs) * pairBytes > vc::extDriverBlockBytes) std::abort();
    return 0;
}
