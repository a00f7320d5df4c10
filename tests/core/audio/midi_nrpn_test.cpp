// MIDI messages to front-end events, with NRPN sequences assembled.
#include "core/audio/midi_nrpn.h"

#include <gtest/gtest.h>

#include <optional>
#include <vector>

namespace vc {
namespace {

using message = std::vector<unsigned char>;

// Expected events carry the message length, then the status byte and data for a message passed
// through, or the channel, parameter and value for an assembled NRPN.
struct nrpnCase {
    const char* what;
    std::vector<message> messages;
    // In order of completion; empty when no message may yield an event.
    std::vector<midiEvent> events;
};

class Nrpn : public ::testing::TestWithParam<nrpnCase> {};

TEST_P(Nrpn, Events)
{
    // A fresh assembler per case, since it keeps sequence state between messages and a half-done
    // sequence would leak into the next case.
    nrpnAssembler a;
    std::vector<midiEvent> got;
    // Messages absorbed into a sequence return nothing, so only completed or passed-through ones
    // are collected.
    for (const auto& m : GetParam().messages)
        if (auto e = a.feed(m.data(), m.size())) got.push_back(*e);
    // Compares whole lists, so a surplus, missing or reordered event fails too.
    EXPECT_EQ(got, GetParam().events) << GetParam().what;
}

// Parameter and value each join two 7-bit halves, high first: 0x63 with 1 and 0x62 with 5 give 1 ×
// 128 + 5 = 133, then 0x06 with 16 and 0x26 with 32 give 16 × 128 + 32 = 2080. The event comes out
// at the 0x26 message. A controller that doesn't fit the current stage passes through without
// resetting it, whereas 0x63 restarts the sequence.
INSTANTIATE_TEST_SUITE_P(
    Cases, Nrpn,
    ::testing::Values(
        nrpnCase{"sequence on channel 3",
                 {{0xB3, 0x63, 0x01}, {0xB3, 0x62, 0x05}, {0xB3, 0x06, 0x10}, {0xB3, 0x26, 0x20}},
                 {{3, 3, 133, 2080}}},
        nrpnCase{"lone data entry fine", {{0xB3, 0x26, 0x20}}, {{3, 179, 38, 32}}},
        nrpnCase{"note on", {{0x90, 0x3C, 0x64}}, {{3, 144, 60, 100}}},
        nrpnCase{"program change", {{0xC0, 0x05}}, {{2, 192, 5, 0}}},
        nrpnCase{"single bytes and sysex give nothing", {{0xF8}, {0xF0, 1, 2, 3, 0xF7}}, {}},
        nrpnCase{"98 out of turn passes through, sequence goes on",
                 {{0xB0, 0x62, 0x05}, {0xB0, 0x63, 0x02}, {0xB0, 0x06, 0x01}, {0xB0, 0x62, 0x07},
                  {0xB0, 0x06, 0x01}, {0xB0, 0x26, 0x7F}},
                 {{3, 0xB0, 0x62, 0x05}, {3, 0xB0, 0x06, 0x01}, {3, 0, 2 * 128 + 7, 128 + 127}}},
        nrpnCase{"99 restarts from any stage",
                 {{0xB1, 0x63, 0x01}, {0xB1, 0x62, 0x01}, {0xB1, 0x63, 0x7F}, {0xB1, 0x62, 0x7F},
                  {0xB1, 0x06, 0x7F}, {0xB1, 0x26, 0x7F}},
                 {{3, 1, 16383, 16383}}},
        nrpnCase{"channels are independent",
                 {{0xB0, 0x63, 0x00}, {0xB5, 0x63, 0x01}, {0xB0, 0x62, 0x02}, {0xB5, 0x62, 0x03},
                  {0xB0, 0x06, 0x04}, {0xB5, 0x06, 0x05}, {0xB5, 0x26, 0x06}, {0xB0, 0x26, 0x07}},
                 {{3, 5, 128 + 3, 5 * 128 + 6}, {3, 0, 2, 4 * 128 + 7}}},
        nrpnCase{"other messages leave the stage alone",
                 {{0xB2, 0x63, 0x00}, {0x92, 0x40, 0x40}, {0xB2, 0x62, 0x01}, {0xB2, 0x07, 0x10},
                  {0xB2, 0x06, 0x00}, {0xB2, 0x26, 0x01}},
                 {{3, 0x92, 0x40, 0x40}, {3, 0xB2, 0x07, 0x10}, {3, 2, 1, 1}}},
        nrpnCase{"data bytes are taken as 7 bits", {{0xB4, 0xE3, 0x81}, {0xB4, 0x62, 0x80}, {0xB4, 0x06, 0x81},
                                                   {0xB4, 0x26, 0xFF}},
                 {{3, 4, 128, 128 + 127}}}));

} // namespace
} // namespace vc
