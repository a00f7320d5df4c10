#include "radios/wsproxy/ws_uri.h"

namespace vc {

wsUri parseUri(std::string_view s)
{
    wsUri uri;
    if (s.empty()) return uri;
    constexpr auto none = std::string_view::npos;
    const std::size_t q = s.find('?');
    const std::size_t queryStart = q == none ? s.size() : q;

    std::size_t hostStart = 0;
    const std::size_t c = s.find(':');
    if (c != none && s.substr(c).starts_with("://")) {
        uri.protocol = std::string(s.substr(0, c));
        hostStart = c + 3;
    }
    const std::size_t p = s.find('/', hostStart);
    // The host part ends at the path or, without one, at the query; a '/' inside
    // the query or a '?' before the host start leave no text past the end to read.
    std::size_t limit = p != none && p < queryStart ? p : queryStart;
    if (limit < hostStart) limit = hostStart;
    std::size_t e = s.find(':', hostStart);
    if (e != none && e >= limit) e = none;
    uri.host = std::string(s.substr(hostStart, (e != none ? e : limit) - hostStart));
    if (e != none) uri.port = std::string(s.substr(e + 1, limit - e - 1));
    if (p != none && p < queryStart) uri.path = std::string(s.substr(p, queryStart - p));
    if (q != none) uri.queryString = std::string(s.substr(q));
    return uri;
}

} // namespace vc
