#pragma once
// Discovery shared by the Airspy and Airspy HF+ controllers: both libraries
// list their devices as 64-bit serials. Each serial is logged and sent as
// "<family>~<serial in decimal>"; a library may count more devices than the
// room it was given, so at most `maxDevices` are read.
#include <cstdint>
#include <string>

#include "frame/objects/async_event.h"

namespace vc {

struct serialDiscovery {
    static constexpr int maxDevices = 16;
    // Log prefix ("airspy") and descriptor family ("Airspy").
    const char* logName;
    const char* family;
    int (*listDevices)(uint64_t* serials, int count);
};

// Runs on the controller's strand; a missing entry or a failed listing is logged
// and sends nothing.
void discoverSerials(const serialDiscovery& d, asyncEvent<std::string>& newRadio);

} // namespace vc
