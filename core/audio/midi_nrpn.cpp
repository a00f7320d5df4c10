/*
 * Runs a small state machine per channel, so sequences on different channels may interleave; a
 * message that does not fit the current stage passes through as an ordinary event.
 */
#include "core/audio/midi_nrpn.h"

namespace vc {

std::optional<midiEvent> nrpnAssembler::feed(const unsigned char* bytes, std::size_t length) noexcept
{
    if (length == 2) return midiEvent{2, bytes[0], bytes[1], 0};
    if (length != 3) return std::nullopt;
    const int s = bytes[0];
    const int d1 = bytes[1];
    const int d2 = bytes[2];
    // Matches control change, status 0xB0 to 0xBF; the low four bits are the channel.
    if ((s & 0x70) == 0x30) {
        const int channel = s & 0x0F;
        const int k = d1 & 0x7F;
        const int v = d2 & 0x7F;
        sequence& q = channels_[static_cast<std::size_t>(channel)];
        if (k == 99) {
            q.parameter = v * 128;
            q.value = 0;
            q.stage = 1;
            return std::nullopt;
        }
        if (k == 98 && q.stage == 1) {
            q.parameter |= v;
            q.stage = 2;
            return std::nullopt;
        }
        if (k == 6 && q.stage == 2) {
            q.value = v * 128;
            q.stage = 3;
            return std::nullopt;
        }
        if (k == 38 && q.stage == 3) {
            q.value |= v;
            q.stage = 0;
            // Values 1, 2, 3, 4 for controllers 99, 98, 6, 38 give parameter 130 and value 388.
            return midiEvent{3, channel, q.parameter, q.value};
        }
    }
    return midiEvent{3, s, d1, d2};
}

} // namespace vc
