/*
 * Builds the JSON commands for the server and reads its text replies. The session sends
 * addReceiver after the handshake, takes the granted id from parseServerText and puts it into the
 * subscribe command, while the radio queues tune commands. Incoming text passes a nesting scan
 * before the recursive JSON reader sees it.
 */
#include "radios/wsproxy/ws_commands.h"

#include <exception>
#include <sstream>

#include <boost/format.hpp>
#include <boost/property_tree/json_parser.hpp>
#include <boost/property_tree/ptree.hpp>

namespace vc {

namespace {

// The JSON reader recurses once per nesting level; a server's text of 64 KiB of
// '[' would take it far past a thread's stack. Replies are flat objects.
constexpr int maxNesting = 16;

// Brackets inside strings are skipped, so {"a":"[["} reaches depth 1. Unbalanced text is left for
// the JSON reader to refuse.
bool nestsTooDeep(std::string_view text)
{
    int depth = 0;
    bool inString = false;
    bool escaped = false;
    for (const char c : text) {
        if (inString) {
            if (escaped) escaped = false;
            else if (c == '\\') escaped = true;
            else if (c == '"') inString = false;
            continue;
        }
        if (c == '"') inString = true;
        else if (c == '[' || c == '{') {
            if (++depth > maxNesting) return true;
        } else if (c == ']' || c == '}') --depth;
    }
    return false;
}

} // namespace

std::string addReceiverCommand(std::int32_t remoteId)
{
    return (boost::format(R"({"cmd":"addReceiver","ID":%1%})") % remoteId).str();
}

std::string subscribeCommand(std::int32_t grantedId)
{
    return (boost::format(R"({"cmd":"subscribeToIQ","RxID":%1%,"Enable":true})") % grantedId).str();
}

// The radio passes a receiver's radioWord1 as the id, not the RemoteID number that
// addReceiverCommand takes.
std::string tuneCommand(std::int32_t remoteId, std::int64_t frequency)
{
    return (boost::format(R"({"cmd":"setFrequency","ID":%1%,"Frequency":%2%})") % remoteId % frequency).str();
}

serverReply parseServerText(std::string_view text)
{
    // The reply starts out as invalid, so the early return below only has to add the error text.
    serverReply reply;
    if (nestsTooDeep(text)) {
        reply.error = "JSON nested deeper than " + std::to_string(maxNesting);
        return reply;
    }
    try {
        std::istringstream in{std::string(text)};
        boost::property_tree::ptree tree;
        boost::property_tree::read_json(in, tree);
        // get throws when a key is missing or its value does not convert, so an "ID" of "abc" ends
        // in the catch as invalid.
        const auto cmd = tree.get<std::string>("cmd");
        if (cmd != "addReceiverResponse") {
            reply.what = serverReply::kind::ignored;
            return reply;
        }
        reply.id = tree.get<std::int32_t>("ID");
        reply.what = serverReply::kind::granted;
    } catch (const std::exception& e) {
        reply.what = serverReply::kind::invalid;
        reply.error = e.what();
    }
    return reply;
}

} // namespace vc
