#pragma once
// The MIDI side of the Wireless object: what its MidiEnabled hook and its
// SendMidi request do. The port list is made on the first enable and kept until
// this object goes; disabling closes the inputs only. Used on the owner's
// strand; the sink is called on RtMidi's input threads.
#include "core/audio/midi_port_list.h"

#include <memory>
#include <optional>
#include <string>

namespace vc {

class midiControl {
public:
    explicit midiControl(midiEventSink sink);
    // Closes the inputs (so no callback runs any more) before the sink goes.
    ~midiControl();
    midiControl(const midiControl&) = delete;
    midiControl& operator=(const midiControl&) = delete;

    // on: lists and opens the ports and returns the input port names, each
    // followed by "\r\n"; a failure is logged ("midi enable {}") and gives none.
    // off: closes the inputs and gives none.
    std::optional<std::string> setEnabled(bool on);

    // Does nothing before the first enable.
    void sendMidi(int index, int length, int b0, int b1, int b2);

    // Null before the first enable.
    const midiPortList* ports() const noexcept { return ports_.get(); }

private:
    midiEventSink sink_;
    std::unique_ptr<midiPortList> ports_;
};

} // namespace vc
