#include "platform/datagram_arrival.h"

#if defined(__linux__)
#include <linux/sockios.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <time.h>
#endif

namespace vc::platform {

#if defined(__linux__)

bool stampDatagramArrivals(int socket)
{
    const int on = 1;
    return setsockopt(socket, SOL_SOCKET, SO_TIMESTAMPNS, &on, sizeof on) == 0;
}

std::optional<std::chrono::steady_clock::time_point> lastDatagramArrival(int socket)
{
    timespec arrival{};
    if (ioctl(socket, SIOCGSTAMPNS, &arrival) != 0) return std::nullopt;
    // The stamp is wall-clock time: carry its age over to the steady clock. The
    // wall clock is read between two steady readings; a reader preempted in
    // between would shift the stamp by the time it lost, so a wide bracket is
    // read again.
    constexpr auto tightBracket = std::chrono::microseconds(20);
    constexpr int attempts = 8;
    timespec now{};
    std::chrono::steady_clock::time_point before, after;
    for (int k = 0; k < attempts; ++k) {
        before = std::chrono::steady_clock::now();
        if (clock_gettime(CLOCK_REALTIME, &now) != 0) return std::nullopt;
        after = std::chrono::steady_clock::now();
        if (after - before <= tightBracket) break;
    }
    const auto age = std::chrono::seconds(now.tv_sec - arrival.tv_sec) + std::chrono::nanoseconds(now.tv_nsec - arrival.tv_nsec);
    return before + (after - before) / 2 - age;
}

#else

bool stampDatagramArrivals(int) { return false; }

std::optional<std::chrono::steady_clock::time_point> lastDatagramArrival(int) { return std::nullopt; }

#endif

} // namespace vc::platform
