#pragma once
// Finds RTL-SDR dongles. Discover opens librtlsdr (once per process, by the
// controller or a radio) and sends "RTL~serial" through newRadio for every
// dongle whose USB strings it can read, in the library's device order; a dongle
// another program holds is not reported.
//
// Strand: a private one (the create export makes it); Discover and the sets run
// there one at a time.
#include <memory>
#include <string>

#include "frame/objects/async_event.h"
#include "frame/objects/async_property.h"
#include "radios/controller.h"
#include "radios/rtl/rtlsdr_api.h"

namespace vc {

class RTLController : public Controller {
public:
    explicit RTLController(std::shared_ptr<syncTask> strand) : RTLController(std::move(strand), RtlSdrApi::instance()) {}
    // Over a table of the caller's (which must outlive the controller).
    RTLController(std::shared_ptr<syncTask> strand, RtlSdrApi& api) : Controller(std::move(strand)), api_(api) {}

    asyncProperty<bool> Enable{false};
    asyncEvent<std::string> newRadio;

    // "RTLController.Discover()". Nothing is thrown out of it; failures are logged.
    void Discover();

private:
    void reportDevices();

    RtlSdrApi& api_;
};

} // namespace vc
