// The Wireless object through the C interface against JACK servers with the
// dummy driver: the device lists of a server at 48000 Hz, Close, and MIDI from
// and to a peer client's virtual port.
#include "core/audio/audio_device_registry.h"
#include "support/jack_midi_peer.h"
#include "support/log_capture.h"
#include "wireless_frontend.h"

#include <RtMidi.h>
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace vc {
namespace {

using namespace std::chrono_literals;
using namespace std::string_literals;

int occurrences(const std::string& text, const std::string& what)
{
    int n = 0;
    for (auto at = text.find(what); at != std::string::npos; at = text.find(what, at + what.size())) ++n;
    return n;
}

TEST(Wireless48, DeviceListsCarryNoneAndSystem)
{
    test::initWirelessEngine();
    objectHandle* w = Wireless_create();
    ASSERT_NE(w, nullptr);
    Wireless_bindoutputDevices(w, test::itemRecorder<0>::on);
    Wireless_bindinputDevices(w, test::itemRecorder<1>::on);
    ASSERT_TRUE(test::settle(w));
    for (const auto* list : {&test::itemRecorder<0>::got, &test::itemRecorder<1>::got}) {
        ASSERT_EQ(list->size(), 2u);
        EXPECT_EQ(test::valueLabel((*list)[0].item), std::make_pair(0, "None"s));
        EXPECT_EQ(test::valueLabel((*list)[1].item), std::make_pair(1, "system"s));
    }
    test::itemRecorder<0>::clear();
    test::itemRecorder<1>::clear();
    EXPECT_TRUE(test::releaseAndWait(w));
}

TEST(WirelessClose, TwiceShutsTheProviderDownOnce)
{
    test::initWirelessEngine();
    objectHandle* w = Wireless_create();
    ASSERT_NE(w, nullptr);
    testing::internal::CaptureStdout();
    Wireless_Close(w);
    Wireless_Close(w);
    ASSERT_TRUE(test::settle(w));
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(occurrences(out, "ap close\r\n"), 2);
    EXPECT_EQ(occurrences(out, "ap closed\r\n"), 2);
    EXPECT_EQ(occurrences(out, "pa term\r\n"), 1);
    EXPECT_TRUE(test::releaseAndWait(w));
}

// MidiData calls as they arrive on the MIDI input threads, leaving out the
// probe that checks the connection from the peer is live.
struct midiLog {
    struct call {
        int count, a, b, c;
        bool operator==(const call&) const = default;
    };
    static constexpr call probe{2, 0xCF, 0x7F, 0};
    static inline std::mutex lock;
    static inline std::condition_variable arrived;
    static inline std::vector<call> calls;
    static inline bool probed = false;
    static inline bool onTestThread = false;
    static inline std::thread::id testThread;

    static void on(std::int32_t count, std::int32_t a, std::int32_t b, std::int32_t c)
    {
        {
            std::lock_guard guard(lock);
            if (std::this_thread::get_id() == testThread) onTestThread = true;
            if (call{count, a, b, c} == probe)
                probed = true;
            else
                calls.push_back({count, a, b, c});
        }
        arrived.notify_all();
    }
    // The calls once `n` have arrived, or those there are after the time-out.
    static std::vector<call> wait(std::size_t n, std::chrono::milliseconds timeout = 5000ms)
    {
        std::unique_lock guard(lock);
        arrived.wait_for(guard, timeout, [&] { return calls.size() >= n; });
        return calls;
    }
    // Sends a burst until exactly `expected` arrives from it: a loaded machine
    // can make a client miss a server cycle, and that cycle's MIDI is lost.
    // Returns what the last try brought; a fault shows as every try failing.
    template <class Send>
    static std::vector<call> deliver(Send send, const std::vector<call>& expected)
    {
        std::vector<call> got;
        for (int i = 0; i < 10; ++i) {
            {
                std::lock_guard guard(lock);
                calls.clear();
            }
            send();
            wait(expected.size(), 1000ms);
            std::this_thread::sleep_for(50ms); // anything beyond the expected calls
            got = wait(0);
            if (got == expected) break;
        }
        return got;
    }
    static bool waitProbe(std::chrono::milliseconds timeout)
    {
        std::unique_lock guard(lock);
        return arrived.wait_for(guard, timeout, [&] { return probed; });
    }
    static void clear()
    {
        std::lock_guard guard(lock);
        calls.clear();
        probed = false;
        onTestThread = false;
        testThread = std::this_thread::get_id();
    }
};

std::vector<std::string> midiDevices;
void onMidiDevices(const char* text) { midiDevices.emplace_back(text); }

// The controller: a JACK client with a virtual output port.
struct knob : test::jackMidiPeer {
    // A new connection carries messages only from a later cycle of the server;
    // sending the probe until one arrives makes sure the test's messages do.
    bool connected()
    {
        for (int tries = 0; tries < 250; ++tries) {
            send({static_cast<unsigned char>(midiLog::probe.a), static_cast<unsigned char>(midiLog::probe.b)});
            if (midiLog::waitProbe(20ms)) return true;
        }
        return false;
    }
};

struct WirelessMidi : ::testing::Test {
    void SetUp() override
    {
        test::initWirelessEngine();
        midiLog::clear();
        midiDevices.clear();
        w = Wireless_create();
        ASSERT_NE(w, nullptr);
        Wireless_bindMidiData(w, midiLog::on);
        Wireless_bindMidiDevices(w, onMidiDevices);
    }
    void TearDown() override
    {
        if (w != nullptr) {
            EXPECT_TRUE(test::releaseAndWait(w));
        }
    }
    // Enables MIDI after Init, as a front end does.
    void enable()
    {
        Wireless_Init(w, "");
        Wireless_setMidiEnabled(w, 1);
        ASSERT_TRUE(test::settle(w));
        ASSERT_NE(test::wirelessOf(w).midiPorts(), nullptr);
    }
    objectHandle* w = nullptr;
};

TEST_F(WirelessMidi, EnabledOnlyOnceInitHasRun)
{
    knob peer;
    Wireless_setMidiEnabled(w, 1);
    ASSERT_TRUE(test::settle(w));
    EXPECT_TRUE(test::wirelessOf(w).MidiEnabled.get());
    EXPECT_EQ(test::wirelessOf(w).midiPorts(), nullptr) << "no hook before Init";
    EXPECT_TRUE(midiDevices.empty());

    Wireless_Init(w, "");
    Wireless_setMidiEnabled(w, 0);
    Wireless_setMidiEnabled(w, 1);
    ASSERT_TRUE(test::settle(w));
    ASSERT_NE(test::wirelessOf(w).midiPorts(), nullptr);
    ASSERT_EQ(midiDevices.size(), 1u);
    EXPECT_NE(midiDevices[0].find("vcpeer:knob\r\n"), std::string::npos) << midiDevices[0];

    // Disabling keeps the names; enabling again with the same ports sends nothing new.
    Wireless_setMidiEnabled(w, 0);
    Wireless_setMidiEnabled(w, 1);
    ASSERT_TRUE(test::settle(w));
    EXPECT_EQ(midiDevices.size(), 1u);
    // A later bind gets the names: they count as announced.
    Wireless_bindMidiDevices(w, onMidiDevices);
    ASSERT_TRUE(test::settle(w));
    ASSERT_EQ(midiDevices.size(), 2u);
    EXPECT_EQ(midiDevices[1], midiDevices[0]);
}

TEST_F(WirelessMidi, InputArrivesAsMidiDataOnTheMidiThread)
{
    knob peer;
    enable();
    ASSERT_TRUE(peer.connected());
    const std::vector<midiLog::call> expected{{3, 3, 133, 2080}, {3, 0xB2, 6, 0x11}, {3, 144, 60, 100}, {2, 192, 5, 0}};
    EXPECT_EQ(midiLog::deliver(
                  [&] {
                      peer.send({0xB3, 0x63, 0x01});
                      peer.send({0xB3, 0x62, 0x05});
                      peer.send({0xB3, 0x06, 0x10});
                      peer.send({0xB3, 0x26, 0x20});
                      peer.send({0xB2, 0x06, 0x11});
                      peer.send({0x90, 0x3C, 0x64});
                      peer.send({0xC0, 0x05});
                  },
                  expected),
              expected);
    std::lock_guard guard(midiLog::lock);
    EXPECT_FALSE(midiLog::onTestThread) << "MidiData bypasses the update queue";
}

TEST_F(WirelessMidi, SendMidiWritesTheLineAndRefusesOtherLengths)
{
    knob peer; // gives the engine an input port, whose own port is then an output to send to
    enable();
    const auto outputs = test::wirelessOf(w).midiPorts()->outputNames();
    int own = -1;
    for (std::size_t i = 0; i < outputs.size(); ++i)
        if (outputs[i].find("RtMidi Input") != std::string::npos) own = static_cast<int>(i);
    ASSERT_GE(own, 0);
    // The output port opens and connects on the first send: probe until the loop is live.
    bool live = false;
    for (int tries = 0; tries < 250 && !live; ++tries) {
        Wireless_SendMidi(w, own, 2, midiLog::probe.a, midiLog::probe.b, 0);
        live = midiLog::waitProbe(20ms);
    }
    ASSERT_TRUE(live);
    ASSERT_TRUE(test::settle(w)); // the probes still queued write their lines now

    // Refused sends write nothing and send nothing.
    test::LogCapture log;
    testing::internal::CaptureStdout();
    for (int length : {0, 4, -1}) Wireless_SendMidi(w, own, length, 176, 7, 100);
    Wireless_SendMidi(w, static_cast<int>(outputs.size()), 3, 176, 7, 100);
    Wireless_SendMidi(w, -1, 3, 176, 7, 100);
    ASSERT_TRUE(test::settle(w));
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    for (int length : {0, 4, -1}) EXPECT_EQ(log.count("midi send length " + std::to_string(length)), 1) << length;

    // Each send writes its line once; bytes are cut to 8 bits on the wire and
    // the line shows them as given.
    struct sent {
        int length, b0, b1, b2;
        std::string line;
        midiLog::call arrives;
    };
    for (const sent& c : {sent{3, 176, 7, 100, "3 176 7 100 sent\r\n", {3, 176, 7, 100}},
                          sent{2, 0x1C1, 0x105, 0, "2 449 261 0 sent\r\n", {2, 0xC1, 0x05, 0}}}) {
        int tries = 0;
        testing::internal::CaptureStdout();
        const auto got = midiLog::deliver(
            [&] {
                ++tries;
                Wireless_SendMidi(w, own, c.length, c.b0, c.b1, c.b2);
                EXPECT_TRUE(test::settle(w));
            },
            {c.arrives});
        const std::string lines = testing::internal::GetCapturedStdout();
        EXPECT_EQ(got, (std::vector<midiLog::call>{c.arrives})) << c.line;
        EXPECT_EQ(occurrences(lines, c.line), tries);
        EXPECT_EQ(lines.size(), c.line.size() * static_cast<std::size_t>(tries));
    }
}

// Once the object is gone its inputs are closed and nothing calls the front end.
TEST_F(WirelessMidi, NoInputReachesAReleasedObject)
{
    knob peer;
    enable();
    ASSERT_TRUE(peer.connected());
    const std::vector<midiLog::call> note{{3, 144, 60, 100}};
    ASSERT_EQ(midiLog::deliver([&] { peer.send({0x90, 0x3C, 0x64}); }, note), note);
    ASSERT_TRUE(test::releaseAndWait(w));
    w = nullptr;
    EXPECT_EQ(getWireless(), nullptr);
    // Withdrawn after the registration: the destructor is past it, wherever it runs.
    ASSERT_TRUE(test::pumpUntil([] { return publishedAudioDevices() == nullptr; }));
    midiLog::clear();
    for (int i = 0; i < 10; ++i) peer.send({0x90, 0x3C, 0x65});
    EXPECT_TRUE(midiLog::wait(1, 200ms).empty());
}

} // namespace
} // namespace vc
