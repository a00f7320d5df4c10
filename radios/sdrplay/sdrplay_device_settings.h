#pragma once
// The radio's switches (antenna, bias tee, notches, clock output) in the terms
// of each RSP model: which parameter a value goes to and which update tells the
// device. Each function writes the parameters and returns the updates to send,
// none for a model that lacks the switch.
#include <string>
#include <vector>

#include "radios/sdrplay/api.h"

namespace vc {

struct sdrplayUpdate {
    int tuner; // 1 tuner A, 2 tuner B
    unsigned reason;
    unsigned extended;
    bool operator==(const sdrplayUpdate&) const = default;
};
using sdrplayUpdates = std::vector<sdrplayUpdate>;

// The parameters a switch writes and the tuner the device record names.
struct sdrplayTarget {
    sdrplay_api_DevParamsT& device;
    sdrplay_api_RxChannelParamsT& tunerA;
    int deviceTuner;
};

sdrplayUpdates sdrplayAntenna(const std::string& model, int value, const sdrplayTarget& t);
sdrplayUpdates sdrplayBiasT(const std::string& model, bool on, const sdrplayTarget& t);
sdrplayUpdates sdrplayRfNotch(const std::string& model, bool on, const sdrplayTarget& t);
sdrplayUpdates sdrplayDabNotch(const std::string& model, bool on, const sdrplayTarget& t);
sdrplayUpdates sdrplayClockOut(const std::string& model, bool on, const sdrplayTarget& t);

} // namespace vc
