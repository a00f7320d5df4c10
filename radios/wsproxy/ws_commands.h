#pragma once
// The JSON text messages of the IQ server protocol: the three commands the radio
// sends, byte for byte as the server expects them, and the one reply it reads.
#include <cstdint>
#include <string>
#include <string_view>

namespace vc {

std::string addReceiverCommand(std::int32_t remoteId);
std::string subscribeCommand(std::int32_t grantedId);
std::string tuneCommand(std::int32_t remoteId, std::int64_t frequency);

struct serverReply {
    enum class kind {
        granted, // "addReceiverResponse" with an integer "ID"
        ignored, // a well-formed message with another "cmd"
        invalid, // not a JSON object, or "cmd" / "ID" missing or of the wrong type
    };
    kind what = kind::invalid;
    std::int32_t id = 0;
    std::string error; // for invalid: why, in words fit for the "Error: " line
};

// Any text from the server; never throws.
serverReply parseServerText(std::string_view text);

} // namespace vc
