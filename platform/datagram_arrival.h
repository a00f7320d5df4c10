#pragma once
// When the kernel took in a socket's datagrams, as opposed to when a reader got
// round to them: a tool that measures a sender's pacing keeps its own scheduling
// delays out of the figure this way. Any thread.
#include <chrono>
#include <optional>

namespace vc::platform {

// Asks the kernel to stamp each datagram `socket` receives from now on; false
// where the system cannot.
bool stampDatagramArrivals(int socket);

// The kernel's stamp of the datagram last read from `socket`, on the steady clock;
// nothing where there is none.
std::optional<std::chrono::steady_clock::time_point> lastDatagramArrival(int socket);

} // namespace vc::platform
