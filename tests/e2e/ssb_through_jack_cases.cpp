// SSB through sound: a 1 kHz tone played into the engine's microphone port on a
// JACK server goes out of one transceiver in upper sideband, over the loop-back
// test radio, into another transceiver whose automatic gain brings its peak to
// 1/1.2, and comes out of the engine's output port, where it is recorded.
// Whatever the microphone level, the peak heard is 0.83.
#include <pa_jack.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "core/audio/audio_device_tables.h"
#include "core/audio/portaudio_provider.h"
#include "core/audio/jack_port_client.h"
#include "e2e/loopback_bench.h"
#include "modes/ssb/ssb_mod_demod.h"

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
    return std::string("^") + (name ? name : "") + ':' + kind;
}

// The sound system's rings follow the real clock, so here the radio does too
// (the bench's simulated clock is set aside), and the strands are run as their
// work arrives, as the engine's pool would.
void runInRealTime(test::loopbackBench& bench, std::chrono::milliseconds duration)
{
    for (const auto end = std::chrono::steady_clock::now() + duration; std::chrono::steady_clock::now() < end;) {
        bench.settle();
        std::this_thread::sleep_for(1ms);
    }
}

TEST(SsbThroughJack, MicrophoneToneComesOutOfTheListenersSpeaker)
{
    auto provider = std::make_shared<PortAudioAudioProvider>();
    ASSERT_EQ(provider->inputDevices().size(), 2u);
    ASSERT_EQ(provider->outputDevices().size(), 2u);
    auto tables = std::make_shared<audioDeviceTables>(provider);
    publishAudioDevices(tables);
    test::jackPortClient jack("vc_e2e_ssb");
    std::vector<float> heard;
    {
        test::loopbackBench bench;
        bench.radio = std::make_shared<TestRadio>(bench.engine.ownStrand(), steadyClockNs);
        const auto talker = bench.add(std::make_shared<ssbModDemod>(bench.engine.global));
        talker->setTxFilter(300, 2800);
        talker->audioInput.requestSet(1);
        const auto listener = bench.add(std::make_shared<ssbModDemod>(bench.engine.global));
        listener->setRxFilter(300, 2700);
        listener->audioOutput.requestSet(1);
        bench.settle();

        std::vector<std::string> ins, outs;
        ASSERT_TRUE(waitFor([&] {
            ins = jack.ports(portAudioPorts("in"), JackPortIsInput);
            outs = jack.ports(portAudioPorts("out"), JackPortIsOutput);
            return ins.size() == 1 && outs.size() == 2;
        }));
        jack.playTone(ins[0], 1000.0, 0.5f);

        bench.start();
        talker->ptt.requestSet(true);
        bench.settle();
        ASSERT_TRUE(bench.radio->ptt.get());
        // The rings' warm-up, the first clock corrections and the gain's attack.
        runInRealTime(bench, 3000ms);
        jack.record(outs[0], 24000);
        runInRealTime(bench, 1000ms);
        ASSERT_TRUE(jack.waitRecorded(5000ms));
        heard = jack.recording();
        EXPECT_EQ(bench.radio->droppedBlocks(), 0u);
        talker->audioInput.requestSet(0);
        listener->audioOutput.requestSet(0);
        bench.settle();
    }
    withdrawAudioDevices(tables.get());
    provider->Close();

    ASSERT_EQ(heard.size(), 24000u);
    const double hz = test::toneFrequency(heard, jack.rate());
    double peak = 0.0;
    for (const float x : heard) peak = std::max(peak, static_cast<double>(std::abs(x)));
    const double amplitude = test::toneAmplitude(heard);
    std::printf("1000 Hz through SSB and JACK: %.3f Hz, peak %.4f, amplitude %.4f\n", hz, peak, amplitude);
    RecordProperty("frequency_hz", std::to_string(hz));
    RecordProperty("peak", std::to_string(peak));
    // Two rings match the device's clock to the engine's on the way, each within
    // ±0.3 %, the drift a loaded machine's dummy server reaches (a wrong rate is
    // 9 % off); settled, the tone comes out within a fraction of a hertz.
    EXPECT_NEAR(hz, 1000.0, 3.0 + 0.5);
    EXPECT_NEAR(peak, 0.83, 0.05);
    // A steady tone, not bursts with gaps or clipped tops.
    EXPECT_NEAR(amplitude, peak, 0.02);
}

} // namespace
} // namespace vc
