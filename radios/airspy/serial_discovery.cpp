/*
 * Asks a library for its attached serials and sends one descriptor string per device through the
 * caller's event, in the order listed. It keeps no state, so a device still present is sent again
 * on the next call.
 */
#include "radios/airspy/serial_discovery.h"

#include <algorithm>
#include <array>

#include "frame/runtime/engine_log.h"

namespace vc {

void discoverSerials(const serialDiscovery& d, asyncEvent<std::string>& newRadio)
{
    engineLog().info("{} discover", d.logName);
    std::array<uint64_t, serialDiscovery::maxDevices> serials{};
    // A missing entry becomes -1 and so takes the same error path as a failed listing.
    const int found = d.listDevices != nullptr ? d.listDevices(serials.data(), serialDiscovery::maxDevices) : -1;
    if (found < 0) {
        engineLog().error("{}_list_devices fail {}", d.logName, found);
    } else {
        const int n = std::min(found, serialDiscovery::maxDevices);
        for (int i = 0; i < n; ++i) {
            const uint64_t serial = serials[static_cast<std::size_t>(i)];
            engineLog().info("{} found {}", d.logName, serial);
            newRadio.send(std::string(d.family) + "~" + std::to_string(serial));
        }
    }
    engineLog().info("{} discover done", d.logName);
}

} // namespace vc
