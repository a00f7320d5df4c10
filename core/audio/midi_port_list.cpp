#include "core/audio/midi_port_list.h"

#include "platform/sound_library_log.h"
#include "frame/runtime/engine_log.h"


#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <thread>

namespace vc {

namespace {

constexpr const char* inputClient = "RtMidi Input Client";
constexpr const char* outputClient = "RtMidi Output Client";
constexpr unsigned queueLimit = 100;

// Two races below RtMidi's JACK back end, each kept out of reach by a wait of a
// few server cycles (the dummy server the tests use cycles every 5 ms):
// - The JACK client library walks a client's port list, unlocked, on the
//   client's notification thread whenever the server recomputes latencies, as
//   it does when the client activates. RtMidi activates its client when the
//   object is made and registers the port at open; a port registered while
//   that walk runs corrupts it, and so does one unregistered. Opening a while
//   after making lets the activation's walk finish; closing a while after the
//   graph last changed (a port going away is the usual reason to close ours)
//   lets the walks that change brought finish.
// - RtMidi's JACK output frees the ring its process callback reads before it
//   closes the client. Once the port is closed the callback leaves the ring
//   alone, but a cycle already running may still read it: destroying the
//   output a while after closing its port lets that cycle end.
constexpr auto jackSettle = std::chrono::milliseconds(20);

void settleJack(RtMidi::Api api)
{
    if (api == RtMidi::UNIX_JACK) std::this_thread::sleep_for(jackSettle);
}

void reportPortError(RtMidiError::Type, const std::string& text, void*)
{
    std::printf("error %s\r\n", text.c_str());
    std::fflush(stdout);
}

} // namespace

void midiPortList::recordError(RtMidiError::Type, const std::string& text, void* report)
{
    auto* r = static_cast<callReport*>(report);
    r->failed = true;
    r->text = text;
}

RtMidi::Api chooseMidiApi()
{
    // The probes below open ALSA's sequencer and a JACK client.
    platform::routeSoundLibraryMessages(&engineLog);
    if (const char* forced = std::getenv("VC_MIDI_API"); forced && *forced) {
        const RtMidi::Api api = RtMidi::getCompiledApiByName(forced);
        if (api != RtMidi::UNSPECIFIED) return api;
        engineLog().error("midi api {} unknown", forced);
    }
    std::vector<RtMidi::Api> apis;
    RtMidi::getCompiledApi(apis);
    for (RtMidi::Api api : apis) {
        if (api == RtMidi::RTMIDI_DUMMY) continue;
        try {
            RtMidiIn probe(api, inputClient, queueLimit);
            return api;
        } catch (const RtMidiError& e) {
            engineLog().info("midi api {} unavailable {}", RtMidi::getApiName(api), e.getMessage());
        }
    }
    return RtMidi::UNSPECIFIED;
}

class midiPortList::inputPort {
public:
    inputPort(RtMidi::Api api, std::string portName, unsigned number, const midiEventSink* sink)
        : name(std::move(portName)), number(number), sink_(sink), api_(api)
    {
        try {
            in_ = std::make_unique<RtMidiIn>(api, inputClient, queueLimit);
            in_->setCallback(&inputPort::received, this);
            in_->setErrorCallback(&reportPortError, this);
            settleJack(api);
            in_->openPort(number, "RtMidi Input");
        } catch (const RtMidiError& e) {
            engineLog().error("midi ctor {}", e.getMessage());
        }
    }

    ~inputPort()
    {
        if (!in_) return;
        try {
            in_->cancelCallback();
            if (in_->isPortOpen()) {
                settleJack(api_);
                in_->closePort();
            }
        } catch (const RtMidiError& e) {
            engineLog().error("midi dtor {}", e.getMessage());
        }
    }

    inputPort(const inputPort&) = delete;
    inputPort& operator=(const inputPort&) = delete;

    const std::string name;
    const unsigned number;
    bool seen = true;

private:
    static void received(double, std::vector<unsigned char>* message, void* user)
    {
        auto* self = static_cast<inputPort*>(user);
        if (!message || !self->sink_ || !*self->sink_) return;
        if (auto event = self->nrpn_.feed(message->data(), message->size())) (*self->sink_)(*event);
    }

