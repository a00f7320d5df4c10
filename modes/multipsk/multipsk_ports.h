#pragma once
// The TCP ports the process's MultiPSK bridges listen on, so that two bridges
// asking for the same port end up on neighbouring ones. Modes on different
// strands claim and free entries at once, so the map takes a lock. Any thread.
#include <cstdint>

namespace vc::multipsk {

bool portInUse(std::int32_t port);
void claimPort(std::int32_t port);
void releasePort(std::int32_t port);

} // namespace vc::multipsk
