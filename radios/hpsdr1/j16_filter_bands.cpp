/*
 * Hands the strand to asyncObject; a band adds only its data.
 */
#include "radios/hpsdr1/j16_filter_bands.h"

#include <utility>

namespace vc {

J16FilterBands::J16FilterBands(std::shared_ptr<syncTask> strand) : asyncObject(std::move(strand)) {}
J16FilterBands::~J16FilterBands() = default;

} // namespace vc
