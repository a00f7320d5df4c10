// MIDI through RtMidi's JACK back end while the server cannot be reached, then
// once it can: the gate in front of the JACK client library plays the missing
// server and counts the clients RtMidi tries to open.
#include "core/audio/midi_control.h"
#include "jack_client_gate.h"
#include "support/jack_midi_peer.h"
#include "support/log_capture.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>

namespace vc {
namespace {

constexpr const char* outputClient = "RtMidi Output Client";
const std::optional<std::string> noPorts{""};

class MidiReconnect : public ::testing::Test {
protected:
    void SetUp() override { ::setenv("VC_MIDI_API", "jack", 1); }
    void TearDown() override
    {
        test::jackGate::shut(false);
        ::unsetenv("VC_MIDI_API");
    }
    static void ignore(const midiEvent&) {}
};

// Each failed connect of RtMidi's output client leaves a ring buffer behind, so
// enabling MIDI over and over with no server must not try the outputs again.
TEST_F(MidiReconnect, AFailedListingIsNotTriedAgainWhileNothingChanges)
{
    test::jackGate::shut(true);
    const int ringsBefore = test::jackGate::liveRingBuffers();
    const int outputsBefore = test::jackGate::attempts(outputClient);
    test::LogCapture log;
    {
        midiControl midi(ignore);
        ASSERT_EQ(midi.setEnabled(true), noPorts);
        const int afterFirst = test::jackGate::attempts(outputClient);
        EXPECT_LE(afterFirst - outputsBefore, 1);
        for (int i = 0; i < 50; ++i) {
            EXPECT_FALSE(midi.setEnabled(false));
            EXPECT_EQ(midi.setEnabled(true), noPorts);
        }
        EXPECT_EQ(test::jackGate::attempts(outputClient), afterFirst);
        EXPECT_LE(test::jackGate::liveRingBuffers() - ringsBefore, 1);
        EXPECT_TRUE(midi.ports()->outputNames().empty());
    }
    EXPECT_EQ(test::jackGate::liveRingBuffers(), ringsBefore);
    // Said once, not at every enable.
    EXPECT_EQ(log.count("midi inputs MidiInJack::initialize: JACK server not running?"), 1);
}

// The server appears: the next enable reaches it, lists the inputs and then the
// outputs (the engine's own input port among them), and a reached listing is
// not connected again.
TEST_F(MidiReconnect, OutputsAreListedOnceTheServerIsReached)
{
    test::jackGate::shut(true);
    midiControl midi(ignore);
    ASSERT_EQ(midi.setEnabled(true), noPorts);
    const int unreached = test::jackGate::attempts(outputClient);

    test::jackGate::shut(false);
    test::jackMidiPeer peer;
    const auto names = midi.setEnabled(true);
    ASSERT_TRUE(names);
    EXPECT_NE(names->find("vcpeer:knob\r\n"), std::string::npos) << *names;
    // The listing client, and one client per output port listed.
    const int reached = test::jackGate::attempts(outputClient);
    EXPECT_GT(reached, unreached);
    bool ownInput = false;
    for (const auto& name : midi.ports()->outputNames())
        if (name.find("RtMidi Input") != std::string::npos) ownInput = true;
    EXPECT_TRUE(ownInput);

    ASSERT_TRUE(midi.setEnabled(true));
    EXPECT_EQ(test::jackGate::attempts(outputClient), reached);
}

} // namespace
} // namespace vc
