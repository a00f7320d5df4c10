#pragma once
// The MIDI ports the engine knows: every input port found is opened and feeds
// the event sink through its own NRPN assembler; output ports are listed and
// opened on the first message sent to them. Each port is an RtMidi object of
// its own. The list is built by the owner's strand; the sink is called on
// RtMidi's input threads, one per open input port. Over JACK, each port the
// list opens or closes holds the calling thread for 20 ms, which keeps two
// races below RtMidi out of reach (see the source).
//
// Outputs are listed through a client that connects only while the inputs'
// side reaches the MIDI system, and a listing whose connect failed is not tried
// again until the input listing changes (its names, or whether it was reached):
// RtMidi's JACK output client leaves a ring buffer behind at every connect that
// fails, and a front end may enable MIDI many times with no server running.
#include "core/audio/midi_nrpn.h"

#include <RtMidi.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace vc {

using midiEventSink = std::function<void(const midiEvent&)>;

// The RtMidi back end to use: the one named by the environment variable
// VC_MIDI_API ("alsa", "jack", ...) when set, else the first compiled one that
// can be opened here (Linux builds try ALSA, which throws without a sequencer
// device, then JACK).
RtMidi::Api chooseMidiApi();

class midiPortList {
public:
    // `sink` must outlive the list; it is called from RtMidi's threads.
    midiPortList(const midiEventSink* sink, RtMidi::Api api);
    // Input ports are closed (callbacks cancelled) before anything else goes.
    ~midiPortList();
    midiPortList(const midiPortList&) = delete;
    midiPortList& operator=(const midiPortList&) = delete;

    // Lists the input ports, opening those not yet open and closing those that
    // have gone, then lists the output ports; returns the input port names,
    // each followed by "\r\n".
    std::string listPorts();
    // Closes every input port; outputs stay listed.
    void closeInputs();
    // Sends length bytes of (b0, b1, b2), each cut to 8 bits, to output port
    // `index`, opening it first. Writes "length b0 b1 b2 sent" to standard
    // output. Indexes outside the list and lengths outside 1..3 do nothing.
    void send(int index, int length, int b0, int b1, int b2);

    RtMidi::Api api() const noexcept { return api_; }
    std::size_t inputCount() const noexcept { return inputs_.size(); }
    std::vector<std::string> outputNames() const;

private:
    class inputPort;
    struct outputPort;
    // What RtMidi reported during the last call on a listing client: with an
    // error callback installed it reports rather than throws, and a JACK client
    // that cannot reach its server says so only this way.
    struct callReport {
        bool failed = false;
        std::string text;
    };
    static void recordError(RtMidiError::Type, const std::string& text, void* report);
    struct inputListing {
        bool reached = false;
        std::string names;
        bool operator==(const inputListing&) const = default;
    };
    void listOutputs(const inputListing& inputs);
    void dropOutputs();

    const midiEventSink* sink_;
    RtMidi::Api api_;
    callReport report_;
    std::unique_ptr<RtMidiIn> listIn_;
    // Whether the last listing reached the inputs' side; losing it is logged once.
    bool inputsReached_ = true;
    std::unique_ptr<RtMidiOut> listOut_;
    // The input listing at which the outputs were last out of reach (their
    // connect failed, or the inputs' side was not reached either); empty once
    // they have been reached.
    std::optional<inputListing> outputsUnreachedAt_;
    std::vector<std::unique_ptr<outputPort>> outputs_;
    std::vector<std::unique_ptr<inputPort>> inputs_;
};

} // namespace vc
