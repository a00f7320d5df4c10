#pragma once
// Finds SoapySDR devices. Discover opens the library (once per process, by any
// controller), loads the modules the Use flags let through, enumerates and sends
// "driver~label~serial" for every device through newRadio. Audio and SDRplay
// devices are never reported (their own radios serve them); Airspy, Airspy HF+
// and RTL devices only when their Use flag is set.
//
// Strand: a private one (the create export makes it); Discover and the sets run
// there one at a time. The library's log handler and level are process-wide;
// each controller registers them on its first Discover.
#include <memory>
#include <string>

#include "frame/objects/async_event.h"
#include "frame/objects/async_property.h"
#include "radios/controller.h"
#include "radios/soapy/soapy_sdr_api.h"

namespace vc {

class SoapyController : public Controller {
public:
    explicit SoapyController(std::shared_ptr<syncTask> strand)
        : SoapyController(std::move(strand), SoapySdrApi::instance())
    {
    }
    // Over a table of the caller's (which must outlive the controller).
    SoapyController(std::shared_ptr<syncTask> strand, SoapySdrApi& api) : Controller(std::move(strand)), api_(api) {}

    asyncProperty<bool> Enable{false};
    asyncEvent<std::string> newRadio;
    // Stored only: discovery enumerates with no arguments.
    asyncProperty<std::string> SoapyArgs{std::string()};
    asyncProperty<bool> UseAirspyHF{false};
    asyncProperty<bool> UseAirspy{false};
    asyncProperty<bool> UseRTL{false};

    // "SoapyController.Discover()". Nothing is thrown out of it; failures are logged.
    void Discover();

private:
    void discover();
    bool entriesPresent();
    void loadModules();
    void reportDevices();
    bool moduleWanted(const std::string& path) const;
    bool driverWanted(const std::string& driver) const;

    SoapySdrApi& api_;
    bool handlerRegistered_ = false;
    bool missingLogged_ = false;
};

} // namespace vc
