// Output streams and devices against the fake provider: mixing, moving between
// devices, stopping and reopening, and the id checks.
#include "core/audio/audio_device_tables.h"
#include "core/audio/audio_op_stream.h"
#include "core/audio/audio_output_device.h"
#include "core/audio/audio_ring.h"
#include "fake_audio_provider.h"
#include "support/log_capture.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace vc {
namespace {

using test::simulatedClock;
using test::simulatedNs;

struct rig {
    test::LogCapture log;
    std::shared_ptr<test::fakeAudioProvider> provider;
    std::shared_ptr<audioDeviceTables> tables;
    int lastResult = 0;
    // Closing at the end lets go of the devices the fake's streams hold.
    bool closeProvider = true;

    explicit rig(int outputs = 3, int outputChannels = 2)
        : provider(std::make_shared<test::fakeAudioProvider>(outputs, 1, 48000, outputChannels)),
          tables(std::make_shared<audioDeviceTables>(provider, simulatedClock))
    {
        simulatedNs = 7'000'000'000;
        publishAudioDevices(tables);
    }
    ~rig()
    {
        withdrawAudioDevices(tables.get());
        if (closeProvider) provider->Close();
    }

    // One 256-frame callback of output `index`.
    std::vector<float> play(int index, int frames = 256)
    {
        std::vector<float> out(static_cast<std::size_t>(frames) * 2, -1.0f);
        lastResult = provider->callOutput(index, out.data(), frames);
        return out;
    }
    bool has(const std::string& event) const
    {
        for (const auto& e : provider->events())
            if (e == event) return true;
        return false;
    }
};

// Writes enough constant blocks (at rate 1) for the last one to be heard.
void feed(audioOpStream& s, float value)
{
    for (int i = 0; i <= audioIO::warmUpBlocks; ++i) s.write(buff<float>(512, value), false, false, 0.5f);
}

TEST(OutputDevice, TwoStreamsOnOneDeviceAreMixed)
{
    rig r;
    audioOpStream a(simulatedClock), b(simulatedClock);
    a.setStreamId(1);
    b.setStreamId(1);
    r.provider->runJobs();
    EXPECT_EQ(r.provider->events(), std::vector<std::string>{"open out 1"});
    r.play(1); // attaches both rings, stamps the reader
    feed(a, 0.1f);
    feed(b, 0.2f);
    const auto out = r.play(1, 2048);
    EXPECT_EQ(r.lastResult, audioContinue);
    // Both blocks were placed 512 frames after the reader: frame 700 of this callback.
    EXPECT_FLOAT_EQ(out[2 * 700], 0.3f);
    EXPECT_FLOAT_EQ(out[2 * 700 + 1], 0.3f);
    EXPECT_FLOAT_EQ(out[0], 0.0f);
}

TEST(OutputDevice, MovingAStreamStopsTheOldDeviceAndOpensTheNew)
{
    rig r;
    audioOpStream s(simulatedClock);
    s.setStreamId(2);
    r.provider->runJobs();
    r.play(2);
    EXPECT_EQ(r.lastResult, audioContinue);
    s.setStreamId(3);
    r.provider->runJobs();
    r.play(2);
    EXPECT_EQ(r.lastResult, audioAbort); // no ring left
    r.provider->finishOutput(2);
    r.provider->runJobs();
    EXPECT_EQ(r.provider->events(), (std::vector<std::string>{"open out 2", "open out 3", "close out 2"}));
    EXPECT_FALSE(r.tables->outputDevice(2)->isOpen());
    EXPECT_TRUE(r.tables->outputDevice(3)->isOpen());
    r.play(3);
    EXPECT_EQ(r.lastResult, audioContinue);
}

// Until the old device's callback has let the ring go, the new device plays
// silence for it: one ring is never read by two sound threads at once.
TEST(OutputDevice, MovedRingIsPlayedByOneDeviceAtATime)
{
    rig r;
    audioOpStream s(simulatedClock);
    s.setStreamId(1);
    r.provider->runJobs();
    r.play(1);
    feed(s, 0.25f);
    s.setStreamId(2);
    r.provider->runJobs();
    auto out = r.play(2, 2048);
    EXPECT_EQ(r.lastResult, audioContinue);
    for (float x : out) ASSERT_EQ(x, 0.0f);
    r.play(1); // device 1 lets it go and stops
    EXPECT_EQ(r.lastResult, audioAbort);
    out = r.play(2, 2048);
    EXPECT_FLOAT_EQ(out[2 * 700], 0.25f); // the audio left in the ring, now from device 2
}

TEST(OutputDevice, IdChecks)
{
    rig r; // "None" and three devices
    audioOpStream s(simulatedClock);
    s.setStreamId(1);
    r.log.clear();
    s.setStreamId(4);
    s.setStreamId(-1);
    EXPECT_EQ(r.log.count("Invalid op audio stream id 4"), 1);
    EXPECT_EQ(r.log.count("Invalid op audio stream id -1"), 1);
    EXPECT_EQ(s.streamId(), 1);
    s.setStreamId(1);
    EXPECT_EQ(r.log.count("set op stream id 1 1"), 1);
    r.provider->runJobs();
    EXPECT_EQ(r.provider->events(), std::vector<std::string>{"open out 1"});
}

TEST(OutputDevice, WithoutPublishedDevicesAnIdChangeIsRefused)
{
    test::LogCapture log;
    audioOpStream s(simulatedClock);
    s.setStreamId(1);
    EXPECT_EQ(s.streamId(), 0);
    EXPECT_EQ(log.count("no audio devices for op stream id 1"), 1);
    s.write(buff<float>(512, 0.5f), false, false, 0.5f); // dropped, no device
}

// The fault this guards against: a ring removed and added again while the
// stream was running down waited for an open that nobody asked for.
TEST(OutputDevice, QuickRemoveThenAddReopens)
{
    rig r;
    audioOpStream s(simulatedClock);
    s.setStreamId(1);
    r.provider->runJobs();
    r.play(1);
    s.setStreamId(0);
    r.play(1);
    ASSERT_EQ(r.lastResult, audioAbort); // the stream is running down
    s.setStreamId(1);                    // ... and the ring comes back before it has finished
    r.provider->finishOutput(1);
    r.provider->runJobs();
    EXPECT_EQ(r.provider->events(), (std::vector<std::string>{"open out 1", "close out 1", "open out 1"}));
    r.play(1);
    EXPECT_EQ(r.lastResult, audioContinue);
    feed(s, 0.25f);
    const auto out = r.play(1, 2048);
    EXPECT_FLOAT_EQ(out[2 * 700], 0.25f);
}

TEST(OutputDevice, FailedOpenIsRetriedByTheNextStream)
{
    rig r;
    r.provider->failOpens = 1;
    audioOpStream a(simulatedClock), b(simulatedClock);
    a.setStreamId(1);
    r.provider->runJobs();
    EXPECT_FALSE(r.tables->outputDevice(1)->isOpen());
    b.setStreamId(1);
    r.provider->runJobs();
    EXPECT_EQ(r.provider->events(), (std::vector<std::string>{"failed out 1", "open out 1"}));
    r.play(1);
    EXPECT_EQ(r.lastResult, audioContinue);
}

TEST(OutputDevice, DeviceOutlivesTheTablesWhileAStreamUsesIt)
{
    auto r = std::make_unique<rig>();
    audioOpStream s(simulatedClock);
    s.setStreamId(1);
    std::weak_ptr<AudioOutputDevice> device = r->tables->outputDevice(1);
    r->provider->runJobs();
    auto provider = r->provider;
    r->closeProvider = false;
    r.reset(); // the owner of the tables goes away
    ASSERT_FALSE(device.expired());
    s.setStreamId(0); // still reaches its device
    std::vector<float> out(512);
    EXPECT_EQ(provider->callOutput(1, out.data(), 256), audioAbort);
    provider->finishOutput(1);
    provider->runJobs();
    EXPECT_TRUE(device.expired()); // the provider let go when its stream closed
}

TEST(OutputDevice, DestroyedStreamIsDetachedAndItsRingFreedOffTheCallback)
{
    rig r;
    auto s = std::make_unique<audioOpStream>(simulatedClock);
    audioOpStream other(simulatedClock);
    s->setStreamId(1);
    r.provider->runJobs();
    r.play(1);
    std::weak_ptr<audioIO> ring = s->ring();
    s.reset();
    r.play(1);
    EXPECT_EQ(r.lastResult, audioAbort);
    EXPECT_FALSE(ring.expired()); // handed back, not freed in the callback
    other.setStreamId(1);         // the next strand-side call on the device frees it
    EXPECT_TRUE(ring.expired());
}

TEST(OutputDevice, MonoDeviceGetsMonoRings)
{
    rig r(1, 1);
    audioOpStream s(simulatedClock);
    s.setStreamId(1);
    r.provider->runJobs();
    std::vector<float> out(2048, -1.0f);
    r.provider->callOutput(1, out.data(), 256);
    for (int i = 0; i <= audioIO::warmUpBlocks; ++i) s.write(buff<float>(512, 0.5f), false, false, 0.5f);
    r.provider->callOutput(1, out.data(), 2048);
    EXPECT_FLOAT_EQ(out[700], 0.5f);
}

} // namespace
} // namespace vc