    const midiEventSink* sink_;
    const RtMidi::Api api_;
    nrpnAssembler nrpn_; // touched by this port's input thread only
    std::unique_ptr<RtMidiIn> in_;
};

struct midiPortList::outputPort {
    outputPort(RtMidi::Api api, std::string portName, unsigned number)
        : out(std::make_unique<RtMidiOut>(api, outputClient)), api(api), name(std::move(portName)), number(number)
    {}
    ~outputPort()
    {
        try {
            if (out->isPortOpen()) {
                out->closePort();
                settleJack(api);
            }
        } catch (const RtMidiError& e) {
            engineLog().error("midi dtor {}", e.getMessage());
        }
    }
    std::unique_ptr<RtMidiOut> out;
    const RtMidi::Api api;
    const std::string name;
    const unsigned number;
    bool seen = true;
};

midiPortList::midiPortList(const midiEventSink* sink, RtMidi::Api api)
    : sink_(sink), api_(api), listIn_(std::make_unique<RtMidiIn>(api, inputClient, queueLimit))
{
    listIn_->setErrorCallback(&midiPortList::recordError, &report_);
    engineLog().info("midi api {}", RtMidi::getApiName(listIn_->getCurrentApi()));
}

midiPortList::~midiPortList()
{
    inputs_.clear();
    outputs_.clear();
}

std::string midiPortList::listPorts()
{
    report_ = {};
    const unsigned n = listIn_->getPortCount();
    inputListing listing{!report_.failed, {}};
    if (listing.reached != inputsReached_) {
        if (!listing.reached) engineLog().error("midi inputs {}", report_.text);
        inputsReached_ = listing.reached;
    }
    for (auto& p : inputs_) p->seen = false;
    for (unsigned i = 0; i < n; ++i) {
        report_ = {};
        std::string name = listIn_->getPortName(i);
        if (report_.failed) {
            engineLog().error("midi enumerate {}", report_.text);
            continue;
        }
        listing.names += name;
        listing.names += "\r\n";
        auto known = std::find_if(inputs_.begin(), inputs_.end(), [&](const auto& p) { return p->name == name; });
        if (known != inputs_.end())
            (*known)->seen = true;
        else
            inputs_.push_back(std::make_unique<inputPort>(api_, std::move(name), i, sink_));
    }
    std::erase_if(inputs_, [](const auto& p) { return !p->seen; });
    listOutputs(listing);
    return listing.names;
}

void midiPortList::listOutputs(const inputListing& inputs)
{
    if (outputsUnreachedAt_ && *outputsUnreachedAt_ == inputs) return;
    outputsUnreachedAt_.reset();
    if (!inputs.reached) {
        // Nothing to reach the outputs through either: no attempt, no leftover.
        dropOutputs();
        outputsUnreachedAt_ = inputs;
        return;
    }
    if (!listOut_) {
        listOut_ = std::make_unique<RtMidiOut>(api_, outputClient);
        listOut_->setErrorCallback(&midiPortList::recordError, &report_);
    }
    report_ = {};
    const unsigned n = listOut_->getPortCount();
    if (report_.failed) {
        engineLog().error("midi outputs {}", report_.text);
        dropOutputs();
        outputsUnreachedAt_ = inputs;
        return;
    }
    for (auto& p : outputs_) p->seen = false;
    for (unsigned i = 0; i < n; ++i) {
        report_ = {};
        std::string name = listOut_->getPortName(i);
        if (report_.failed) {
            engineLog().error("midi enumerate {}", report_.text);
            continue;
        }
        auto known = std::find_if(outputs_.begin(), outputs_.end(), [&](const auto& p) { return p->name == name; });
        if (known != outputs_.end())
            (*known)->seen = true;
        else
            outputs_.push_back(std::make_unique<outputPort>(api_, std::move(name), i));
    }
    std::erase_if(outputs_, [](const auto& p) { return !p->seen; });
}

// The listing client goes too: a client that failed to connect would try again,
// and leak again, at its next call.
void midiPortList::dropOutputs()
{
    outputs_.clear();
    listOut_.reset();
}

void midiPortList::closeInputs() { inputs_.clear(); }

std::vector<std::string> midiPortList::outputNames() const
{
    std::vector<std::string> names;
    for (const auto& p : outputs_) names.push_back(p->name);
    return names;
}

void midiPortList::send(int index, int length, int b0, int b1, int b2)
{
    if (index < 0 || static_cast<std::size_t>(index) >= outputs_.size()) return;
    if (length < 1 || length > 3) {
        // The message has three bytes; a longer send would read past them.
        engineLog().error("midi send length {}", length);
        return;
    }
    outputPort& port = *outputs_[static_cast<std::size_t>(index)];
    try {
        if (!port.out->isPortOpen()) {
            settleJack(port.api);
            port.out->openPort(port.number, "RtMidi Output");
        }
        const unsigned char message[3] = {static_cast<unsigned char>(b0 & 0xFF), static_cast<unsigned char>(b1 & 0xFF),
                                          static_cast<unsigned char>(b2 & 0xFF)};
        port.out->sendMessage(message, static_cast<std::size_t>(length));
        std::printf("%d %d %d %d sent\r\n", length, b0, b1, b2);
        std::fflush(stdout);
    } catch (const RtMidiError& e) {
        engineLog().error("midi send {}", e.getMessage());
    }
}

} // namespace vc
