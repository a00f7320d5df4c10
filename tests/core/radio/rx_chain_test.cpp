// The receive chain end to end: a tone radio's blocks through a transceiver to
// audio, meters and notices, at the rates receivers run at, with the gain-stage
// change-over, the diversity pair, the raw IQ copy and the blocks it must drop.
#include <cmath>
#include <complex>
#include <cstdio>
#include <numbers>
#include <vector>

#include <gtest/gtest.h>

#include "core/radio/proxy_mod_demod.h"
#include "core/radio/rx_noise_stage.h"
#include "dsp/buffer/array_handle.h"
#include "dsp/resample/split_rate_ratio.h"
#include "radio_harness.h"
#include "support/log_capture.h"
#include "support/tone_measure.h"
#include "support/tone_radio.h"

namespace vc {
namespace {

// Notices reach plain function pointers: one recording per process, reset by each fixture.
struct Recorded {
    std::vector<float> audio;
    std::vector<double> strengths;
    std::vector<std::vector<complexf>> iq;
    std::vector<double> iqCentres;
    std::vector<int> iqRates;
};
// Points at the running fixture's recording and is null between tests. A notice arriving then
// still frees its handle but records nothing.
Recorded* recorded = nullptr;

void onAudio(arrayHandle* h)
{
    const buff<float> b = arrayBuff<float>(h);
    if (recorded) recorded->audio.insert(recorded->audio.end(), b.begin(), b.end());
    // The callback owns the handle, so it is deleted whether or not anything was recorded, and
    // only after the samples have been copied out.
    delete h;
}
void onStrength(double value)
{
    if (recorded) recorded->strengths.push_back(value);
}
void onIQ(arrayHandle* h, double centre, int rate)
{
    const buff<complexf> b = arrayBuff<complexf>(h);
    if (recorded) {
        recorded->iq.emplace_back(b.begin(), b.end());
        recorded->iqCentres.push_back(centre);
        recorded->iqRates.push_back(rate);
    }
    delete h;
}

using test::peak;
using test::toneFrequency;

// A mode that keeps what the filter hands it; its audio is the real part, or an
// interleaved pair of it when `stereo` is set.
class RecordingMode : public modDemod {
public:
    using modDemod::modDemod;
    // Stores a copy of each filter block before making audio from it, so tests can compare the
    // filter's output apart from the gain stages that follow.
    buff<float> demodulate(buff<complexf> iq) override
    {
        seen.emplace_back(iq.begin(), iq.end());
        buff<float> audio(stereo ? 2 * iq.size() : iq.size());
        for (std::uint32_t i = 0; i < audio.size(); ++i) {
            // In stereo each complex sample serves two floats: indices 6 and 7 both read iq[3],
            // and the odd one is negated. The sign then tells left from right.
            const float left = iq[stereo ? i / 2 : i].real();
            audio[i] = stereo && (i & 1) != 0 ? -left : left;
        }
        return audio;
    }
    std::vector<std::vector<complexf>> seen;
    bool stereo = false;
};

struct RxChain : ::testing::Test {
    // Declared before the radio so that it is destroyed after it, since the radio runs on a strand
    // this engine made.
    test::ParkedEngine engine;
    Recorded rec;
    std::shared_ptr<test::ToneRadio> radio;

    RxChain() { recorded = &rec; }
    ~RxChain() override
    {
        // Delivers the notices still waiting while the recording can take them. The pointer is
        // cleared last, because rec is destroyed once this body has ended.
        engine.updates();
        engine.pool.runRenderUpdates();
        recorded = nullptr;
    }

