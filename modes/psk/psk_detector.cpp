/*
 * Hands the detector's strand to its asyncObject base, nothing more.
 */
#include "modes/psk/psk_detector.h"

namespace vc {

PskDetector::PskDetector(std::shared_ptr<syncTask> strand) : asyncObject(std::move(strand)) {}

} // namespace vc
