// The IQ corrector on imbalanced tones: the image shrinks by more than 30 dB
// within 4 M samples and the corrections land on the values that undo the front
// end's errors; the estimator's counts (gathering, analysed buffers, estimates,
// averaging, restarts, ramps) are exact; a target selects which image is
// cleaned best; and diverged or non-finite states recover instead of sticking.
#include "dsp/iq/iq_corrector.h"
#include "dsp/iq/iq_corrector_analysis.h"
#include "dsp/iq/iq_corrector_tables.h"
#include "tests/dsp/iq/iq_signal.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <numeric>
#include <string>
#include <type_traits>
#include <vector>

namespace vc {
namespace {

// The corrector's working buffers are its own; it is owned through a pointer.
static_assert(!std::is_copy_constructible_v<iqCorrector> && !std::is_copy_assignable_v<iqCorrector>);

using testing::imbalancedFrontEnd;
using testing::imageRejectionDb;

constexpr int analysedBufferSamples = 2 * iqCorrector::gatherSize;  // every second working buffer is analysed

// Runs `samples` samples of `source` through the corrector in blocks of
// `blockSize`, keeping the last `tail` output samples.
std::vector<complexf> run(iqCorrector* c, imbalancedFrontEnd& source, std::int64_t samples, std::uint32_t blockSize,
                          std::size_t tail = 0)
{
    std::vector<complexf> kept;
    for (std::int64_t done = 0; done < samples;) {
        const auto n = std::uint32_t(std::min<std::int64_t>(blockSize, samples - done));
        buff<complexf> block(n);
        source.fill(block);
        iqCorrectorProcessBuff(c, block);
        done += n;
        if (samples - done < std::int64_t(tail) + n) kept.insert(kept.end(), block.begin(), block.end());
    }
    if (kept.size() > tail) kept.erase(kept.begin(), kept.end() - std::ptrdiff_t(tail));
    return kept;
}

std::vector<complexf> uncorrected(imbalancedFrontEnd source, std::size_t n)
{
    buff<complexf> b{std::uint32_t(n)};
    source.fill(b);
    std::vector<complexf> v(b.begin(), b.end());
    for (auto& x : v) x -= complexf(float(source.dcI), float(source.dcQ));
    return v;
}

TEST(iqCorrector, ImageOfAToneShrinksByThirtyDbWithinFourMillionSamples)
{
    imbalancedFrontEnd source;
    const double before = imageRejectionDb(uncorrected(source, 65536), 0.1);
    iqCorrectorPtr c(iqCorrectorCreate(0.0f, 0.0f));
    const std::vector<complexf> tail = run(c.get(), source, 4'000'000, 500, 65536);
    const double after = imageRejectionDb(tail, 0.1);
    std::printf("image rejection %.1f dB -> %.1f dB after 4 M samples, %d estimates\n", before, after,
                c->estimatesFormed);
    EXPECT_LT(before, 35.0);
    EXPECT_GE(after - before, 30.0);
    // The corrections that undo the front end: I*(1+a) must equal Q*(1-a)/(1+g),
    // and the symmetric cross terms split the phase error between the branches.
    EXPECT_NEAR(c->amplitude, source.gainError / (2.0 + source.gainError), 5e-4);
    EXPECT_NEAR(c->phase, -source.phaseError / 2.0, 5e-4);
    EXPECT_EQ(c->divergenceResets, 0);
}

TEST(iqCorrector, TargetSelectsTheImageThatIsCleanedBest)
{
    // Q lags by 0.05 samples: the phase error is 0.016 rad at 0.05 fs and 0.094 rad
    // at 0.3 fs, so one correction cannot clean both images.
    for (const float target : {-0.05f, -0.3f}) {
        imbalancedFrontEnd source;
        source.tones = {0.05, 0.3};
        source.period = 20;
        source.amplitude = 0.2;
        source.phaseError = 0.0;
        source.delay = 0.05;
        iqCorrectorPtr c(iqCorrectorCreate(0.0f, 0.0f));
        iqCorrectorSetTarget(c.get(), target);
        const std::vector<complexf> tail = run(c.get(), source, 4'000'000, 512, 65536);
        const double chosen = imageRejectionDb(tail, -target);
        const double other = imageRejectionDb(tail, target == -0.05f ? 0.3 : 0.05);
        std::printf("target %.2f: image rejection %.1f dB there, %.1f dB at the other tone\n", target, chosen, other);
        EXPECT_GT(chosen, 60.0) << target;
        EXPECT_GT(chosen - other, 30.0) << target;
    }
}

TEST(iqCorrector, GatheringAnalysesEverySecondWorkingBufferAndEstimatesAfterSixtyFourPoweredBlocks)
{
    imbalancedFrontEnd source;
    iqCorrectorPtr c(iqCorrectorCreate(0.0f, 0.0f));
    buff<complexf> block(512);
    auto feed = [&](int blocks) {
        for (int b = 0; b < blocks; ++b) {
            source.fill(block);
            iqCorrectorProcessBuff(c.get(), block);
        }
    };
    feed(23);
    EXPECT_EQ(c->fillPosition, 23 * 512);
    feed(1);  // 12288 samples: one full working buffer, passed over
    EXPECT_EQ(c->fillPosition, 0);
    EXPECT_EQ(c->buffersSeen, 1);
    EXPECT_EQ(c->blocksAccumulated, 0);
    feed(24);  // 24576 samples: the first analysis, of four powered blocks
    EXPECT_EQ(c->buffersSeen, 0);
    EXPECT_EQ(c->blocksAccumulated, 4);
    EXPECT_GT(c->signalPower, 0.0f);

    // 16 analysed buffers make 64 powered blocks, which is not yet more than 64.
    feed(15 * 48);
    EXPECT_EQ(c->blocksAccumulated, 64);
    EXPECT_EQ(c->estimatesFormed, 0);
    EXPECT_EQ(c->phase, 0.0f);
    feed(48);
    EXPECT_EQ(c->blocksAccumulated, 0);
    EXPECT_EQ(c->estimatesFormed, 1);
    EXPECT_EQ(c->historyCount, 1);
    EXPECT_EQ(c->historyIndex, 1);
    EXPECT_EQ(c->phase, c->phaseHistory[0]);

    // From then on one estimate per 17 analysed buffers; the corrections are the
    // mean of the newest four.
    for (int estimate = 2; estimate <= 6; ++estimate) {
        feed(17 * 48);
        ASSERT_EQ(c->estimatesFormed, estimate);
        EXPECT_EQ(c->historyCount, std::min(estimate, 4));
        EXPECT_EQ(c->historyIndex, estimate % 4);
    }
    EXPECT_FLOAT_EQ(c->phase, std::accumulate(c->phaseHistory.begin(), c->phaseHistory.end(), 0.0f) / 4.0f);
    EXPECT_FLOAT_EQ(c->amplitude,
                    std::accumulate(c->amplitudeHistory.begin(), c->amplitudeHistory.end(), 0.0f) / 4.0f);
}

// Until the first estimate the corrections are zero, so the output is the input
// less the running DC estimates, dc += 0.0001 (x - dc), here followed in double.
TEST(iqCorrector, RemovesDcWithATimeConstantOfTenThousandSamples)
{
    imbalancedFrontEnd source;
    source.dcI = 0.3;
    source.dcQ = -0.2;
    iqCorrectorPtr c(iqCorrectorCreate(0.0f, 0.0f));
    double dcI = 0.0, dcQ = 0.0;
    double worst = 0.0;
    for (int done = 0; done < 100'000;) {
        buff<complexf> block(509);  // odd, so the blocks do not fall on groups of four
        source.fill(block);
        std::vector<complexf> in(block.begin(), block.end());
        iqCorrectorProcessBuff(c.get(), block);
        for (std::uint32_t i = 0; i < block.size(); ++i) {
            dcI += 0.0001 * (in[i].real() - dcI);
            dcQ += 0.0001 * (in[i].imag() - dcQ);
            worst = std::max(worst, std::abs(std::complex<double>(block[i].real() - (in[i].real() - dcI),
                                                                  block[i].imag() - (in[i].imag() - dcQ))));
        }
        done += int(block.size());
    }
    EXPECT_LT(worst, 5e-6);
    EXPECT_NEAR(c->dcI, 0.3, 2e-3);
    EXPECT_NEAR(c->dcQ, -0.2, 2e-3);
    EXPECT_EQ(c->estimatesFormed, 0);
}

TEST(iqCorrector, TheRestOfABlockThatDoesNotFitIsNotGathered)
{
    imbalancedFrontEnd source;
    iqCorrectorPtr c(iqCorrectorCreate(0.0f, 0.0f));
    buff<complexf> large(12000), small(1000);
    source.fill(large);
    iqCorrectorProcessBuff(c.get(), large);
    source.fill(small);
    iqCorrectorProcessBuff(c.get(), small);
    EXPECT_EQ(c->fillPosition, 0);
    EXPECT_EQ(c->buffersSeen, 1);
    // Had the 712 samples beyond the full buffer been kept, this would be 1712.
    iqCorrectorProcessBuff(c.get(), small);
    EXPECT_EQ(c->fillPosition, 1000);
}

TEST(iqCorrector, SilenceAndBlocksBelowThePowerFloorNeverFormAnEstimate)
{
    for (const float level : {0.0f, 1e-3f}) {
        iqCorrectorPtr c(iqCorrectorCreate(0.00006f, -0.0045f));
        buff<complexf> block(4096);
        for (int b = 0; b < 500; ++b) {
            for (std::uint32_t i = 0; i < block.size(); ++i) block[i] = complexf(i % 2 ? level : -level, 0.0f);
            iqCorrectorProcessBuff(c.get(), block);
        }
        EXPECT_EQ(c->estimatesFormed, 0) << level;
        EXPECT_EQ(c->blocksAccumulated, 0) << level;
        EXPECT_EQ(c->phase, 0.00006f);
        EXPECT_EQ(c->amplitude, -0.0045f);
    }
}

// Alternating (+-1, 0) keeps the DC estimates near zero, so the output shows the
// corrections directly: re' = re (1 + a), im' = re p (1 - a).
TEST(iqCorrector, CorrectionsRampAcrossTheBlockFromTheStartToTheReachedValues)
{
    const float phase = 0.02f, amplitude = 0.01f;
    iqCorrectorPtr c(iqCorrectorCreate(phase, amplitude));
    EXPECT_EQ(c->startPhase, 0.0f);
    const std::uint32_t n = 101;
    for (int round = 0; round < 2; ++round) {
        buff<complexf> b(n);
        for (std::uint32_t i = 0; i < n; ++i) b[i] = complexf(i % 2 ? -1.0f : 1.0f, 0.0f);
        iqCorrectorProcessBuff(c.get(), b);
        for (std::uint32_t i = 0; i < n; ++i) {
            const double ramp = round == 0 ? double(i) / double(n - 1) : 1.0;
            const double a = amplitude * ramp, p = phase * ramp;
            const double re = i % 2 ? -1.0 : 1.0;
            ASSERT_NEAR(b[i].real(), re * (1 + a), 5e-4) << round << " " << i;
            ASSERT_NEAR(b[i].imag(), re * p * (1 - a), 5e-5) << round << " " << i;
        }
        EXPECT_EQ(c->startPhase, phase);
        EXPECT_EQ(c->startAmplitude, amplitude);
    }
}

TEST(iqCorrector, OneSampleBlockGetsTheReachedCorrectionsAndEmptyBlocksOnlyCopyThem)
{
    iqCorrectorPtr c(iqCorrectorCreate(0.02f, 0.01f));
    complexf none{};
    iqCorrectorProcess(c.get(), &none, 0);
    EXPECT_EQ(c->startPhase, 0.02f);
    EXPECT_EQ(c->startAmplitude, 0.01f);
    EXPECT_EQ(c->dcI, 0.0f);
    EXPECT_EQ(c->fillPosition, 0);

    iqCorrectorPtr d(iqCorrectorCreate(0.02f, 0.01f));
    complexf x(0.5f, 0.25f);
    iqCorrectorProcess(d.get(), &x, 1);
    const float re = 0.5f - 0.0001f * 0.5f, im = 0.25f - 0.0001f * 0.25f;
    EXPECT_FLOAT_EQ(x.real(), (re + im * 0.02f) * 1.01f);
    EXPECT_FLOAT_EQ(x.imag(), (im + re * 0.02f) * 0.99f);
    EXPECT_EQ(d->fillPosition, 1);
}

TEST(iqCorrector, SetTargetClampsToTheSpectrumAndPassesOverTwoAnalysedBuffers)
{
    const struct {
        float w;
        std::int32_t bin;
    } cases[] = {{0.0f, 2048}, {0.7f, 4096}, {0.5f, 4096}, {-0.5f, 0},  {-3.0f, 0},
                 {0.1f, 2457}, {-0.1f, 1638}, {std::numeric_limits<float>::quiet_NaN(), 2048}};
    for (const auto& t : cases) {
        iqCorrectorPtr c(iqCorrectorCreate(0.0f, 0.0f));
        iqCorrectorSetTarget(c.get(), t.w);
        EXPECT_EQ(c->targetBin, t.bin) << t.w;
        EXPECT_EQ(c->restartPending, 1);
    }

    imbalancedFrontEnd source;
    iqCorrectorPtr c(iqCorrectorCreate(0.001f, 0.002f));
    run(c.get(), source, analysedBufferSamples, 512);
    EXPECT_EQ(c->blocksAccumulated, 4);
    iqCorrectorSetTarget(c.get(), 0.25f);
    EXPECT_EQ(c->phase, 0.001f);
    EXPECT_EQ(c->amplitude, 0.002f);
    run(c.get(), source, analysedBufferSamples, 512);
    EXPECT_EQ(c->restartPending, 0);
    EXPECT_EQ(c->blocksAccumulated, -1);
    EXPECT_EQ(c->powerReference, 0.0f);
    run(c.get(), source, analysedBufferSamples, 512);
    EXPECT_EQ(c->blocksAccumulated, 0);
    run(c.get(), source, analysedBufferSamples, 512);
    EXPECT_EQ(c->blocksAccumulated, 4);
}

TEST(iqCorrector, SharedTablesHoldTheWindowAndTheBinWeights)
{
    const buff<float>& w = iqCorrectorWindow();
    ASSERT_EQ(w.size(), 4096u);
    EXPECT_NEAR(w[0], 0.00006f, 1e-6);
    EXPECT_NEAR(w[4095], 0.00006f, 1e-6);
    EXPECT_NEAR(w[2047], 1.0f, 1e-5);
    for (std::uint32_t i = 0; i < 4096; ++i) ASSERT_FLOAT_EQ(w[i], w[4095 - i]);
    const float* b = iqCorrectorBinWeights();
    EXPECT_FLOAT_EQ(b[0], 1.00001f);
    EXPECT_NEAR(b[163], std::exp(-4.0) + 0.00001, 1e-7);
    EXPECT_FLOAT_EQ(b[4095], 0.00001f);
}

// A diverged estimate used to be ramped into every block, with an "@" line each
// time; now it puts the estimator back to the creation values once, says so
// once, and the estimation starts again and converges.
TEST(iqCorrector, DivergedEstimateRestartsFromTheCreationValuesOnce)
{
    imbalancedFrontEnd source;
    iqCorrectorPtr c(iqCorrectorCreate(0.00006f, -0.0045f));
    c->amplitude = 12.0f;
    c->amplitudeHistory = {12.0f, 12.0f, 12.0f, 12.0f};
    c->historyCount = 4;

    ::testing::internal::CaptureStdout();
    run(c.get(), source, 17 * analysedBufferSamples, 512);
    EXPECT_EQ(c->divergenceResets, 1);
    EXPECT_EQ(c->amplitude, -0.0045f);
    EXPECT_EQ(c->phase, 0.00006f);
    EXPECT_EQ(c->historyCount, 0);
    const std::vector<complexf> tail = run(c.get(), source, 3'000'000, 512, 65536);
    const std::string out = ::testing::internal::GetCapturedStdout();
    EXPECT_EQ(out, "@\r\n");
    EXPECT_EQ(c->divergenceResets, 1);
    EXPECT_GT(imageRejectionDb(tail, 0.1), 60.0);
}

TEST(iqCorrector, NonFiniteWeightsCountAsZero)
{
    iqCorrectorPtr c(iqCorrectorCreate(0.0f, 0.0f));
    std::fill_n(c->correlation.get(), 4096, complexf(1.0f, -1.0f));
    std::fill_n(c->binPower.get(), 4096, 1.0f);
    const complexf finite = iqCorrectorMetric(*c, c->correlation.get());
    c->binPower[1000] = c->binPower[4096 - 1000] = std::numeric_limits<float>::infinity();
    c->binPower[1500] = std::numeric_limits<float>::quiet_NaN();
    const complexf guarded = iqCorrectorMetric(*c, c->correlation.get());
    ASSERT_TRUE(std::isfinite(guarded.real()) && std::isfinite(guarded.imag()));
    // Bins 1000 and 3096 (inf/inf) and 1500, 2596 (NaN either side) drop out;
    // 1000 and 1500 lie beyond 186 bins from the centre and weigh 1 each.
    EXPECT_NEAR(guarded.real(), finite.real() - 4.0f * (1.0f / 1.01f), 1e-2);
}

TEST(iqCorrector, ABurstOfNonFiniteSamplesDoesNotStopTheCorrector)
{
    imbalancedFrontEnd source;
    iqCorrectorPtr c(iqCorrectorCreate(0.0f, 0.0f));
    run(c.get(), source, 1'000'000, 512);
    const int estimates = c->estimatesFormed;
    // An infinite burst makes an infinite block power and DC estimate, a NaN burst
    // NaN ones; both used to stay in the state for good.
    const float inf = std::numeric_limits<float>::infinity(), nan = std::numeric_limits<float>::quiet_NaN();
    for (const complexf bad : {complexf(inf, -inf), complexf(nan, nan)}) {
        buff<complexf> burst(512, bad);
        iqCorrectorProcessBuff(c.get(), burst);
        run(c.get(), source, 100'000, 512);
    }
    const std::vector<complexf> tail = run(c.get(), source, 3'000'000, 512, 65536);
    for (const complexf& x : tail) ASSERT_TRUE(std::isfinite(x.real()) && std::isfinite(x.imag()));
    EXPECT_TRUE(std::isfinite(c->phase) && std::isfinite(c->amplitude));
    EXPECT_GT(c->estimatesFormed, estimates + 3);
    EXPECT_GT(imageRejectionDb(tail, 0.1), 60.0);
}

} // namespace
} // namespace vc
