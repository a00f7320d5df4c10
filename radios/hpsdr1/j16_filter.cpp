/*
 * Hands the strand to asyncObject; both lists start out default-constructed.
 */
#include "radios/hpsdr1/j16_filter.h"

#include <utility>

namespace vc {

J16Filter::J16Filter(std::shared_ptr<syncTask> strand) : asyncObject(std::move(strand)) {}
J16Filter::~J16Filter() = default;

} // namespace vc
