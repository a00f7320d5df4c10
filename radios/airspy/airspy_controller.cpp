/*
 * Hands libairspy's list call and the newRadio event to the shared serial discovery.
 */
#include "radios/airspy/airspy_controller.h"

#include "radios/airspy/serial_discovery.h"

namespace vc {

void AirspyController::Discover() { discoverSerials({"airspy", "Airspy", api_.list_devices}, newRadio); }

} // namespace vc
