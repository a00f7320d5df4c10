// The MIDI back end named in VC_MIDI_API is used as given, without probing.
#include "core/audio/midi_port_list.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace vc {
namespace {

TEST(MidiApi, ForcedByTheEnvironment)
{
    ::setenv("VC_MIDI_API", "jack", 1);
    EXPECT_EQ(chooseMidiApi(), RtMidi::UNIX_JACK);
    ::setenv("VC_MIDI_API", "alsa", 1);
    EXPECT_EQ(chooseMidiApi(), RtMidi::LINUX_ALSA);
    ::unsetenv("VC_MIDI_API");
}

} // namespace
} // namespace vc
