// The transmit chain: the radio asks a keyed transceiver for blocks, as a
// protocol-1 radio does (126 samples per packet), and the blocks it gets back
// carry the mode's signal under the key-down and key-up ramps; the key-up ends
// with the radio released, also when the radio never asks; the delay loop and
// VOX read the fake sound system's microphone.
#include <cmath>
#include <numbers>
#include <vector>

#include <gtest/gtest.h>

#include "core/audio/audio_device_registry.h"
#include "core/audio/audio_device_tables.h"
#include "core/audio/fake_audio_provider.h"
#include "core/radio/mod_demod.h"
#include "core/radio/vtrx.h"
#include "radio_harness.h"
#include "support/log_capture.h"

namespace vc {
namespace {

// Writes `value` into every transmit sample, unfiltered, and keeps the
// microphone blocks it is handed. `writes` calls write anything; later calls
// leave the block as they find it, as a front-end mode whose callback went.
class ConstantMode : public modDemod {
public:
    // With `chunked` true the mode is called for 512 samples at a time whatever the radio asks,
    // and the key-down starts with a silent lead. With false it is handed blocks of the radio's
    // own length and the rise starts at once.
    ConstantMode(std::shared_ptr<syncTask> strand, bool chunked) : modDemod(std::move(strand))
    {
        transmits = chunked;
        // With the filter off, the tests can compare each transmitted sample with the ramp formula
        // instead of allowing for a filter's delay and ripple.
        useTxFilter = false;
    }
    void modulate(buff<complexf> mic, buff<complexf> out) override
    {
        // The microphone block is copied before the write count is looked at, so `mics` counts
        // every call, including those that write nothing.
        mics.emplace_back(mic.begin(), mic.end());
        if (writes-- > 0)
            for (complexf& z : out) z = value;
    }
    complexf value{1.0f, 0.0f};
    // Counts down on every call and writes while it was above zero: 3 gives three written blocks.
    // The default is too large for any test here to use up.
    int writes = 1 << 30;
    std::vector<std::vector<complexf>> mics;
};

// Raised cosine over 512 samples, by the counter's remaining value: 0 at c = 512, 0.5 at c = 256,
// 1 at c = 0. The fall uses the same curve as rise(512 - c).
float rise(std::int32_t c) { return static_cast<float>(0.5 * std::cos(std::numbers::pi * c / 512) + 0.5); }

// Everything runs by hand: requests are queued and passed through the engine, the radio is asked
// for one block at a time and the sound system moves only when a test calls it. `engine` is
// declared first so that it outlives the radio and transceivers made on its strands.
struct TxChain : ::testing::Test {
    test::ParkedEngine engine;
    test::LogCapture log;
    std::shared_ptr<test::fakeAudioProvider> sound = std::make_shared<test::fakeAudioProvider>(0, 1);
    std::shared_ptr<audioDeviceTables> devices = std::make_shared<audioDeviceTables>(sound);
    std::shared_ptr<test::RecordingRadio> radio = std::make_shared<test::RecordingRadio>(engine.ownStrand());
    std::shared_ptr<vtrx> v;
    std::shared_ptr<ConstantMode> m;
    float micNext = 1.0f; // the microphone delivers the ramp 1, 2, 3, ...

    TxChain()
    {
        publishAudioDevices(devices);
        radio->canTransmit.requestSet(true);
        radio->start();
        v = add(7074000);
        m = std::make_shared<ConstantMode>(engine.global, true);
        request(v, [this] { v->setModulation(m); });
        engine.settle(radio);
    }
    // Takes an open microphone stream through to its end before the device tables are withdrawn:
    // stop the transceivers, run the jobs that brings, give one last callback of zeros, finish the
    // input and run the jobs left over.
    ~TxChain() override
    {
        for (const auto& t : radio->vtrxs()) t->stop();
        sound->runJobs();
        float frames[256] = {};
        sound->callInput(1, frames, 256);
        sound->finishInput(1);
        sound->runJobs();
        withdrawAudioDevices(devices.get());
    }

