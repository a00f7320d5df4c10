#pragma once
// The parts of a websocket server address as the connection uses them. Parsing
// never fails: a part that is not there stays empty, and the connection decides
// what an empty part means.
#include <string>
#include <string_view>

namespace vc {

struct wsUri {
    std::string protocol;    // "ws" of "ws://", empty without a scheme
    std::string host;
    std::string port;        // empty when the address names none
    std::string path;        // from the first '/' after the host, '?' excluded
    std::string queryString; // from the '?' on, the '?' included

    // The request target: the path, or "/" when there is none (HTTP/1.1 has no empty target).
    std::string target() const { return path.empty() ? std::string("/") : path; }
    // The port to connect to: an address without one means the ws default, 80.
    std::string portOrDefault() const { return port.empty() ? std::string("80") : port; }
};

wsUri parseUri(std::string_view text);

} // namespace vc
