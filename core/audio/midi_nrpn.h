#pragma once
// Turns received MIDI messages into the events the front end sees, assembling
// non-registered-parameter sequences (controllers 99, 98, 6, 38 on one
// channel) into one event with a 14-bit parameter number and a 14-bit value.
// One assembler per input port; it keeps the sequence state of all 16 channels.
#include <array>
#include <cstddef>
#include <optional>

namespace vc {

// kind 3: a = channel (completed sequence) or status byte, b and c the data
// (parameter and value for a sequence); kind 2: a = status, b = data, c = 0.
struct midiEvent {
    int kind = 0;
    int a = 0;
    int b = 0;
    int c = 0;
    bool operator==(const midiEvent&) const = default;
};

class nrpnAssembler {
public:
    // The event for one message, or none (the first three messages of a
    // sequence, and messages of other lengths than two and three bytes).
    std::optional<midiEvent> feed(const unsigned char* bytes, std::size_t length) noexcept;

private:
    struct sequence {
        int parameter = 0;
        int value = 0;
        int stage = 0; // 0 idle, 1 after 99, 2 after 98, 3 after 6
    };
    std::array<sequence, 16> channels_{};
};

} // namespace vc
