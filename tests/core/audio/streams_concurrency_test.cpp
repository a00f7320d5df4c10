// Strands moving streams between devices while the devices' sound threads run:
// every ring change reaches the callback, no ring is lost or kept, and a device
// with streams waiting always comes back.
#include "core/audio/audio_device_tables.h"
#include "core/audio/audio_inp_stream.h"
#include "core/audio/audio_input_device.h"
#include "core/audio/audio_op_stream.h"
#include "core/audio/audio_output_device.h"
#include "core/audio/audio_ring.h"
#include "threaded_stub_provider.h"

#include <gtest/gtest.h>
#include <spdlog/spdlog.h>

#include <chrono>
#include <functional>
#include <thread>
#include <vector>

namespace vc {
namespace {

using namespace std::chrono_literals;

// Checks the condition before the clock, so one that already holds returns without sleeping. False
// means that about 20 s passed without it holding.
bool waitFor(const std::function<bool()>& done)
{
    const auto end = std::chrono::steady_clock::now() + 20s;
    while (!done()) {
        if (std::chrono::steady_clock::now() > end) return false;
        std::this_thread::sleep_for(1ms);
    }
    return true;
}

// The member initialiser reads the current level before the constructor body raises it, so the
// destructor restores the level the test started with.
struct quietLog {
    spdlog::level::level_enum level = spdlog::get_level();
    quietLog() { spdlog::set_level(spdlog::level::err); }
    ~quietLog() { spdlog::set_level(level); }
};

TEST(StreamsConcurrency, OutputStreamsMovingBetweenRunningDevices)
{
    quietLog quiet;
    auto provider = std::make_shared<test::threadedStubProvider>(2, 0);
    auto tables = std::make_shared<audioDeviceTables>(provider);
    publishAudioDevices(tables);
    // Weak references watch the rings without keeping them alive, so the last loop can tell
    // whether a device still holds one.
    std::vector<std::weak_ptr<audioIO>> rings;
    {
        constexpr int strands = 4;
        std::vector<std::unique_ptr<audioOpStream>> streams;
        for (int i = 0; i < strands; ++i) {
            streams.push_back(std::make_unique<audioOpStream>());
            rings.push_back(streams.back()->ring());
        }
        std::vector<std::thread> threads;
        for (int i = 0; i < strands; ++i)
            threads.emplace_back([&, i] {
                for (int k = 0; k < 400; ++k) {
                    // Walks through "None", device 1 and device 2, offset by strand: at k = 0 the
                    // four strands pick 0, 1, 2 and 0. Each stream is moved by its own strand
                    // alone.
                    streams[i]->setStreamId((k + i) % 3);
                    // 7 leaves remainder 1 when divided by 3, so successive pauses fall on a
                    // different device id each time.
                    if (k % 7 == 0) std::this_thread::sleep_for(50us);
                }
                // Strands 0 and 2 finish on device 1, strands 1 and 3 on device 2, so both devices
                // must be running afterwards.
                streams[i]->setStreamId(1 + i % 2);
            });
        for (auto& t : threads) t.join();
        // Every stream ends up on a device, and both devices play.
        EXPECT_TRUE(waitFor([&] { return provider->running(true, 1) && provider->running(true, 2); }));
        for (auto& s : streams) s->setStreamId(0);
        // With no ring left each device stops itself and its stream is closed.
        EXPECT_TRUE(waitFor([&] { return !tables->outputDevice(1)->isOpen() && !tables->outputDevice(2)->isOpen(); }));
        EXPECT_TRUE(waitFor([&] { return !provider->running(true, 1) && !provider->running(true, 2); }));
    }
    // Refused opens and closes with a stale tag are not counted, so equal totals mean that every
    // accepted stream was closed.
    EXPECT_EQ(provider->opens.load(), provider->closes.load());
    withdrawAudioDevices(tables.get());
    // Joins the sound threads. Until then one may still hold its own reference to a producer,
    // which could upset the expiry checks below.
    provider->Close();
    std::weak_ptr<AudioOutputDevice> d1 = tables->outputDevice(1), d2 = tables->outputDevice(2);
    tables.reset();
    EXPECT_TRUE(d1.expired());
    EXPECT_TRUE(d2.expired());
    for (auto& r : rings) EXPECT_TRUE(r.expired()) << r.use_count();
}

TEST(StreamsConcurrency, MicrophoneReadersJoiningAndLeaving)
{
    quietLog quiet;
    auto provider = std::make_shared<test::threadedStubProvider>(0, 1);
    auto tables = std::make_shared<audioDeviceTables>(provider);
    publishAudioDevices(tables);
    {
        constexpr int strands = 3;
        std::vector<std::thread> threads;
        std::atomic<int> nonZero{0};
        for (int i = 0; i < strands; ++i)
            threads.emplace_back([&, i] {
                // The stream lives inside the strand, so it is destroyed before join returns; the
                // user count can then fall to 0.
                audioInpStream mic;
                buff<float> dst(128);
                for (int k = 0; k < 300; ++k) {
                    // Strand 0 switches between "None" and the microphone every 5 reads, strand 1
                    // every 6 and strand 2 every 7, so joins and leaves drift apart.
                    mic.setStreamId((k / (5 + i)) % 2);
                    mic.read(dst);
                    for (float x : dst)
                        if (x != 0.0f) {
                            ++nonZero;
                            break;
                        }
                    std::this_thread::sleep_for(100us);
                }
            });
        for (auto& t : threads) t.join();
        EXPECT_GT(nonZero.load(), 0);
        // The readers are gone: the device stops itself.
        EXPECT_TRUE(waitFor([&] { return !tables->inputDevice(1)->isOpen(); }));
        EXPECT_EQ(tables->inputDevice(1)->users(), 0);
    }
    EXPECT_EQ(provider->opens.load(), provider->closes.load());
    withdrawAudioDevices(tables.get());
    provider->Close();
}

} // namespace
} // namespace vc
