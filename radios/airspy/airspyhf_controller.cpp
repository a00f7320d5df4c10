/*
 * Hands libairspyhf's listing call and names to the shared serial discovery.
 */
#include "radios/airspy/airspyhf_controller.h"

#include "radios/airspy/serial_discovery.h"

namespace vc {

void AirspyHFController::Discover() { discoverSerials({"airspyhf", "AirspyHF", api_.list_devices}, newRadio); }

} // namespace vc
