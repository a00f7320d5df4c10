/*
 * Constructs a calibration point on the strand it is given, through asyncObject.
 */
#include "frame/runtime/calib_line.h"

namespace vc {

calibLine::calibLine(std::shared_ptr<syncTask> strand) : asyncObject(std::move(strand)) {}

calibLine::~calibLine() = default;

} // namespace vc