    // The tone radio with its receiver at 14 MHz, a started transceiver at `vfo`
    // with `mode`, audio and signal strength bound.
    std::shared_ptr<vtrx> build(std::int32_t rate, std::int64_t tone, std::int64_t vfo, std::shared_ptr<modDemod> mode)
    {
        radio = std::make_shared<test::ToneRadio>(engine.ownStrand(), tone, 0.1f, rate, 14000000);
        // A packet is as long as a full block at this rate, so feed() can count in blocks. Above
        // 48 kHz the very first block is the exception, as it closes after 512 samples.
        radio->packet = static_cast<std::int32_t>(rxBlockSize(rate));
        return addVtrx(vfo, std::move(mode));
    }
    std::shared_ptr<vtrx> addVtrx(std::int64_t vfo, std::shared_ptr<modDemod> mode)
    {
        radio->addVtrx(vfo, 0, 0);
        // The transceiver is added through the radio's strand, so the list is read only after that
        // work has settled; back() is then the new one.
        engine.settle(radio);
        auto v = radio->vtrxs().back();
        v->setModulation(std::move(mode));
        v->start();
        v->SendAudio.requestSet(true);
        v->newAudio.bind(&onAudio);
        v->signalStrength.bind(&onStrength, v.get());
        engine.settle(radio);
        return v;
    }
    // Goes through a whole round for every block: the strands finish their work first, then the
    // updates and render updates deliver the notices. Tests can therefore read the recording
    // straight after this returns.
    void feed(int blocks)
    {
        for (int i = 0; i < blocks; ++i) {
            radio->feedOnce();
            engine.settle(radio);
            engine.updates();
            engine.pool.runRenderUpdates();
        }
    }
    std::shared_ptr<proxyModDemod> proxy() { return std::make_shared<proxyModDemod>(engine.global); }
};

TEST_F(RxChain, ToneScenarioGivesTheToneAtItsLevelAndFollowsTheVfo)
{
    const auto v = build(48000, 14003000, 14001000, proxy());
    // At 48 kHz each fed block makes one filter block, so the first strength reading is due after
    // 18 * 512 = 9216 samples, which is 192 ms.
    for (int block = 1; block <= 18; ++block) {
        feed(1);
        EXPECT_EQ(rec.strengths.empty(), block < 18) << "filter block " << block;
    }
    ASSERT_EQ(rec.strengths.size(), 1u);
    EXPECT_NEAR(rec.strengths[0], -10.0, 0.05);
    EXPECT_TRUE(v->TuningValid.get());

    // 94 blocks of 512 are 48128 samples, just over a second. Taking off the 18 already fed brings
    // the total to 188 blocks.
    feed(2 * 94 - 18); // 2 s
    EXPECT_EQ(radio->receivers[0].frequency.load(), 14000000);
    // Only the last 48000 samples are measured, which keeps the filter's and the gain control's
    // start-up out of the result.
    const std::size_t second = rec.audio.size() - 48000;
    EXPECT_NEAR(toneFrequency(rec.audio, second, 48000), 2000.0, 1.0);
    // The tone enters at 0.1 and the gain control lifts it to the volume divided by 1.2, about
    // 0.833 at full volume.
    EXPECT_NEAR(peak(rec.audio, second), 1.0f / 1.2f, 0.01f / 1.2f);
    std::printf("tone %.3f Hz, peak %.5f, strength %.3f dB\n", toneFrequency(rec.audio, second, 48000),
                peak(rec.audio, second), v->signalStrength.get());

    // The tone now lies 2000 Hz below the VFO instead of above it, so the audio frequency expected
    // further down stays the same.
    v->vfo.requestSet(14005000);
    engine.settle(radio);
    // 48000 / 16 is 3000 Hz. A move larger than that shows the receiver itself was retuned, not
    // just the mixer offset.
    EXPECT_GT(std::abs(radio->receivers[0].frequency.load() - 14000000), 48000 / 16);
    const std::size_t moved = rec.audio.size();
    feed(2 * 94);
    const std::size_t last = rec.audio.size() - 48000;
    // Makes sure the measured second begins after the retune, so no audio from the old frequency
    // is mixed in.
    ASSERT_GT(last, moved);
    EXPECT_NEAR(toneFrequency(rec.audio, last, 48000), 2000.0, 1.0);
    EXPECT_NEAR(peak(rec.audio, last), 1.0f / 1.2f, 0.01f / 1.2f);
    EXPECT_NEAR(v->signalStrength.get(), -10.0, 0.05);
    EXPECT_TRUE(v->TuningValid.get());
}

TEST_F(RxChain, AVfoBeyondAPinnedReceiverGetsZerosNotTheAlias)
{
    const auto v = build(48000, 14003000, 14001000, proxy());
    // A second transceiver on the only receiver allowed keeps its centre at 14 MHz, so the first
    // one's VFO can be moved out of its reach.
    const auto pinning = addVtrx(14001000, proxy());
    // Both transceivers share one recording; with this one's audio off, the samples checked below
    // come from v alone.
    pinning->SendAudio.requestSet(false);
    ASSERT_EQ(radio->maxHwReceivers.get(), 1);
    // 50 kHz from the centre is outside the 24 kHz either side that 48 kHz sampling covers. Mixing
    // by 50 kHz would act like mixing by 2 kHz, and the tone at 3 kHz would be heard at 1 kHz.
    v->vfo.requestSet(14050000);
    engine.settle(radio);
    ASSERT_EQ(radio->receivers.size(), 1u);
    ASSERT_EQ(radio->receivers[0].frequency.load(), 14000000);
    rec.audio.clear();
    feed(40);
    EXPECT_EQ(peak(rec.audio, 0), 0.0f);
    // Silence reads as a finite floor rather than the minus infinity a logarithm of zero would
    // give.
    EXPECT_EQ(v->signalStrength.get(), -1800.0);
    EXPECT_FALSE(v->TuningValid.get());
}

TEST_F(RxChain, EveryReceiverRateReachesTheModeRate)
{
    struct row {
        std::int32_t rate;
        // The whole-number decimation that comes first; 0 marks a rate too low to be received at
        // all.
        std::int32_t R;
        // The fractional step after it, up by L and down by M. Both stay 0 when the decimation
        // alone reaches 48 kHz.
        std::int64_t L, M;
    };
    // For 250000, dividing by 4 gives 62500, and 62500 * 96 / 125 is 48000. For 2000000, dividing
    // by 32 gives the same 62500 and so the same fraction.
    for (const row& r : {row{24000, 0, 0, 0}, row{48000, 1, 0, 0}, row{192000, 4, 0, 0}, row{384000, 8, 0, 0},
                         row{250000, 4, 96, 125}, row{2000000, 32, 96, 125}}) {
        SCOPED_TRACE(r.rate);
        rec = Recorded{};
        const auto v = build(r.rate, 14003000, 14001000, proxy());
        if (r.R == 0) {
            feed(20);
            EXPECT_FALSE(v->bandwidthSufficient.get());
            EXPECT_EQ(v->demodulated(), 0u);
            EXPECT_TRUE(rec.audio.empty());
            continue;
        }
        feed(1);
        if (r.rate == 48000) {
            EXPECT_EQ(v->filterBlocks(), 1u);
        }
        // Counting starts after the first packet, because the short first block would otherwise
        // upset the expected number at the higher rates.
        const std::uint64_t before = v->demodulated();
        feed(2 * 94);
        EXPECT_TRUE(v->bandwidthSufficient.get());
        EXPECT_EQ(v->rxMixer().decimation(), r.R);
        EXPECT_EQ(v->resampler().interpolation(), r.L);
        EXPECT_EQ(v->resampler().decimation(), r.M);
        // One filter block per 512 samples at the mode rate, whatever the input blocks.
        const double blocks = 2.0 * 94 * rxBlockSize(r.rate) / (double(r.rate) / 48000.0) / 512.0;
        // At 250000 this is 188 * 4096 / 5.2083 / 512, about 288.8. The tolerance of one covers
        // the partial filter block at either end of the count.
        EXPECT_NEAR(double(v->demodulated() - before), blocks, 1.0);
        if (r.rate == 48000) {
            EXPECT_EQ(v->demodulated() - before, 2u * 94u);
        }
        const std::size_t second = rec.audio.size() - 48000;
        EXPECT_NEAR(toneFrequency(rec.audio, second, 48000), 2000.0, 1.0);
        EXPECT_NEAR(v->signalStrength.get(), -10.0, 0.1);
        std::printf("rate %d: tone %.3f Hz, strength %.3f dB\n", r.rate, toneFrequency(rec.audio, second, 48000),
                    v->signalStrength.get());
    }
}

TEST_F(RxChain, TheResamplerIsMadeOnceAndKept)
{
    const auto v = build(250000, 14003000, 14001000, proxy());
    feed(2);
    // Taken once two packets have gone through, so the resampler exists. The same address 20
    // packets later shows that its filter table was not built anew for each block.
    const void* filter = v->resampler().filter().data();
    feed(20);
    EXPECT_EQ(v->resampler().filter().data(), filter);
    EXPECT_EQ(v->resampler().interpolation(), 96);
}

// Blocks handed to processRxChunk by the test, on the transceiver's strand as
// the radio would (the harness runs nothing else meanwhile).
struct DirectChain : RxChain {
    std::shared_ptr<RecordingMode> mode = std::make_shared<RecordingMode>(engine.global);
    std::shared_ptr<vtrx> v;

