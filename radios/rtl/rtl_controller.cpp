/*
 * Lists the dongles through the library's function table and announces each by its serial.
 * Discover holds the catch blocks for the whole scan, so an exception midway ends it, while
 * dongles already sent stay announced.
 */
#include "radios/rtl/rtl_controller.h"

#include <array>
#include <exception>

#include "frame/runtime/engine_log.h"

namespace vc {

void RTLController::Discover()
{
    engineLog().info("rtl discover");
    try {
        if (!api_.load()) engineLog().info("no rtl dll");
        else reportDevices();
    } catch (const std::exception& e) {
        engineLog().error("rtl discover  {}", e.what());
    } catch (...) {
        engineLog().error("rtl discover ??");
    }
    engineLog().info("rtl discover done");
}

void RTLController::reportDevices()
{
    // A successful load does not settle this: both entries are tested before either is called.
    if (api_.get_device_count == nullptr || api_.get_device_usb_strings == nullptr) {
        engineLog().error("rtl discover: {} lacks the device listing", api_.fileName());
        return;
    }
    const std::uint32_t count = api_.get_device_count();
    for (std::uint32_t i = 0; i < count; ++i) {
        // The library writes at most 256 bytes into each; the last stays 0 so
        // that a string it did not terminate still ends here.
        std::array<char, 257> manufacturer{};
        std::array<char, 257> product{};
        std::array<char, 257> serial{};
        // A nonzero result skips this dongle only; the scan goes on with the next index.
        if (api_.get_device_usb_strings(i, manufacturer.data(), product.data(), serial.data()) != 0) continue;
        const std::string text(serial.data());
        newRadio.send("RTL~" + text);
        engineLog().info("rtl discovered {}", text);
    }
}

} // namespace vc
