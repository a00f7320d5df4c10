/*
 * Lists the receivers present now and announces each as text through newRadio. The public Discover
 * wraps discover, which loads the API if needed, takes the device lock, reads the records, sends a
 * descriptor per record and unlocks. The loaded library is kept from run to run and closed by the
 * destructor.
 */
#include "radios/sdrplay/sdrplay_controller.h"

#include <algorithm>
#include <cstring>
#include <exception>

#include "frame/runtime/engine_log.h"

namespace vc {

const char* sdrplayModelSuffix(unsigned hwVer) noexcept
{
    switch (hwVer) {
    case SDRPLAY_RSP1_ID: return "-RSP1";
    case SDRPLAY_RSP1A_ID: return "-RSP1A";
    case SDRPLAY_RSP2_ID: return "-RSP2";
    case SDRPLAY_RSPduo_ID: return "-RSPduo";
    case SDRPLAY_RSPdx_ID: return "-RSPdx";
    case SDRPLAY_RSP1B_ID: return "-RSP1B";
    case SDRPLAY_RSPdxR2_ID: return "-RSPdxR2";
    default: return "";
    }
}

std::string sdrplaySerial(const sdrplay_api_DeviceT& device)
{
    // A serial that fills its field carries no terminator.
    const void* end = std::memchr(device.SerNo, '\0', sizeof device.SerNo);
    // A terminator found at index 4 gives a length of 4, and the bytes after it are left out.
    const std::size_t length = end != nullptr ? static_cast<std::size_t>(static_cast<const char*>(end) - device.SerNo)
                                              : sizeof device.SerNo;
    return std::string(device.SerNo, length);
}

SDRPlayController::SDRPlayController(std::shared_ptr<syncTask> strand) : Controller(std::move(strand))
{
    api_.clear();
}

SDRPlayController::~SDRPlayController() { api_.close(); }

void SDRPlayController::Discover()
{
    try {
        discover();
    } catch (const std::exception& e) {
        engineLog().error("sdrplay discover {}", e.what());
    } catch (...) {
        engineLog().error("sdrplay discover ??");
    }
}

void SDRPlayController::discover()
{
    if (!api_.loaded()) api_.load();
    // load() returns nothing and logs its own failures, so this second test is how a failed load
    // shows; the null entries of an empty holder must not be called.
    if (!api_.loaded()) return;
    engineLog().info("sdrplay discover started");
    api_.LockDeviceApi();
    sdrplay_api_DeviceT devices[maxDevices]{};
    unsigned count = 0;
    const sdrplay_api_ErrT listed = api_.GetDevices(devices, &count, maxDevices);
    if (listed != sdrplay_api_Success) {
        engineLog().error("sdrplay_api_GetDevices {}", api_.errorText(listed));
    } else {
        // The count is the API's; the records are only those that fit.
        count = std::min(count, maxDevices);
        for (unsigned i = 0; i < count; ++i) {
            const std::string descriptor = sdrplaySerial(devices[i]) + sdrplayModelSuffix(devices[i].hwVer);
            engineLog().info("sdrplay found hwVer {} {}", static_cast<unsigned>(devices[i].hwVer), descriptor);
            newRadio.send(descriptor);
        }
    }
    // Reached after a failed listing too, so the lock is not kept when GetDevices reports an
    // error.
    api_.UnlockDeviceApi();
    engineLog().info("sdrplay discover done");
}

} // namespace vc
