#pragma once
// Stands in front of the JACK client library in the test executable that links
// it: every jack_client_open of the process comes here first. While the gate is
// shut it refuses every client, as libjack does when no server runs; open, it
// hands the call on to the server that JACK_DEFAULT_SERVER names. It counts the
// attempts by client name and the JACK ring buffers made and freed, which is
// where a failed RtMidi output connect leaves its leftover.
#include <string_view>

namespace vc::test::jackGate {

void shut(bool shut);
// Clients opened or refused so far whose name begins with `prefix`.
int attempts(std::string_view prefix);
// JACK ring buffers made and not yet freed.
int liveRingBuffers();

} // namespace vc::test::jackGate
