#include "modes/multipsk/multipsk_ports.h"

#include <mutex>
#include <set>

namespace vc::multipsk {
namespace {

struct portMap {
    std::mutex lock;
    std::set<std::int32_t> ports;
};

// Never destroyed: a mode released while exit() runs still frees its entry.
portMap& ports()
{
    static portMap* map = new portMap();
    return *map;
}

} // namespace

bool portInUse(std::int32_t port)
{
    std::lock_guard guard(ports().lock);
    return ports().ports.count(port) != 0;
}

void claimPort(std::int32_t port)
{
    std::lock_guard guard(ports().lock);
    ports().ports.insert(port);
}

void releasePort(std::int32_t port)
{
    std::lock_guard guard(ports().lock);
    ports().ports.erase(port);
}

} // namespace vc::multipsk
