#pragma once
// A MIDI controller for tests against a JACK server: a client "vcpeer" with a
// virtual output port "knob" that the engine lists as "vcpeer:knob".
#include <RtMidi.h>

#include <chrono>
#include <thread>
#include <vector>

namespace vc::test {

class jackMidiPeer {
public:
    jackMidiPeer() { out_.openVirtualPort("knob"); }
    // RtMidi's JACK output frees the ring its process callback reads before it
    // closes its client; closing the port first and waiting out the server's
    // cycle in flight keeps that cycle off the freed ring.
    ~jackMidiPeer()
    {
        out_.closePort();
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    jackMidiPeer(const jackMidiPeer&) = delete;
    jackMidiPeer& operator=(const jackMidiPeer&) = delete;

    void send(std::vector<unsigned char> message) { out_.sendMessage(&message); }

private:
    RtMidiOut out_{RtMidi::UNIX_JACK, "vcpeer"};
};

} // namespace vc::test
