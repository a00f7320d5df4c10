#pragma once
// Finds Airspy receivers: Discover lists the attached devices through libairspy
// and sends "Airspy~<serial>" for each (at most 16) through newRadio.
//
// Strand: a private one (the create export makes it); Discover and the sets run
// there one at a time.
#include <memory>
#include <string>

#include "frame/objects/async_event.h"
#include "frame/objects/async_property.h"
#include "radios/airspy/airspy_api.h"
#include "radios/controller.h"

namespace vc {

class AirspyController : public Controller {
public:
    explicit AirspyController(std::shared_ptr<syncTask> strand)
        : AirspyController(std::move(strand), AirspyApi::instance())
    {
    }
    // Over a table of the caller's, which must outlive the controller.
    AirspyController(std::shared_ptr<syncTask> strand, const AirspyApi& api) : Controller(std::move(strand)), api_(api)
    {
    }

    asyncProperty<bool> Enable{false};
    asyncEvent<std::string> newRadio;

    // "AirspyController.Discover()"; failures are logged.
    void Discover();

private:
    const AirspyApi& api_;
};

} // namespace vc
