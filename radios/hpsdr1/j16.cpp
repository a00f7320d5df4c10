/*
 * Hands the strand to asyncObject; the row adds only data.
 */
#include "radios/hpsdr1/j16.h"

#include <utility>

namespace vc {

J16::J16(std::shared_ptr<syncTask> strand) : asyncObject(std::move(strand)) {}
J16::~J16() = default;

} // namespace vc
