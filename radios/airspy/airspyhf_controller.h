#pragma once
// Finds Airspy HF+ receivers: Discover lists the attached devices through
// libairspyhf and sends "AirspyHF~<serial>" for each (at most 16) through newRadio.
//
// Strand: a private one (the create export makes it); Discover and the sets run
// there one at a time.
#include <memory>
#include <string>

#include "frame/objects/async_event.h"
#include "frame/objects/async_property.h"
#include "radios/airspy/airspyhf_api.h"
#include "radios/controller.h"

namespace vc {

class AirspyHFController : public Controller {
public:
    explicit AirspyHFController(std::shared_ptr<syncTask> strand)
        : AirspyHFController(std::move(strand), AirspyHfApi::instance())
    {
    }
    // Over a table of the caller's, which must outlive the controller.
    AirspyHFController(std::shared_ptr<syncTask> strand, const AirspyHfApi& api)
        : Controller(std::move(strand)), api_(api)
    {
    }

    asyncProperty<bool> Enable{false};
    asyncEvent<std::string> newRadio;

    // "AirspyHFController.Discover()"; failures are logged.
    void Discover();

private:
    const AirspyHfApi& api_;
};

} // namespace vc