    // The engine must settle before the list is read, because the new transceiver is taken as its
    // last entry.
    std::shared_ptr<vtrx> add(std::int64_t f)
    {
        radio->addVtrx(f, 0, 0);
        engine.settle(radio);
        return radio->vtrxs().back();
    }
    // Runs `body` as a queued item of the transceiver, and the pass follows at once, so the caller
    // can check the effect on the next line.
    template <class F>
    void request(const std::shared_ptr<vtrx>& t, F body)
    {
        t->queueSetItem(setItem(body, "test.request"));
        engine.pass(t);
    }
    // The request changes the transceiver's ptt; settling the radio afterwards lets the key change
    // reach the radio's own ptt and its choice of transmitting transceiver.
    void key(const std::shared_ptr<vtrx>& t, bool on)
    {
        request(t, [t, on] { t->ptt.requestSet(on); });
        engine.settle(radio);
    }
    // One packet's request, as the protocol-1 radio makes it; the samples that came back.
    std::vector<complexf> ask(std::int32_t n = 126)
    {
        // Only blocks recorded after this point are returned, joined in order, so a refused
        // request shows up as an empty result.
        const std::size_t before = radio->transmitted.size();
        radio->requestTxSamples(n);
        engine.settle(radio);
        std::vector<complexf> got;
        for (std::size_t i = before; i < radio->transmitted.size(); ++i)
            got.insert(got.end(), radio->transmitted[i].begin(), radio->transmitted[i].end());
        return got;
    }
    std::vector<complexf> askBlocks(int blocks, std::int32_t n = 126)
    {
        std::vector<complexf> all;
        for (int b = 0; b < blocks; ++b) {
            const auto got = ask(n);
            all.insert(all.end(), got.begin(), got.end());
        }
        return all;
    }
    // The 4096 frames delivered at the end are a reserve ahead of the first transmit request. The
    // input runs only once the sound system's jobs have run, and a failed assertion here leaves
    // this helper, not the calling test.
    void openMicrophone()
    {
        request(v, [this] { v->audioInput.requestSet(1); });
        request(v, [this] { v->start(); });
        sound->runJobs();
        ASSERT_TRUE(sound->inputRunning(1));
        deliver(4096);
    }
    void deliver(int frames)
    {
        std::vector<float> in(static_cast<std::size_t>(frames));
        for (auto& x : in) x = micNext++;
        sound->callInput(1, in.data(), frames);
    }
    void deliverLevel(float peak)
    {
        std::vector<float> in(256, 0.0f);
        // The peak is a single negative sample among zeros, so a level taken as the signed maximum
        // instead of the magnitude would read 0.
        in[100] = -peak;
        sound->callInput(1, in.data(), 256);
    }
};

TEST_F(TxChain, KeyDownSendsTheLeadThenTheRiseThenFullLevel)
{
    key(v, true);
    EXPECT_TRUE(radio->ptt.get());
    EXPECT_TRUE(v->transmitting());
    const auto out = askBlocks(12);
    ASSERT_EQ(out.size(), 12u * 126u);
    for (std::size_t k = 0; k < out.size(); ++k) {
        // The key-down counter runs down from 1280, one per sample: samples 0 to 767 are the
        // silent lead (c > 512), sample 768 starts the rise at c = 512, where the curve is still
        // 0, and sample 1280 reaches full level at c = 0.
        const std::int32_t c = 1280 - static_cast<std::int32_t>(k);
        const float expected = c > 512 ? 0.0f : c >= 0 ? rise(c) : 1.0f;
        ASSERT_FLOAT_EQ(out[k].real(), expected) << "sample " << k;
        ASSERT_EQ(out[k].imag(), 0.0f);
    }
    EXPECT_EQ(out[767].real(), 0.0f);
    EXPECT_GT(out[769].real(), 0.0f);
    EXPECT_EQ(out[1280].real(), 1.0f);
    // Chunked: the mode made 512-sample blocks, never the radio's 126.
    ASSERT_EQ(m->mics.size(), 3u);
    // Twelve requests of 126 are 1512 samples, which take three chunks of 512 (1536), the last one
    // not used up. The mode is called during the silent lead too.
    for (const auto& mic : m->mics) EXPECT_EQ(mic.size(), 512u);
}

// Without chunks the rise begins at sample 0 and ends at sample 512. The tune carrier replaces the
// mode's signal at level 0.99 and never calls the mode, but a chunked mode still gives it the
// 768-sample lead.
TEST_F(TxChain, AModeOfWholeBlocksHasNoLeadAndATuneCarrierTakesTheRamps)
{
    struct row {
        const char* name;
        bool chunked;
        bool tune;
        std::int32_t start; // the key-down counter's first value
        float level;
        std::size_t modeCalls;
    };
    for (const row& r : {row{"whole blocks", false, false, 512, 1.0f, 8}, row{"tune, chunked mode", true, true, 1280, 0.99f, 0},
                         row{"tune, whole blocks", false, true, 512, 0.99f, 0}}) {
        SCOPED_TRACE(r.name);
        // A new mode for each row starts with an empty `mics`, so the call count belongs to this
        // row alone.
        m = std::make_shared<ConstantMode>(engine.global, r.chunked);
        request(v, [this] { v->setModulation(m); });
        request(v, [this, r] { v->tune.requestSet(r.tune); });
        key(v, true);
        const auto out = askBlocks(8, 200);
        for (std::size_t k = 0; k < out.size(); ++k) {
            const std::int32_t c = r.start - static_cast<std::int32_t>(k);
            const float expected = r.level * (c > 512 ? 0.0f : c >= 0 ? rise(c) : 1.0f);
            ASSERT_FLOAT_EQ(out[k].real(), expected) << "sample " << k;
        }
        EXPECT_EQ(m->mics.size(), r.modeCalls);
        for (const auto& mic : m->mics) EXPECT_EQ(mic.size(), 200u);
        key(v, false);
        // Plays out the key-up, so the next row keys down from rest and not out of a fall.
        askBlocks(8, 200);
        EXPECT_FALSE(v->transmitting());
    }
}

TEST_F(TxChain, KeyUpSendsTheTailThenReleasesTheRadio504SamplesAfterTheFall)
{
    for (const std::int32_t tail : {512, 1024}) {
        SCOPED_TRACE(tail);
        m->txTailSamples = tail;
        key(v, true);
        askBlocks(12);
        // Full level has to be reached first, since the expected fall starts from 1.0.
        ASSERT_EQ(ask().front().real(), 1.0f);
        key(v, false);
        EXPECT_TRUE(m->pttReleased.load());
        EXPECT_TRUE(radio->ptt.get()) << "the radio asks for the tail";
        // Sample tail + 504 has the zero-based index tail + 503. For a tail of 512 that is 1015 /
        // 126 = block 8, for 1024 it is 1527 / 126 = block 12. The radio must stay keyed up to and
        // including the request for that block.
        const int releasing = (tail + 503) / 126; // the block holding sample tail + 504
        std::vector<complexf> out;
        for (int b = 0; b <= releasing; ++b) {
            EXPECT_TRUE(radio->ptt.get()) << "block " << b;
            EXPECT_TRUE(v->transmitting()) << "block " << b;
            const auto got = ask();
            out.insert(out.end(), got.begin(), got.end());
        }
        EXPECT_FALSE(radio->ptt.get());
        EXPECT_FALSE(v->transmitting());
        for (std::size_t j = 0; j < out.size(); ++j) {
            // Here the counter runs down from the tail length: full level while c > 512, then the
            // fall over the last 512 samples, then zeros. A tail of 1024 so sends 512 more samples
            // at full level, and one of 512 falls at once.
            const std::int32_t c = tail - static_cast<std::int32_t>(j);
            const float expected = c <= 0 ? 0.0f : c <= 512 ? rise(512 - c) : 1.0f;
            ASSERT_FLOAT_EQ(out[j].real(), expected) << "sample " << j;
        }
        // Released: a radio that still asks hears silence.
        for (const complexf& z : ask()) ASSERT_EQ(z, complexf{});
    }
}

TEST_F(TxChain, KeyingAgainDuringTheFallStartsFromTheLeadWithoutARelease)
{
    key(v, true);
    askBlocks(12);
    key(v, false);
    // Only 378 samples of the key-up are taken, so its release is still pending when the key goes
    // down again.
    askBlocks(3);
    key(v, true);
    EXPECT_TRUE(v->ramps().keyingDown());
    // The 2520 samples run well beyond the 1016 after which a 512-sample tail would release, so a
    // release left over from the first key-up would show as a dropped ptt.
    const auto out = askBlocks(20);
    EXPECT_TRUE(radio->ptt.get());
    EXPECT_TRUE(v->transmitting());
    for (std::size_t k = 0; k < 768; ++k) ASSERT_EQ(out[k], complexf{}) << k;
    EXPECT_EQ(out.back().real(), 1.0f);
}

// Cases where the radio never asks for the key-up's blocks: the transceiver
// must still stop transmitting, and must not drop a ptt that is another's.
TEST_F(TxChain, AKeyUpTheRadioWillNotAskForReleasesAtOnce)
{
    struct row {
        const char* name;
        bool canTransmit;
        bool otherKeysAfter;
        bool stopFirst;
        bool withMode;
        bool radioPtt; // after the release
    };
    for (const row& r : {row{"cannot transmit", false, false, false, true, false},
                         row{"another transceiver transmits", true, true, false, true, true},
                         row{"another transmits, no mode", true, true, false, false, true},
                         row{"radio stopped", true, false, true, true, false}}) {
        SCOPED_TRACE(r.name);
        // Each row gets its own radio, so `transmitted` starts empty and no key state carries
        // over. `v` moves to the new radio as well.
        radio = std::make_shared<test::RecordingRadio>(engine.ownStrand());
        radio->canTransmit.requestSet(r.canTransmit);
        radio->start();
        v = add(7074000);
        const auto other = add(7080000);
        if (r.withMode) {
            m = std::make_shared<ConstantMode>(engine.global, true);
            request(v, [this] { v->setModulation(m); });
        }
        key(v, true);
        EXPECT_TRUE(v->transmitting());
        // Keying the second transceiver takes the radio over. The first one's key-up must then end
        // its own transmission while the radio's ptt and transmitting transceiver stay with the
        // second.
        if (r.otherKeysAfter) key(other, true);
        if (r.stopFirst) {
            radio->stop();
            engine.settle(radio);
        }
        key(v, false);
        EXPECT_FALSE(v->transmitting());
        EXPECT_EQ(radio->ptt.get(), r.radioPtt);
        EXPECT_EQ(radio->txVtrx(), r.otherKeysAfter ? other : v);
        // No block was ever asked for, so the release cannot have come from counting down the
        // tail.
        EXPECT_TRUE(radio->transmitted.empty());
    }
}

TEST_F(TxChain, ATransceiverWithoutARadioStopsTransmittingAtKeyUp)
{
    const auto lone = std::make_shared<vtrx>(engine.global); // as vtrx_create makes it
    lone->create();
    lone->setModulation(std::make_shared<ConstantMode>(engine.global, true));
    lone->ptt.requestSet(true);
    EXPECT_TRUE(lone->transmitting());
    // Clears what creation and key-down may have logged, so the last check covers the key-up
    // alone.
    log.clear();
    lone->ptt.requestSet(false);
    EXPECT_FALSE(lone->transmitting());
    EXPECT_TRUE(log.lines().empty());
}

TEST_F(TxChain, AModeThatStopsWritingSendsSilenceNotItsLastChunkAgain)
{
    for (const bool filtered : {false, true}) {
        SCOPED_TRACE(filtered);
        m = std::make_shared<ConstantMode>(engine.global, true);
        m->useTxFilter = filtered;
        // Three chunks are samples 0 to 1535: the lead, the rise up to 1280 and a short stretch at
        // full level, where sample 1400 is checked.
        m->writes = 3;
        m->value = complexf{0.5f, 0.0f};
        request(v, [this] { v->setModulation(m); });
        key(v, true);
        // The lead, the rise, the mode's three chunks and the filter's memory of them.
        const auto early = askBlocks(6, 512);
        EXPECT_NEAR(std::abs(early[1400]), 0.5f, 0.05f);
        // These samples start at 3072, 1536 after the mode's last written chunk, which leaves the
        // filter time to run empty. A chunk buffer reused without clearing would still carry 0.5
        // here.
        const auto later = askBlocks(4, 512);
        for (const complexf& z : later) ASSERT_LT(std::abs(z), 1e-6f);
        key(v, false);
        askBlocks(4, 512);
    }
}

TEST_F(TxChain, RequestsOfNoSamplesOrTooManyAreRefused)
{
    // Keyed first, so an empty answer is due to the requested size. The limit is inclusive:
    // maxTxRequest itself is served in full, one more is refused.
    key(v, true);
    for (const std::int32_t n : {0, -126, vtrx::maxTxRequest + 1}) {
        log.clear();
        EXPECT_TRUE(ask(n).empty()) << n;
        EXPECT_EQ(log.count("vtrx.modulate of " + std::to_string(n) + " samples refused"), 1) << n;
    }
    EXPECT_EQ(ask(vtrx::maxTxRequest).size(), static_cast<std::size_t>(vtrx::maxTxRequest));
}

TEST_F(TxChain, DelayAudioSendsFiveSecondsLiveThenLoopsThemExactly)
{
    openMicrophone();
    request(v, [this] { v->DelayAudio.requestSet(true); });
    key(v, true);
    // One pass of 468 blocks goes out live, followed by two full repeats and 10 blocks of a third.
    // The loop is 468 * 512 = 239616 samples, just under five seconds at 48 kHz.
    const int blocks = 3 * 468 + 10;
    for (int b = 0; b < blocks; ++b) {
        // The microphone keeps delivering new, higher ramp values during the repeats, so a block
        // equal to an earlier one can only have come from the loop.
        deliver(512);
        ask(512);
    }
    ASSERT_EQ(m->mics.size(), static_cast<std::size_t>(blocks));
    EXPECT_EQ(v->delayLoop().loopLength(), 239616u);
    // Live: the microphone's ramp without a gap.
    const float first = std::round(m->mics[0][0].real() / 0.707f);
    EXPECT_GT(first, 0.0f);
    for (int b = 0; b < 468; ++b)
        for (int i = 0; i < 512; ++i)
            ASSERT_FLOAT_EQ(m->mics[b][i].real(), 0.707f * (first + float(512 * b + i))) << b << " " << i;
    // Then the first 468 blocks again and again.
    for (int b = 468; b < blocks; ++b) ASSERT_EQ(m->mics[b], m->mics[b % 468]) << b;
}

TEST_F(TxChain, DelayAudioKeepsEveryBlockWholeWhenTheBlockSizeChanges)
{
    m = std::make_shared<ConstantMode>(engine.global, false); // the mode gets the radio's blocks
    request(v, [this] { v->setModulation(m); });
    openMicrophone();
    request(v, [this] { v->DelayAudio.requestSet(true); });
    key(v, true);
    // Mixed lengths, so that blocks do not line up with the ring's end. The loop closes before a
    // block that would not fit whole, which leaves at most 1020 samples unused with a largest
    // block of 1021.
    const std::int32_t sizes[] = {126, 512, 500, 7, 1021};
    std::vector<float> heard;
    for (int b = 0; heard.size() < 3u * vtrx::delayRingSamples; ++b) {
        const std::int32_t n = sizes[b % 5];
        deliver(n);
        ask(n);
        ASSERT_EQ(m->mics.back().size(), static_cast<std::size_t>(n));
        for (const complexf& z : m->mics.back()) heard.push_back(z.real());
    }
    const std::size_t length = v->delayLoop().loopLength();
    ASSERT_GT(length, vtrx::delayRingSamples - 1021);
    ASSERT_LE(length, vtrx::delayRingSamples);
    for (std::size_t i = 0; i < heard.size(); ++i) {
        ASSERT_GT(heard[i], 0.0f) << i; // never a silent stretch from past the ring's end
        // Compared by sample and not by block: a block that crosses the end of the loop has to
        // carry on from its beginning.
        ASSERT_EQ(heard[i], heard[i % length]) << i;
    }
}

// The hold is counted in blocks of 512 samples, 10.67 ms each: 0.5 s is first reached by 47 blocks
// (501 ms) and 0.1 s by 10 (107 ms). A threshold or hold that is not a number must act as the
// default row does.
TEST_F(TxChain, VoxKeysOnTheThresholdHoldsAboveHalfAndDropsAfterTheHold)
{
    struct row {
        const char* name;
        bool foreground;
        double threshold;
        double hold;
        int dropsAfter; // blocks of 512 at 48 kHz at or below half the threshold; 0: never keyed
    };
    openMicrophone();
    for (const row& r : {row{"defaults", true, 0.4, 0.5, 47}, row{"no display in front", false, 0.4, 0.5, 0},
                         row{"hold not a number", true, 0.4, std::nan(""), 47},
                         row{"threshold not a number", true, std::nan(""), 0.5, 47},
                         row{"hold 0.1", true, 0.4, 0.1, 10}}) {
        SCOPED_TRACE(r.name);
        ASSERT_FALSE(v->ptt.get());
        request(v, [this, r] {
            v->foregroundDisplay.requestSet(r.foreground);
            v->useVox.requestSet(true);
            v->VoxThreshold.requestSet(r.threshold);
            v->VoxHold.requestSet(r.hold);
        });
        const auto block = [this](float peak) {
            deliverLevel(peak);
            // VOX is stepped by receive blocks: the silent chunk carries no signal and only makes
            // the transceiver look at the microphone level delivered just before.
            request(v, [this] { v->processRxChunk(buff<complexf>(512, complexf{}), 7074000, 48000, {}, 0.0, 0); });
            engine.settle(radio);
        };
        block(0.39f);
        EXPECT_FALSE(v->ptt.get());
        block(0.5f);
        EXPECT_EQ(v->ptt.get(), r.dropsAfter > 0);
        if (r.dropsAfter == 0) continue;
        EXPECT_TRUE(radio->ptt.get());
        // 0.3 is below the threshold of 0.4 but above its half, so about two seconds of it, four
        // times the longest hold, must not drop the key. It also leaves the hold at its full
        // length for the count that follows.
        for (int b = 0; b < 200; ++b) block(0.3f);
        EXPECT_TRUE(v->ptt.get());
        // 0.2f lies just above 0.2: the peak below half the threshold is the float below it.
        const float low = std::nextafter(0.2f, 0.0f);
        for (int b = 1; b < r.dropsAfter; ++b) {
            block(low);
            ASSERT_TRUE(v->ptt.get()) << b;
        }
        block(low);
        EXPECT_FALSE(v->ptt.get());
        EXPECT_TRUE(m->pttReleased.load());
    }
}

TEST_F(TxChain, ABlockThatEndsEarlyTakesNoVoxStep)
{
    openMicrophone();
    request(v, [this] {
        v->foregroundDisplay.requestSet(true);
        v->useVox.requestSet(true);
        v->SendIQ.requestSet(true);
        v->OwnerID.requestSet(3); // IQ only
    });
    deliverLevel(0.9f);
    request(v, [this] { v->processRxChunk(buff<complexf>(512, complexf{}), 7074000, 48000, {}, 0.0, 0); });
    EXPECT_FALSE(v->ptt.get());
    // No new level is delivered: the 0.9 peak from before must still be waiting, because the
    // IQ-only block ended before the VOX step could use it.
    request(v, [this] { v->OwnerID.requestSet(0); });
    request(v, [this] { v->processRxChunk(buff<complexf>(512, complexf{}), 7074000, 48000, {}, 0.0, 0); });
    EXPECT_TRUE(v->ptt.get());
}

} // namespace
} // namespace vc
