/*
 * Turns what the driver program wrote into values the radio can use: queue messages become
 * notices, and the shared header becomes a stream description whose counts are bounded.
 */
#include "radios/extdriver/ext_driver_layout.h"

#include <algorithm>
#include <cstring>

namespace vc {

std::optional<extDriverNotice> readDriverMessage(const void* data, std::size_t received)
{
    if (data == nullptr || received < sizeof(ExtDriverCommandMessage)) return std::nullopt;
    const std::size_t size = std::min(received, sizeof(ExtDriverMessage));
    ExtDriverMessage m{};
    std::memcpy(&m, data, size);
    extDriverNotice n;
    n.type = m.type;
    n.code = m.code;
    // A message of 40 bytes or fewer leaves the text empty; one of 42 leaves room for two
    // characters.
    if (n.type == 1 && size > offsetof(ExtDriverMessage, text)) {
        const std::size_t room = size - offsetof(ExtDriverMessage, text);
        const char* text = m.text;
        n.text.assign(text, strnlen(text, room));
    }
    return n;
}

extDriverStream readDriverHeader(const volatile ExtDriverBlock& header) noexcept
{
    extDriverStream s;
    s.format = header.sampleFormat;
    // Read once into a local, so the value checked is the value returned.
    const std::int32_t pairs = header.pairsPerBlock;
    s.pairs = std::clamp(pairs, 0, extDriverMaxPairs);
    const std::int32_t rate = header.sampleRate;
    s.sampleRate = rate >= 1 ? rate : 0;
    return s;
}

} // namespace vc
