/*
 * Hands the strand to asyncObject; the row adds only data.
 */
#include "radios/hpsdr1/j16_filter_rx.h"

#include <utility>

namespace vc {

J16FilterRx::J16FilterRx(std::shared_ptr<syncTask> strand) : asyncObject(std::move(strand)) {}
J16FilterRx::~J16FilterRx() = default;

} // namespace vc
