#pragma once
// Finds SDRplay RSP receivers. Discover loads the controller's own SDRplay API
// (once it succeeded; a failed load is retried by the next Discover, with a new
// load number) and sends "<serial><model suffix>" per device through newRadio,
// at most six per run.
//
// Strand: the global one (the create export passes it); Discover holds the
// API's device lock while it lists, which orders it against the radios' starts.
#include <memory>
#include <string>

#include "frame/objects/async_event.h"
#include "frame/objects/async_property.h"
#include "radios/controller.h"
#include "radios/sdrplay/sdrplay_api.h"

namespace vc {

class SDRPlayController : public Controller {
public:
    static constexpr unsigned maxDevices = 6;

    explicit SDRPlayController(std::shared_ptr<syncTask> strand);
    ~SDRPlayController() override;

    asyncProperty<bool> Enable{false};
    asyncEvent<std::string> newRadio;

    // "SDRPlayController.Discover()". Nothing is thrown out of it.
    void Discover();

    // For tests: the controller's holder.
    const SdrplayApi& api() const noexcept { return api_; }

private:
    void discover();

    SdrplayApi api_;
};

// "-RSP1A" for hardware version 255 and so on; "" for a version not listed.
const char* sdrplayModelSuffix(unsigned hwVer) noexcept;
// The serial text of a listed record, read within its 64 bytes.
std::string sdrplaySerial(const sdrplay_api_DeviceT& device);

} // namespace vc
