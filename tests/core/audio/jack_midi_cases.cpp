// MIDI through RtMidi against a JACK server: a virtual port of a peer client
// plays the controller, and the engine's own input port receives what it sends.
#include "core/audio/midi_control.h"
#include "support/jack_midi_peer.h"
#include "support/log_capture.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <thread>
#include <vector>

namespace vc {
namespace {

using namespace std::chrono_literals;

class eventLog {
public:
    midiEventSink sink()
    {
        return [this](const midiEvent& e) {
            {
                std::lock_guard guard(lock_);
                events_.push_back(e);
            }
            arrived_.notify_all();
        };
    }
    // The events once `n` have arrived, or those there are after the time-out.
    std::vector<midiEvent> wait(std::size_t n, std::chrono::milliseconds timeout = 5000ms)
    {
        std::unique_lock guard(lock_);
        arrived_.wait_for(guard, timeout, [&] { return events_.size() >= n; });
        return events_;
    }
    // Repeats `send` until something arrives, then forgets it: JACK activates a new
    // MIDI connection a period or so after it is made, and drops what comes before.
    template <class Send>
    bool untilLive(Send send)
    {
        for (int i = 0; i < 200; ++i) {
            send();
            std::unique_lock guard(lock_);
            if (arrived_.wait_for(guard, 20ms, [&] { return !events_.empty(); })) {
                guard.unlock();
                std::this_thread::sleep_for(50ms); // let repeated probes in flight arrive
                clear();
                return true;
            }
        }
        return false;
    }
    // Sends a burst until exactly `expected` arrives from it, as a loaded
    // machine can make a client miss a server cycle and the cycle's MIDI is
    // then lost; returns what the last try brought. A fault shows as every try
    // bringing something else.
    template <class Send>
    std::vector<midiEvent> deliver(Send send, const std::vector<midiEvent>& expected)
    {
        std::vector<midiEvent> got;
        for (int i = 0; i < 10; ++i) {
            clear();
            send();
            wait(expected.size(), 1000ms);
            std::this_thread::sleep_for(50ms); // anything beyond the expected events
            got = wait(0);
            if (got == expected) break;
        }
        return got;
    }
    void clear()
    {
        std::lock_guard guard(lock_);
        events_.clear();
    }

private:
    std::mutex lock_;
    std::condition_variable arrived_;
    std::vector<midiEvent> events_;
};

using peer = test::jackMidiPeer;

TEST(JackMidi, ControllerMessagesBecomeEvents)
{
    peer knob;
    eventLog events;
    midiControl midi(events.sink());
    const auto names = midi.setEnabled(true);
    ASSERT_TRUE(names);
    EXPECT_NE(names->find("vcpeer:knob\r\n"), std::string::npos) << *names;
    ASSERT_NE(midi.ports(), nullptr);
    EXPECT_EQ(midi.ports()->api(), RtMidi::UNIX_JACK); // no ALSA sequencer here
    ASSERT_TRUE(events.untilLive([&] { knob.send({0xCF, 0x7F}); }));

    const std::vector<midiEvent> expected{{3, 3, 133, 2080}, {3, 179, 38, 32}, {3, 144, 60, 100}, {2, 192, 5, 0}};
    EXPECT_EQ(events.deliver(
                  [&] {
                      knob.send({0xB3, 0x63, 0x01});
                      knob.send({0xB3, 0x62, 0x05});
                      knob.send({0xB3, 0x06, 0x10});
                      knob.send({0xB3, 0x26, 0x20});
                      knob.send({0xB3, 0x26, 0x20});
                      knob.send({0x90, 0x3C, 0x64});
                      knob.send({0xC0, 0x05});
                  },
                  expected),
              expected);
}

TEST(JackMidi, SendLoopsBackIntoTheEnginesOwnInput)
{
    peer knob; // an input port to open, so that the engine has one to send to
    eventLog events;
    midiControl midi(events.sink());
    test::LogCapture log;
    ASSERT_TRUE(midi.setEnabled(true));
    const auto outputs = midi.ports()->outputNames();
    int own = -1;
    for (std::size_t i = 0; i < outputs.size(); ++i)
        if (outputs[i].find("RtMidi Input") != std::string::npos) own = static_cast<int>(i);
    ASSERT_GE(own, 0);
    testing::internal::CaptureStdout();
    const bool live = events.untilLive([&] { midi.sendMidi(own, 2, 0xCF, 0x7F, 0); });
    testing::internal::GetCapturedStdout();
    ASSERT_TRUE(live);

    // Refused sends write nothing and send nothing.
    events.clear();
    testing::internal::CaptureStdout();
    midi.sendMidi(own, 4, 176, 7, 100);                              // no fourth byte
    midi.sendMidi(static_cast<int>(outputs.size()), 3, 176, 7, 100); // no such port
    midi.sendMidi(-1, 3, 176, 7, 100);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    EXPECT_EQ(log.count("midi send length 4"), 1);

    // Each send writes its line once; bytes are cut to 8 bits on the wire and
    // the line shows them as given.
    struct sent {
        int length, b0, b1, b2;
        const char* line;
        midiEvent event;
    };
    for (const sent& c : {sent{3, 176, 7, 100, "3 176 7 100 sent\r\n", {3, 176, 7, 100}},
                          sent{2, 0x1C1, 0x105, 0, "2 449 261 0 sent\r\n", {2, 0xC1, 0x05, 0}}}) {
        testing::internal::CaptureStdout();
        const auto got = events.deliver([&] { midi.sendMidi(own, c.length, c.b0, c.b1, c.b2); }, {c.event});
        const std::string lines = testing::internal::GetCapturedStdout();
        EXPECT_EQ(got, (std::vector<midiEvent>{c.event})) << c.line;
        std::string once; // one line per try
        for (std::size_t n = lines.size() / std::strlen(c.line); n > 0; --n) once += c.line;
        EXPECT_FALSE(lines.empty());
        EXPECT_EQ(lines, once);
    }
}

TEST(JackMidi, DisableClosesInputsAndEnableOpensThemAgain)
{
    peer knob;
    eventLog events;
    midiControl midi(events.sink());
    midi.sendMidi(0, 3, 0x90, 60, 100); // before the first enable: nothing
    const std::vector<midiEvent> note{{3, 144, 60, 101}};
    const auto play = [&] { knob.send({0x90, 0x3C, 0x65}); };
    ASSERT_TRUE(midi.setEnabled(true));
    EXPECT_EQ(midi.ports()->inputCount(), 1u);
    ASSERT_EQ(events.deliver(play, note), note);
    EXPECT_FALSE(midi.setEnabled(false));
    EXPECT_EQ(midi.ports()->inputCount(), 0u);
    events.clear();
    for (int i = 0; i < 10; ++i) play();
    EXPECT_TRUE(events.wait(1, 200ms).empty());
    ASSERT_TRUE(midi.setEnabled(true));
    EXPECT_EQ(midi.ports()->inputCount(), 1u);
    EXPECT_EQ(events.deliver(play, note), note);
}

TEST(JackMidi, PortsThatGoAwayAreClosed)
{
    eventLog events;
    midiControl midi(events.sink());
    auto knob = std::make_unique<peer>();
    ASSERT_TRUE(midi.setEnabled(true));
    EXPECT_EQ(midi.ports()->inputCount(), 1u);
    knob.reset();
    const auto names = midi.setEnabled(true);
    ASSERT_TRUE(names);
    EXPECT_EQ(*names, "");
    EXPECT_EQ(midi.ports()->inputCount(), 0u);
}

} // namespace
} // namespace vc

namespace vc {
namespace {

// The owner goes first: its inputs are closed before the sink they call goes.
TEST(JackMidi, NoEventsAfterTheOwnerIsGone)
{
    peer knob;
    eventLog events;
    {
        midiControl midi(events.sink());
        ASSERT_TRUE(midi.setEnabled(true));
        const std::vector<midiEvent> note{{3, 144, 60, 100}};
        ASSERT_EQ(events.deliver([&] { knob.send({0x90, 0x3C, 0x64}); }, note), note);
    }
    events.clear();
    for (int i = 0; i < 10; ++i) knob.send({0x90, 0x3C, 0x64});
    EXPECT_TRUE(events.wait(1, 200ms).empty());
}

} // namespace
} // namespace vc
