#pragma once
// Text commands on their way from the radio's strand to the connection thread:
// at most 128 waiting, in order. The strand pushes; whichever connection is
// current drains it on its own thread (one connection at a time).
#include <string>

#include "frame/objects/spsc_ring.h"

namespace vc {

using commandRing = spscRing<std::string, 128>;

} // namespace vc
