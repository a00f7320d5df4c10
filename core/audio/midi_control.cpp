/*
 * Makes the port list on demand and forwards to it; exceptions while enabling end here as a log
 * line and an empty result.
 */
#include "core/audio/midi_control.h"

#include "frame/runtime/engine_log.h"

#include <exception>

namespace vc {

midiControl::midiControl(midiEventSink sink) : sink_(std::move(sink)) {}

midiControl::~midiControl() { ports_.reset(); }

std::optional<std::string> midiControl::setEnabled(bool on)
{
    if (!on) {
        if (ports_) ports_->closeInputs();
        return std::nullopt;
    }
    try {
        // If making the list throws, ports_ stays null and the next enable tries again.
        if (!ports_) ports_ = std::make_unique<midiPortList>(&sink_, chooseMidiApi());
        return ports_->listPorts();
    } catch (const std::exception& e) {
        engineLog().error("midi enable {}", e.what());
    } catch (...) {
        engineLog().error("midi enable ");
    }
    return std::nullopt;
}

void midiControl::sendMidi(int index, int length, int b0, int b1, int b2)
{
    if (ports_) ports_->send(index, length, b0, b1, b2);
}

} // namespace vc
