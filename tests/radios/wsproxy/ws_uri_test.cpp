// Splitting a server address into the parts the connection uses.
#include "radios/wsproxy/ws_uri.h"

#include <gtest/gtest.h>

namespace vc {
namespace {

// The first five results are the parts as written, empty when absent, with the query keeping its
// question mark. `target` and `connectPort` are what the connection uses, with defaults filled in.
struct UriCase {
    const char* text;
    const char* protocol;
    const char* host;
    const char* port;
    const char* path;
    const char* query;
    const char* target;
    const char* connectPort;
};

TEST(WsUri, SplitsEveryPartAndFillsTheDefaults)
{
    // In "h?a=/b" the slash belongs to the query and must not start a path. Where the path is
    // empty the target becomes "/", and the query is left out of the target in every row.
    const UriCase cases[] = {
        {"ws://sdr.example.org:8073/iq?rx=2&x=1", "ws", "sdr.example.org", "8073", "/iq", "?rx=2&x=1", "/iq", "8073"},
        {"192.168.1.20:8080/ws/iq", "", "192.168.1.20", "8080", "/ws/iq", "", "/ws/iq", "8080"},
        {"ws://h/iq", "ws", "h", "", "/iq", "", "/iq", "80"},
        {"h:8080", "", "h", "8080", "", "", "/", "8080"},
        {"h:8080?a=b", "", "h", "8080", "", "?a=b", "/", "8080"},
        {"h?a=/b", "", "h", "", "", "?a=/b", "/", "80"},
        {"wss://h:", "wss", "h", "", "", "", "/", "80"},
        {"", "", "", "", "", "", "/", "80"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        const wsUri u = parseUri(c.text);
        EXPECT_EQ(u.protocol, c.protocol);
        EXPECT_EQ(u.host, c.host);
        EXPECT_EQ(u.port, c.port);
        EXPECT_EQ(u.path, c.path);
        EXPECT_EQ(u.queryString, c.query);
        EXPECT_EQ(u.target(), c.target);
        EXPECT_EQ(u.portOrDefault(), c.connectPort);
    }
}

} // namespace
} // namespace vc
