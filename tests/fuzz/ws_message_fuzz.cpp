// What the websocket radio makes of any message a server sends: the first byte
// chooses a text (even) or a binary message (odd), the rest is the message.
// fuzz-sources: radios/wsproxy/ws_commands.cpp radios/wsproxy/iq_frame.cpp dsp/buffer/buff.cpp dsp/buffer/pooled_allocator.cpp platform/memory.cpp platform/sanitizer_suppressions.cpp
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "radios/wsproxy/iq_frame.h"
#include "radios/wsproxy/ws_commands.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size == 0) return 0;
    const std::uint8_t* message = data + 1;
    const std::size_t bytes = size - 1;
    if ((data[0] & 1) == 0) {
        const vc::serverReply reply =
            vc::parseServerText(std::string_view(reinterpret_cast<const char*>(message), bytes));
        if (reply.what == vc::serverReply::kind::invalid && reply.error.empty()) std::abort();
        return 0;
    }
    vc::iqFrame frame;
    if (vc::parseIqFrame(message, bytes, frame) != vc::iqFrame::status::ok) return 0;
    // What is handed on must be what the radio promises its receivers.
    if (frame.centre < 0 || frame.iq.size() != static_cast<std::uint32_t>(vc::iqFrame::samples)) std::abort();
    for (std::uint32_t k = 0; k < frame.iq.size(); ++k)
        if (!std::isfinite(frame.iq.data()[k].real()) || !std::isfinite(frame.iq.data()[k].imag())) std::abort();
    return 0;
}
