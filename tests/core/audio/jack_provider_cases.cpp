// The PortAudio provider, devices and streams against real JACK servers (dummy
// driver). Which server a group runs against comes from JACK_DEFAULT_SERVER,
// set by the test definitions: JackNone without a server, Jack48 at 48000 Hz,
// Jack44 at 44100 Hz.
#include "core/audio/audio_device_tables.h"
#include "core/audio/audio_inp_stream.h"
#include "core/audio/audio_input_device.h"
#include "core/audio/audio_op_stream.h"
#include "core/audio/audio_output_device.h"
#include "core/audio/audio_ring.h"
#include "core/audio/portaudio_provider.h"
#include "jack_port_client.h"
#include "support/log_capture.h"

#include <pa_jack.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <functional>
#include <memory>
#include <numbers>
#include <thread>

namespace vc {
namespace {

using namespace std::chrono_literals;

bool waitFor(const std::function<bool()>& done, std::chrono::milliseconds timeout = 5000ms)
{
    const auto end = std::chrono::steady_clock::now() + timeout;
    while (!done()) {
        if (std::chrono::steady_clock::now() > end) return false;
        std::this_thread::sleep_for(2ms);
    }
    return true;
}

// The pattern of this process's PortAudio ports whose names start with `kind`.
std::string portAudioPorts(const char* kind)
{
    const char* name = nullptr;
    PaJack_GetClientName(&name);
    std::string pattern = "^";
    pattern += name ? name : "";
    pattern += ':';
    pattern += kind;
    return pattern;
}

void expectEntry(const audioDeviceEntry& e, int listIndex, const std::string& name, int deviceIndex, int rate,
                 int channels)
{
    EXPECT_EQ(e.listIndex, listIndex);
    EXPECT_EQ(e.name, name);
    EXPECT_EQ(e.deviceIndex, deviceIndex);
    EXPECT_EQ(e.rate, rate);
    EXPECT_EQ(e.channels, channels);
}

// Writes a phase-continuous tone into an output stream in 512-frame blocks at
// the stream's real-time pace, from a thread of its own (the stream's strand).
// The writer and the dummy driver run on one clock, so the ring is written at
// rate 1: the tone keeps its exact pitch.
class toneWriter {
public:
    toneWriter(audioOpStream& stream, double hz, float amplitude)
        : thread_([this, &stream, hz, amplitude] {
              double phase = 0;
              auto due = std::chrono::steady_clock::now();
              while (!stop_) {
                  buff<float> b(512);
                  for (auto& x : b) {
                      x = static_cast<float>(amplitude * std::sin(phase));
                      phase = std::fmod(phase + 2 * std::numbers::pi * hz / 48000, 2 * std::numbers::pi);
                  }
                  stream.write(b, false, false, 0.5f);
                  due += std::chrono::microseconds(10667);
                  std::this_thread::sleep_until(due);
              }
          })
    {}
    ~toneWriter()
    {
        stop_ = true;
        thread_.join();
    }

private:
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

// Reads a microphone stream every 10 ms into one long recording.
std::vector<float> readMicrophone(audioInpStream& mic, std::chrono::milliseconds duration)
{
    std::vector<float> all;
    auto due = std::chrono::steady_clock::now();
    const auto end = due + duration;
    buff<float> dst(480);
    while (due < end) {
        mic.read(dst);
        all.insert(all.end(), dst.begin(), dst.end());
        due += 10ms;
        std::this_thread::sleep_until(due);
    }
    return all;
}

struct counter final : AudioProducer {
    std::atomic<int> calls{0};
    std::atomic<int> finished{0};
    int produce(float* out, int frames, double) noexcept override
    {
        for (int i = 0; i < frames * 2; ++i) out[i] = 0;
        ++calls;
        return audioContinue;
    }
    void streamFinished(audioStreamTag) noexcept override { ++finished; }
};

TEST(JackNone, OnlyNoneIsListed)
{
    test::LogCapture log;
    PortAudioAudioProvider provider;
    ASSERT_EQ(provider.outputDevices().size(), 1u);
    ASSERT_EQ(provider.inputDevices().size(), 1u);
    expectEntry(provider.outputDevices()[0], 0, "None", -1, 48000, 2);
    expectEntry(provider.inputDevices()[0], 0, "None", -1, 48000, 1);
    EXPECT_EQ(provider.defaultOutputDevice(), 0);
    EXPECT_EQ(provider.defaultInputDevice(), 0);
    EXPECT_EQ(log.count("AudioProvider::enumerate 0"), 1);
    provider.OpenOutput(0, std::make_shared<counter>()); // "None" opens nothing
    provider.Close();
    EXPECT_EQ(log.count("pa_start op -1"), 1);
}

TEST(Jack48, StereoOutputAndMonoInputAt48k)
{
    test::LogCapture log;
    PortAudioAudioProvider provider;
    ASSERT_EQ(provider.outputDevices().size(), 2u);
    ASSERT_EQ(provider.inputDevices().size(), 2u);
    expectEntry(provider.outputDevices()[1], 1, "system", 0, 48000, 2);
    expectEntry(provider.inputDevices()[1], 1, "system", 0, 48000, 1);
    EXPECT_EQ(provider.defaultOutputDevice(), 1);
    EXPECT_EQ(provider.defaultInputDevice(), 1);
    EXPECT_EQ(log.count("AudioProvider::enumerate 1"), 1);
    EXPECT_EQ(log.count("Pa op format supported 0 system"), 1);
    EXPECT_EQ(log.count("Pa ip format supported 0 system"), 1);
}

TEST(Jack48, OpenFinishAndReopen)
{
    test::LogCapture log;
    auto provider = std::make_shared<PortAudioAudioProvider>();
    auto tables = std::make_shared<audioDeviceTables>(provider);
    publishAudioDevices(tables);
    const auto device = tables->outputDevice(1);
    {
        audioOpStream s;
        const auto rendering = [&] {
            const auto stamp = s.ring()->readStamp();
            return waitFor([&] { return s.ring()->readStamp() != stamp; });
        };
        s.setStreamId(1);
        ASSERT_TRUE(waitFor([&] { return log.count("pa_startstream output worked 0") == 1; }));
        EXPECT_TRUE(rendering());

        s.setStreamId(0); // the device finds no ring, stops and closes
        ASSERT_TRUE(waitFor([&] { return !device->isOpen(); }));

        s.setStreamId(1);
        ASSERT_TRUE(waitFor([&] { return log.count("pa_startstream output worked 0") == 2; }));
        EXPECT_TRUE(rendering());

        // Away and straight back: the stream ends while the ring is waiting again,
        // and must come back rather than leave the device silent.
        for (int k = 0; k < 5; ++k) {
            s.setStreamId(0);
            std::this_thread::sleep_for(std::chrono::milliseconds(2 * k));
            s.setStreamId(1);
            std::this_thread::sleep_for(30ms);
            EXPECT_TRUE(device->isOpen()) << k;
            EXPECT_TRUE(rendering()) << k;
        }
        s.setStreamId(0);
        ASSERT_TRUE(waitFor([&] { return !device->isOpen(); }));
    }
    withdrawAudioDevices(tables.get());
    provider->Close();
    EXPECT_EQ(log.count("pa_abortstream  failed Stream is stopped "), 0);
}

TEST(Jack48, StaleCloseAndSecondOpenLeaveTheStreamAlone)
{
    test::LogCapture log;
    PortAudioAudioProvider provider;
    auto first = std::make_shared<counter>();
    auto second = std::make_shared<counter>();
    provider.OpenOutput(1, first);
    ASSERT_TRUE(waitFor([&] { return first->calls > 0; }));
    provider.CloseOutput(1, 12345); // not this stream's tag
    provider.OpenOutput(1, second);
    ASSERT_TRUE(waitFor([&] { return log.count("pa_start op 0 refused, stream already open") == 1; }));
    const int calls = first->calls;
    EXPECT_TRUE(waitFor([&] { return first->calls > calls + 2; }));
    EXPECT_EQ(second->calls, 0);
    provider.Close();
    EXPECT_EQ(first->finished, 1);
}

TEST(Jack48, ToneFromARingReachesTheOutputPort)
{
    auto provider = std::make_shared<PortAudioAudioProvider>();
    auto tables = std::make_shared<audioDeviceTables>(provider);
    publishAudioDevices(tables);
    test::jackPortClient recorder("vc_recorder");
    {
        audioOpStream s;
        s.setStreamId(1);
        auto writer = std::make_unique<toneWriter>(s, 2000.0, 0.5f);
        std::vector<std::string> outs;
        ASSERT_TRUE(waitFor([&] {
            outs = recorder.ports(portAudioPorts("out"), JackPortIsOutput);
            return outs.size() == 2;
        }));
        std::this_thread::sleep_for(600ms); // warm-up blocks and the first corrections
        recorder.record(outs[1], 24000);
        ASSERT_TRUE(recorder.waitRecorded(5000ms));
        const auto rec = recorder.recording();
        const double hz = test::toneFrequency(rec, recorder.rate());
        const double level = test::toneAmplitude(rec);
        std::printf("2000 Hz tone out of the right channel: %.3f Hz, amplitude %.4f\n", hz, level);
        // The ring matches the writer's clock to the device's within ±0.3 %, a
        // drift a loaded machine's dummy server reaches (a wrong rate is 9 % off).
        EXPECT_NEAR(hz, 2000.0, 6.0 + 0.5);
        EXPECT_NEAR(level, 0.5, 0.01);
        writer.reset(); // the writer thread is the stream's strand until here
        s.setStreamId(0);
    }
    withdrawAudioDevices(tables.get());
    provider->Close();
}

// A tone played into the provider's input port comes out of the microphone
// stream at 48000 Hz, at the device's rate or converted from 44100 Hz.
void microphoneTone(int expectedRate)
{
    test::LogCapture log;
    auto provider = std::make_shared<PortAudioAudioProvider>();
    ASSERT_EQ(provider->inputDevices().size(), 2u);
    ASSERT_EQ(provider->inputDevices()[1].rate, expectedRate);
    auto tables = std::make_shared<audioDeviceTables>(provider);
    publishAudioDevices(tables);
    test::jackPortClient player("vc_player");
    {
        audioInpStream mic;
        mic.setStreamId(1);
        ASSERT_TRUE(waitFor([&] { return log.count("pa_startstream input started") == 1; }));
        std::vector<std::string> ins;
        ASSERT_TRUE(waitFor([&] {
            ins = player.ports(portAudioPorts("in"), JackPortIsInput);
            return ins.size() == 1;
        }));
        player.playTone(ins[0], 1000.0, 0.25f);
        readMicrophone(mic, 300ms);
        const auto rec = readMicrophone(mic, 500ms);
        const double hz = test::toneFrequency(rec, 48000);
        std::printf("1000 Hz into a %d Hz microphone: %.3f Hz, amplitude %.4f, level %.4f\n", expectedRate, hz,
                    test::toneAmplitude(rec), mic.level());
        // The ring matches the device's clock to the reader's by resampling within
        // ±0.3 %, a drift a loaded machine's dummy server reaches (a wrong rate is 9 % off).
        EXPECT_NEAR(hz, 1000.0, 3.0 + 0.5);
        EXPECT_NEAR(test::toneAmplitude(rec), 0.25, 0.01);
        EXPECT_NEAR(mic.level(), 0.25, 0.01);
        mic.setStreamId(0);
        ASSERT_TRUE(waitFor([&] { return !tables->inputDevice(1)->isOpen(); }));
    }
    withdrawAudioDevices(tables.get());
    provider->Close();
}

TEST(Jack48, MicrophoneAt48k) { microphoneTone(48000); }

TEST(Jack44, InputOnlyAt44100AndNoOutput)
{
    test::LogCapture log;
    PortAudioAudioProvider provider;
    ASSERT_EQ(provider.outputDevices().size(), 1u);
    ASSERT_EQ(provider.inputDevices().size(), 2u);
    expectEntry(provider.inputDevices()[1], 1, "system", 0, 44100, 1);
    EXPECT_EQ(provider.defaultOutputDevice(), 0);
    EXPECT_EQ(provider.defaultInputDevice(), 1);
    EXPECT_EQ(log.count("Pa op format not supported 0 system Invalid sample rate"), 1);
    EXPECT_EQ(log.count("Pa ip format supported 0 system"), 1);
}

TEST(Jack44, MicrophoneAt44100IsReadAt48k) { microphoneTone(44100); }

} // namespace
} // namespace vc
