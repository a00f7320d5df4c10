// Microphone streams against the fake provider with simulated time. The device
// is fed a ramp (sample n has the value n), so every value read tells exactly
// where in the device's stream the reader is.
#include "core/audio/audio_device_tables.h"
#include "core/audio/audio_inp_stream.h"
#include "core/audio/audio_input_device.h"
#include "fake_audio_provider.h"
#include "support/log_capture.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace vc {
namespace {

using test::advanceMs;
using test::simulatedClock;
using test::simulatedNs;

struct micRig {
    test::LogCapture log;
    std::shared_ptr<test::fakeAudioProvider> provider;
    std::shared_ptr<audioDeviceTables> tables;
    double written = 0; // samples delivered by the device so far

    explicit micRig(int rate = 48000)
        : provider(std::make_shared<test::fakeAudioProvider>(1, 1, rate)),
          tables(std::make_shared<audioDeviceTables>(provider, simulatedClock))
    {
        simulatedNs = 3'000'000'000;
        publishAudioDevices(tables);
    }
    ~micRig()
    {
        withdrawAudioDevices(tables.get());
        provider->Close();
    }

    int deliver(int frames)
    {
        std::vector<float> in(static_cast<std::size_t>(frames));
        for (auto& x : in) x = static_cast<float>(written++);
        return provider->callInput(1, in.data(), frames);
    }
};

TEST(InputStream, ReaderStays2048BehindAndJumpsBackAfterAPause)
{
    micRig r;
    audioInpStream s(0, simulatedClock);
    s.setStreamId(1);
    r.provider->runJobs();
    ASSERT_TRUE(r.provider->inputRunning(1));
    buff<float> dst(480);
    r.deliver(4800);
    for (int tick = 0; tick < 100; ++tick) { // every 10 ms: 480 in, 480 out
        advanceMs(10);
        r.deliver(480);
        s.read(dst);
        ASSERT_EQ(dst[0], static_cast<float>(r.written - 2048)) << tick;
        ASSERT_EQ(dst[479], static_cast<float>(r.written - 2048 + 479));
    }
    // A 100 ms pause keeps the place; 101 ms starts afresh 2048 behind.
    const float next = dst[479] + 1;
    for (int k = 0; k < 10; ++k) r.deliver(480);
    advanceMs(100);
    s.read(dst);
    EXPECT_EQ(dst[0], next);
    for (int k = 0; k < 10; ++k) r.deliver(480);
    advanceMs(101);
    s.read(dst);
    EXPECT_EQ(dst[0], static_cast<float>(r.written - 2048));
    EXPECT_EQ(s.readOffset(), -2048);
}

TEST(InputStream, ReadingFasterThanTheDeviceFallsFurtherBehind)
{
    micRig r;
    audioInpStream s(1, simulatedClock);
    r.provider->runJobs();
    r.deliver(9600);
    buff<float> dst(480);
    advanceMs(10);
    s.read(dst); // starts 2048 behind
    // Reading 480 per 10 ms with nothing new delivered: each time the data runs
    // out the reader restarts behind the writer by half as much again.
    const int offsets[] = {-2048, -3072, -4608, -6912, -8192};
    int resets = 0;
    for (int tick = 0; tick < 60 && resets < 4; ++tick) {
        advanceMs(10);
        const int before = s.readOffset();
        s.read(dst);
        if (s.readOffset() != before) {
            EXPECT_EQ(dst[0], static_cast<float>(r.written + before)) << resets;
            EXPECT_EQ(s.readOffset(), offsets[resets + 1]) << resets;
            ++resets;
        }
    }
    EXPECT_EQ(resets, 4);
    // It goes no further back than 8192 samples.
    for (int tick = 0; tick < 20; ++tick) {
        advanceMs(10);
        s.read(dst);
    }
    EXPECT_EQ(s.readOffset(), -8192);
}

TEST(InputStream, Device44100IsReadAt48000)
{
    micRig r(44100);
    audioInpStream s(1, simulatedClock);
    r.provider->runJobs();
    r.deliver(8820);
    buff<float> dst(480);
    advanceMs(10);
    s.read(dst);
    const double start = r.written - 2048;
    for (std::uint32_t k = 0; k < 480; ++k) ASSERT_NEAR(dst[k], start + k * 0.91875, 1e-3) << k;
    advanceMs(10);
    r.deliver(441);
    s.read(dst);
    EXPECT_NEAR(dst[0], start + 480 * 0.91875, 1e-3); // continues where it stopped
}

TEST(InputStream, LastUserLeavingStopsTheDeviceAndANewUserReopensIt)
{
    micRig r;
    audioInpStream a(1, simulatedClock), b(1, simulatedClock);
    r.provider->runJobs();
    EXPECT_EQ(r.deliver(256), audioContinue);
    std::vector<float> loud(256, 0.0f);
    loud[17] = -0.75f;
    r.provider->callInput(1, loud.data(), 256);
    EXPECT_DOUBLE_EQ(a.level(), 0.75);
    a.setStreamId(0);
    EXPECT_EQ(a.level(), 0.0);
    EXPECT_EQ(r.deliver(256), audioContinue); // b still reads
    b.setStreamId(0);
    EXPECT_EQ(r.deliver(256), audioAbort);
    r.provider->finishInput(1);
    r.provider->runJobs();
    EXPECT_EQ(r.provider->events(), (std::vector<std::string>{"open in 1", "close in 1"}));
    EXPECT_FALSE(r.tables->inputDevice(1)->isOpen());

    a.setStreamId(1);
    r.provider->runJobs();
    EXPECT_TRUE(r.provider->inputRunning(1));
    const auto view = r.tables->inputDevice(1)->attach();
    for (float x : view.ring) ASSERT_EQ(x, 0.0f); // a fresh ring, not the old samples
}

TEST(InputStream, ClosedOrUnpublishedGivesSilence)
{
    test::LogCapture log;
    audioInpStream s(0, simulatedClock);
    s.setStreamId(1);
    EXPECT_EQ(log.count("no audio devices for inp stream id 1"), 1);
    buff<float> dst(64, 1.0f);
    s.read(dst);
    for (float x : dst) EXPECT_EQ(x, 0.0f);

    micRig r;
    s.setStreamId(2);
    EXPECT_EQ(r.log.count("Invalid audio stream id 2"), 1);
    EXPECT_EQ(s.streamId(), 0);
}

TEST(InputStream, DestroyingAStreamReleasesItsUse)
{
    micRig r;
    auto s = std::make_unique<audioInpStream>(1, simulatedClock);
    EXPECT_EQ(r.tables->inputDevice(1)->users(), 1);
    s.reset();
    EXPECT_EQ(r.tables->inputDevice(1)->users(), 0);
}

} // namespace
} // namespace vc