    // The mode member is initialised before this body runs, so it can be handed over here while
    // the fixture keeps its own pointer for reading what was seen.
    DirectChain() { v = build(48000, 14003000, 14001000, mode); }

    // The phase starts at phase0 radians and advances by 2 * pi * cyclesPerSample per sample: 0.04
    // is 1920 Hz at 48 kHz, and 0 gives a constant level. Blocks join smoothly only if the caller
    // passes the matching phase0.
    static buff<complexf> tone(double cyclesPerSample, float amplitude, std::uint32_t n, double phase0 = 0.0)
    {
        buff<complexf> b(n);
        for (std::uint32_t i = 0; i < n; ++i)
            b[i] = std::polar(amplitude, static_cast<float>(phase0 + 2 * std::numbers::pi * cyclesPerSample * i));
        return b;
    }
};

TEST_F(DirectChain, DiversityCombinesTheTwoAdcsAndLeavesTheirBlocksAlone)
{
    // A bit mask of inputs: 3 takes ADC 0 and ADC 1 together, 1 takes ADC 0 alone.
    v->ADCs.requestSet(3);
    v->ADC1Gain.requestSet(1.0);
    // With gain 1, turning the second input by 180 degrees negates it, so the combined signal is a
    // - b. That is the block the reference transceiver is fed below.
    v->ADC1Phase.requestSet(180.0);
    engine.settle(radio);
    auto reference = std::make_shared<RecordingMode>(engine.global);
    const auto plain = addVtrx(14001000, reference);

    for (int k = 0; k < 6; ++k) {
        const buff<complexf> a = tone(0.04, 0.1f, 512, k);
        const buff<complexf> b = tone(-0.03, 0.05f, 512, 2 * k);
        const std::vector<complexf> aBefore(a.begin(), a.end());
        v->processRxChunk(a, 14000000, 48000, {}, 0.0, 0);
        EXPECT_EQ(mode->seen.size(), static_cast<std::size_t>(k)); // waits for ADC 1
        v->processRxChunk(b, 14000000, 48000, {}, 0.0, 1);
        // The two inputs must be combined in a buffer of their own: the caller still holds this
        // block, and writing into it would change the caller's samples too.
        EXPECT_EQ(std::vector<complexf>(a.begin(), a.end()), aBefore);
        buff<complexf> difference(512);
        for (std::uint32_t i = 0; i < 512; ++i) difference[i] = a[i] - b[i];
        plain->processRxChunk(difference, 14000000, 48000, {}, 0.0, 0);
    }
    ASSERT_EQ(mode->seen.size(), 6u);
    ASSERT_EQ(reference->seen.size(), 6u);
    // Both chains began with empty filters and got equal input, so their outputs can be compared
    // sample by sample. The small tolerance covers float rounding in the rotation.
    for (std::size_t k = 0; k < 6; ++k)
        for (std::size_t i = 0; i < 512; ++i) ASSERT_LT(std::abs(mode->seen[k][i] - reference->seen[k][i]), 1e-6f);
}

// What the chain adds to the receive latency: the receive filter's half length
// (a linear-phase kernel of 1536 taps delays by 767.5 samples at 48 kHz), and at
// higher rates the half-band stages' few output samples on top.
TEST_F(DirectChain, ASampleReachesTheModeAfterTheFilterDelay)
{
    for (const std::int32_t rate : {48000, 192000}) {
        mode->seen.clear();
        const std::uint32_t n = rxBlockSize(rate);
        const std::uint32_t R = static_cast<std::uint32_t>(rate / 48000);
        const std::uint32_t silent = 8;
        // Eight silent blocks flush the filter and eight at a constant level follow. In mode
        // samples the step enters at 8 * 512 = 4096 for both rates, since 2048 / 4 is 512 as well.
        for (std::uint32_t k = 0; k < silent + 8; ++k) {
            // The centre equals the VFO, so nothing is shifted in frequency and the step stays a
            // plain change of level.
            v->processRxChunk(k < silent ? buff<complexf>(n, 0.0f, 0.0f) : tone(0.0, 0.1f, n), 14001000, rate, {}, 0.0, 0);
        }
        std::vector<complexf> all;
        for (const auto& b : mode->seen) all.insert(all.end(), b.begin(), b.end());
        // Rate changes restart the fill, so the mode's stream starts with this rate's
        // first block; the filter's delay line still holds the previous rate's tail
        // for its first 1536 samples.
        std::size_t onset = 2048;
        while (onset < all.size() && std::abs(all[onset]) < 0.05f) ++onset;
        // Half of the 0.1 level marks the delay, because a symmetric kernel's step response passes
        // its midpoint at the kernel's centre. The onset is thus expected near 4096 + 767.5.
        const double delay = double(onset) - double(silent * n / R);
        std::printf("rate %d: the step reaches half level %.0f samples (%.2f ms at 48 kHz) after it entered\n", rate,
                    delay, delay / 48.0);
        EXPECT_NEAR(delay, 767.5, rate == 48000 ? 1.0 : 24.0);
    }
}

TEST_F(DirectChain, SendIQCopiesTheBlockAndAnOwnerStopsTheChain)
{
    v->newIQ.bind(&onIQ);
    v->SendIQ.requestSet(true);
    // A non-zero owner ends the chain after the raw copy has gone out: the IQ notice still
    // arrives, but no filter block is made.
    v->OwnerID.set(2, false);
    const buff<complexf> block = tone(0.1, 0.3f, 512);
    v->processRxChunk(block, 14000123, 48000, {}, 0.0, 0);
    engine.pool.runRenderUpdates();
    ASSERT_EQ(rec.iq.size(), 1u);
    EXPECT_EQ(rec.iq[0], std::vector<complexf>(block.begin(), block.end()));
    EXPECT_EQ(rec.iqCentres[0], 14000123.0);
    EXPECT_EQ(rec.iqRates[0], 48000);
    EXPECT_TRUE(mode->seen.empty());
    EXPECT_EQ(v->filterBlocks(), 0u);

    // With the owner back at 0, the same block gives both an IQ copy and, being 512 samples at the
    // mode rate, one filter block at once.
    v->OwnerID.set(0, false);
    v->processRxChunk(block, 14000123, 48000, {}, 0.0, 0);
    engine.pool.runRenderUpdates();
    EXPECT_EQ(rec.iq.size(), 2u);
    EXPECT_EQ(mode->seen.size(), 1u);
}

TEST_F(DirectChain, MalformedBlocksAreDroppedAndLogged)
{
    test::LogCapture log;
    struct row {
        std::int32_t rate;
        std::int32_t adc;
    };
    std::uint64_t dropped = 0;
    for (const row& r : {row{0, 0}, row{-48000, 0}, row{48000, 4}, row{48000, -1}, row{48000, 1 << 20}}) {
        v->ADCs.requestSet(r.adc == 0 ? 1 : 3);
        v->processRxChunk(tone(0.1, 0.1f, 512), 14000000, r.rate, {}, 0.0, r.adc);
        EXPECT_EQ(v->droppedChunks(), ++dropped) << r.rate << " " << r.adc;
        // A good block between them, so each bad one is logged.
        v->ADCs.requestSet(1);
        v->processRxChunk(tone(0.1, 0.1f, 512), 14000000, 48000, {}, 0.0, 0);
    }
    // Each of the five rows is followed by one good block of 512 samples, which makes one filter
    // block. A bad block that got through would raise this count or disturb the fill.
    EXPECT_EQ(mode->seen.size(), 5u);
    EXPECT_EQ(log.count("vtrx drops received blocks of rate 0 from ADC 0"), 1);
    EXPECT_EQ(log.count("vtrx drops received blocks of rate 48000 from ADC 4"), 1);
}

TEST_F(DirectChain, HighRatesSharingFewFactorsKeepTheirChunkLength)
{
    // 8,389,376 Hz: R 128, then 48000 / 65542 = 24000 / 32771: 513 * M * R is
    // past the 32-bit range.
    std::int32_t L = 0, M = 0;
    const std::int32_t rate = 8389376;
    ASSERT_EQ(splitRateRatio(rate, 48000, L, M), 128);
    // 513 * 32771 * 128 is 2,151,874,944, just over the limit of 2,147,483,647. The product is
    // formed in double here so that the check itself cannot overflow.
    ASSERT_GT(513.0 * M * 128, 2147483647.0) << L << "/" << M;
    ASSERT_TRUE(rationalResampler::make(L, M).has_value()) << L << "/" << M;
    const std::uint32_t n = rxBlockSize(rate);
    for (int k = 0; k < 12; ++k) v->processRxChunk(tone(0.0, 0.1f, n), 14001000, rate, {}, 0.0, 0);
    // The input length scaled to 48 kHz and divided by 512, give or take one partial block. A
    // chunk length spoiled by overflow would show up in this count.
    EXPECT_NEAR(double(mode->seen.size()), 12.0 * n * 48000.0 / rate / 512.0, 1.0);
}

TEST_F(DirectChain, GainStagesChangeOverAfterTransmitting)
{
    v->ptt.requestSet(true);
    for (int k = 0; k < 60; ++k) v->processRxChunk(tone(0.04, 0.1f, 512, k), 14001000, 48000, {}, 0.0, 0);
    v->ptt.requestSet(false);
    engine.settle(radio);
    // The receive gain as the transmit period left it. It is the value the blocks below must keep
    // until adaptation starts again.
    const double heldGain = v->rxagc.get()->currentGain();
    for (int k = 1; k <= 60; ++k) {
        const std::size_t before = rec.audio.size();
        // The input grows with every block, so a gain control that is running has to change its
        // gain. An unchanged gain therefore means it is held, not that it has settled.
        v->processRxChunk(tone(0.04, 0.1f * k, 512, k), 14001000, 48000, {}, 0.0, 0);
        engine.pool.runRenderUpdates();
        const float p = peak(rec.audio, before);
        // 29 blocks of 512 samples are about 309 ms of silence after the release of transmit. The
        // receive stage is heard from block 30 on.
        if (k <= 29) {
            EXPECT_EQ(p, 0.0f) << "block " << k << " on the silent transmit stage";
        } else {
            EXPECT_GT(p, 0.0f) << "block " << k;
        }
        // The hold outlasts the silence: up to block 50, about 533 ms, the audio already comes
        // through with the old gain, and only block 51 lets it adapt.
        if (k <= 50) {
            EXPECT_EQ(v->rxagc.get()->currentGain(), heldGain) << "block " << k << " held";
        } else if (k == 51) {
            EXPECT_NE(v->rxagc.get()->currentGain(), heldGain) << "block 51 adapts";
        }
    }
}

// The RMS of b[i + lag] - a[i] relative to a's, in dB, over a steady stretch.
double lagErrorDb(const std::vector<float>& a, const std::vector<float>& b, std::size_t lag, std::size_t from,
                  std::size_t length)
{
    double error = 0.0;
    double power = 0.0;
    // Reads b up to from + length + lag, so the caller must leave that much audio after the
    // stretch. The largest use here ends at 113,153 of 153,600 samples.
    for (std::size_t i = from; i < from + length; ++i) {
        error += (double(b[i + lag]) - a[i]) * (double(b[i + lag]) - a[i]);
        power += double(a[i]) * a[i];
    }
    return 10 * std::log10(error / power);
}

// At strength 0 the reducer's gains are 1: the tone must come out as it would
// unreduced, one frame (512 samples) later, the noise stage carrying the volume.
TEST_F(DirectChain, NoiseReductionAtStrengthZeroKeepsTheToneOneFrameLater)
{
    auto plainMode = std::make_shared<RecordingMode>(engine.global);
    const auto plain = addVtrx(14001000, plainMode);
    mode->rnnoise.requestSet(true);
    mode->rnnoiseSquelch.requestSet(0.0);
    auto runOn = [&](vtrx& t) {
        // Both transceivers write into the same recording, so it is emptied first and each run
        // returns its own audio only.
        rec.audio.clear();
        for (int k = 0; k < 300; ++k) {
            // A steady tone, its phase continuous across blocks.
            t.processRxChunk(tone(0.04, 0.1f, 512, 2 * std::numbers::pi * 0.04 * 512 * k), 14001000, 48000, {}, 0.0, 0);
            engine.pool.runRenderUpdates();
        }
        return rec.audio;
    };
    const std::vector<float> reduced = runOn(*v);
    const std::vector<float> unreduced = runOn(*plain);
    ASSERT_EQ(reduced.size(), unreduced.size());
    // Skips the first 200 blocks, a little over two seconds, so that the gain stages have settled
    // before levels and waveforms are compared.
    const std::size_t from = 200 * 512;
    EXPECT_NEAR(toneFrequency(reduced, from, 48000.0), 1920.0, 1.0);
    EXPECT_NEAR(20 * std::log10(peak(reduced, from) / peak(unreduced, from)), 0.0, 0.1);
    // The match is best at exactly one frame; a sample either way is far worse.
    const double atFrame = lagErrorDb(unreduced, reduced, 512, from, 20 * 512);
    // At -18 dB the error holds about 1.6 % of the tone's power. Being one sample off at 0.04
    // cycles per sample gives a relative error of 2 * sin(0.04 * pi), or 0.25, which is about -12
    // dB; hence the 6 dB margin below.
    EXPECT_LE(atFrame, -18.0);
    EXPECT_LE(atFrame, lagErrorDb(unreduced, reduced, 511, from, 20 * 512) - 6.0);
    EXPECT_LE(atFrame, lagErrorDb(unreduced, reduced, 513, from, 20 * 512) - 6.0);
}

TEST_F(DirectChain, NoiseReductionLeavesTheVolumeToTheNoiseStage)
{
    mode->rnnoise.requestSet(true);
    v->rxagc.get()->Volume.requestSet(0.5f);
    for (int k = 0; k < 200; ++k) v->processRxChunk(tone(0.04, 0.1f, 512, k), 14001000, 48000, {}, 0.0, 0);
    engine.pool.runRenderUpdates();
    rec.audio.clear();
    for (int k = 0; k < 40; ++k) {
        v->processRxChunk(tone(0.04, 0.1f, 512, k), 14001000, 48000, {}, 0.0, 0);
        engine.pool.runRenderUpdates();
    }
    // 0.5 / 1.2 is about 0.417. If both gain stages applied the volume, the peak would be 0.25 /
    // 1.2, about 0.208.
    EXPECT_NEAR(peak(rec.audio, 0), 0.5f / 1.2f, 0.01f);
    EXPECT_EQ(v->noiseAgc()->Volume.get(), 0.5f);
    EXPECT_EQ(v->noiseAgc()->MaxGain.get(), 10.0f);
}

// Interleaved pairs are not one signal: reducing them as mono would smear the
// channels into each other.
TEST_F(DirectChain, StereoAudioGoesOnUnreducedAndIsLoggedOnce)
{
    test::LogCapture log;
    mode->stereo = true;
    mode->rnnoise.requestSet(true);
    for (int k = 0; k < 4; ++k) v->processRxChunk(tone(0.04, 0.1f, 512, k), 14001000, 48000, {}, 0.0, 0);
    engine.pool.runRenderUpdates();
    // Each stereo block has 1024 floats but only 512 are sent, so four blocks give 2048 samples:
    // one channel, not the interleaved pair.
    ASSERT_EQ(rec.audio.size(), 4u * 512u);
    const auto& last = mode->seen.back();
    for (std::size_t i = 0; i < 512; ++i) {
        // Near a zero crossing the sign says nothing reliable, so those samples are left out.
        if (std::abs(last[i].real()) < 1e-3f) continue;
        ASSERT_EQ(rec.audio[3 * 512 + i] > 0.0f, last[i].real() > 0.0f) << i;
    }
    EXPECT_EQ(log.count("vtrx: stereo audio goes on without noise reduction"), 1);
}

// rnnoiseSquelch is a front-end double: outside 0 ... 100 the blended band gains
// would turn negative or unbounded.
TEST(RxNoiseStage, StrengthIsClampedToAPercentageAndNaNMeansEighty)
{
    // 1e300 does not fit in a float, so the limits have to be applied before narrowing. NaN
    // compares false with both limits and needs a case of its own.
    const struct {
        double given;
        float strength;
    } cases[] = {{0.0, 0.0f},     {55.5, 55.5f},  {100.0, 100.0f},  {-5.0, 0.0f},
                 {250.0, 100.0f}, {1e300, 100.0f}, {-1e300, 0.0f}, {std::nan(""), 80.0f}};
    for (const auto& c : cases) EXPECT_EQ(rxNoiseStage::strengthOf(c.given), c.strength) << c.given;
}

TEST_F(DirectChain, AStereoBlockPlaysInterleavedAndSendsItsLeftChannel)
{
    mode->stereo = true;
    // Noise reduction is not switched on here, so this covers the ordinary path. The left channel
    // must be picked out there as well.
    for (int k = 0; k < 4; ++k) v->processRxChunk(tone(0.04, 0.1f, 512, k), 14001000, 48000, {}, 0.0, 0);
    engine.pool.runRenderUpdates();
    ASSERT_EQ(rec.audio.size(), 4u * 512u);
    // Left is the real part and right its negation: a left channel follows the real part's sign.
    const auto& last = mode->seen.back();
    for (std::size_t i = 0; i < 512; ++i) {
        if (std::abs(last[i].real()) < 1e-3f) continue;
        // The last block starts at 3 * 512 in the recording. Had the interleaved pairs been sent,
        // every odd position would carry a negated sample and the signs would disagree.
        ASSERT_EQ(rec.audio[3 * 512 + i] > 0.0f, last[i].real() > 0.0f) << i;
    }
}

} // namespace
} // namespace vc
