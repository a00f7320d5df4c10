// rationalResampler against a double-precision evaluation of the polyphase sum,
// and its tone figures: SINAD of a 1 kHz tone, aliasing, output counts.
#include "dsp/resample/rational_resampler.h"

#include "../design/reference_dsp.h"
#include "support/log_capture.h"

#include <gtest/gtest.h>

#include <limits>
#include <random>
#include <type_traits>

namespace vc {
namespace {

using test::cd;

// A resampler owns its history: copying it would share the history.
static_assert(!std::is_copy_constructible_v<rationalResampler> && !std::is_copy_assignable_v<rationalResampler>);
static_assert(std::is_nothrow_move_constructible_v<rationalResampler> &&
              std::is_nothrow_move_assignable_v<rationalResampler>);

struct ratio {
    std::int32_t l, m;
};

// A resampler of factors the test knows to be good.
rationalResampler made(std::int32_t l, std::int32_t m)
{
    std::optional<rationalResampler> r = rationalResampler::make(l, m);
    if (!r) {
        ADD_FAILURE() << "factors " << l << " " << m << " refused";
        return {};
    }
    return std::move(*r);
}

// Runs x through r in blocks of the given sizes (cycled), asking for outputs with
// views of outSize after every block.
std::vector<cd> run(rationalResampler& r, const std::vector<complexf>& x, const std::vector<std::uint32_t>& blocks,
                    std::uint32_t outSize = 4096)
{
    std::vector<cd> y;
    buff<complexf> out(outSize);
    std::size_t at = 0;
    for (std::size_t b = 0; at < x.size(); ++b) {
        const auto n = std::uint32_t(std::min<std::size_t>(blocks[b % blocks.size()], x.size() - at));
        buff<complexf> view = r.inputBuffer(n);
        EXPECT_EQ(view.size(), n);
        for (std::uint32_t i = 0; i < n; ++i) view[i] = x[at + i];
        at += n;
        for (std::uint32_t count; (count = r.process(out)) > 0;)
            for (std::uint32_t i = 0; i < count; ++i) y.push_back(cd(out[i]));
    }
    return y;
}

std::vector<complexf> randomInput(std::size_t n, unsigned seed)
{
    std::mt19937 gen(seed);
    std::uniform_real_distribution<float> d(-1.0f, 1.0f);
    std::vector<complexf> x(n);
    for (auto& v : x) v = complexf(d(gen), d(gen));
    return x;
}

std::vector<complexf> toneInput(double f, double rate, std::size_t n)
{
    std::vector<complexf> x(n);
    for (std::size_t i = 0; i < n; ++i) x[i] = test::tone(f, rate, std::int64_t(i));
    return x;
}

// Output n = sum over k of x[ceil(nM/L) + k - 47] * h[kL + phase], the input
// preceded by 47 zeros, in double from the stored float taps.
std::vector<cd> reference(const rationalResampler& r, const std::vector<complexf>& x, std::size_t outputs)
{
    const std::int64_t L = r.interpolation(), M = r.decimation(), T = rationalResampler::tapsPerPhase;
    const buff<float>& filter = r.filter();
    std::vector<cd> y(outputs);
    for (std::size_t n = 0; n < outputs; ++n) {
        const std::int64_t first = (std::int64_t(n) * M + L - 1) / L;
        const std::int64_t phase = first * L - std::int64_t(n) * M;
        cd sum = 0;
        for (std::int64_t k = 0; k < T; ++k) {
            const std::int64_t i = first + k - T;
            if (i >= 0 && i < std::int64_t(x.size()))
                sum += cd(x[std::size_t(i)]) * double(filter[std::uint32_t(2 * (T * phase + k))]);
        }
        y[n] = sum;
    }
    return y;
}

class ResamplerRatios : public ::testing::TestWithParam<ratio> {};

TEST_P(ResamplerRatios, MatchesThePolyphaseSumInDouble)
{
    const auto [l, m] = GetParam();
    rationalResampler r = made(l, m);
    // Long enough to pass the counter rebase after L*M outputs at least once.
    const std::size_t inputs = std::max<std::size_t>(3000, std::size_t(2.5 * m * m) + 100);
    const std::vector<complexf> x = randomInput(inputs, unsigned(l * 1000 + m));
    const std::vector<cd> y = run(r, x, {512});
    ASSERT_GT(y.size(), 0u);
    EXPECT_LE(test::relativeRms(y, reference(r, x, y.size())), 1e-6);
}

// The output stream does not depend on the block split, the output view size or
// a request larger than the history.
TEST_P(ResamplerRatios, OutputIsBitIdenticalWhateverTheSplit)
{
    const auto [l, m] = GetParam();
    const std::vector<complexf> x = randomInput(40000, 99);
    rationalResampler whole = made(l, m);
    const std::vector<cd> y = run(whole, x, {40000}, 65536);
    for (const auto& [blocks, outSize] : std::vector<std::pair<std::vector<std::uint32_t>, std::uint32_t>>{
             {{512}, 4096}, {{1, 7, 300, 8191, 13, 9000}, 5}, {{4096, 17}, 1}, {{20000}, 333}}) {
        rationalResampler split = made(l, m);
        EXPECT_EQ(run(split, x, blocks, outSize), y) << blocks.size() << " " << outSize;
    }
}

// K inputs give floor(K*L/M) outputs, one more or less (the 47-tap window's start).
TEST_P(ResamplerRatios, OutputCount)
{
    const auto [l, m] = GetParam();
    for (std::int64_t k : {1, 100, 511, 4096, 30001}) {
        rationalResampler r = made(l, m);
        const std::vector<cd> y = run(r, randomInput(std::size_t(k), 5), {512});
        EXPECT_NEAR(double(y.size()), double(k * l / m), 1.0) << k;
    }
}

// A 1 kHz tone at input rate 48000*M/L: SINAD >= 110 dB at the 48 kHz output.
TEST_P(ResamplerRatios, ToneSinad)
{
    const auto [l, m] = GetParam();
    const double inRate = 48000.0 * m / l;
    rationalResampler r = made(l, m);
    const std::vector<cd> y = run(r, toneInput(1000, inRate, 60000), {512});
    EXPECT_GE(test::sinadDb(y, 1000, 48000, 1000), 110.0);
}

// Tones above the output's Nyquist frequency, up to the input's, fold into the
// output band: each must come out at least 120 dB below its input level.
TEST_P(ResamplerRatios, AliasesAreSuppressed)
{
    const auto [l, m] = GetParam();
    const double inRate = 48000.0 * m / l;
    double worst = -400;
    for (double f = 24500; f < inRate / 2; f += 700)
        for (double sign : {1.0, -1.0}) {
            rationalResampler r = made(l, m);
            const std::vector<cd> y = run(r, toneInput(sign * f, inRate, 20000), {512});
            worst = std::max(worst, 10 * std::log10(test::meanPower(y, 200) + 1e-300));
        }
    EXPECT_LE(worst, -120.0);
}

INSTANTIATE_TEST_SUITE_P(Plans, ResamplerRatios,
                         ::testing::Values(ratio{3, 4}, ratio{96, 125}, ratio{15, 16}, ratio{1, 1}, ratio{2, 3}),
                         [](const auto& info) {
                             return std::to_string(info.param.l) + "_" + std::to_string(info.param.m);
                         });

TEST(RationalResampler, ImpulseRunsThroughThePrototype)
{
    rationalResampler r = made(1, 1);
    std::vector<complexf> x(100, complexf(0.0f, 0.0f));
    x[0] = complexf(1.0f, 0.0f);
    const std::vector<cd> y = run(r, x, {100});
    ASSERT_EQ(y.size(), 100u);
    EXPECT_EQ(y[0], cd(0.0));
    for (std::uint32_t n = 1; n <= 47; ++n) EXPECT_EQ(y[n], cd(r.filter()[2 * (47 - n)])) << n;
    for (std::size_t n = 48; n < y.size(); ++n) EXPECT_EQ(y[n], cd(0.0)) << n;
}

// Far more decimation than interpolation: the next output can start beyond the
// written input, which compaction has to survive.
TEST(RationalResampler, StrongDecimationStaysOnTheReference)
{
    rationalResampler r = made(1, 100);
    const std::vector<complexf> x = randomInput(30000, 3);
    const std::vector<cd> y = run(r, x, {9000, 60});
    ASSERT_GT(y.size(), 250u);
    EXPECT_LE(test::relativeRms(y, reference(r, x, y.size())), 1e-6);
}

// The factors follow from rates outside the engine: those it cannot run give no
// resampler, for the owner to log. The default one, the placeholder, takes input
// and outputs nothing.
TEST(RationalResampler, FactorsItCannotRunGiveNoResampler)
{
    constexpr std::int32_t most = std::numeric_limits<std::int32_t>::max();
    const ratio refused[] = {{0, 4}, {3, 0}, {3, -1}, {-2, 5}, {most / 48000 + 1, 1}, {most, most}};
    for (const auto [l, m] : refused) EXPECT_FALSE(rationalResampler::make(l, m)) << l << " " << m;
    for (const auto [l, m] : {ratio{1, 1}, ratio{most / 48000, 1}, ratio{1, most}})
        EXPECT_TRUE(rationalResampler::make(l, m)) << l << " " << m;

    rationalResampler none;
    buff<complexf> out(100);
    for (std::uint32_t n : {512u, 20000u}) {
        buff<complexf> view = none.inputBuffer(n);
        ASSERT_EQ(view.size(), n);
        view.fill(complexf(1.0f, 0.0f));
        EXPECT_EQ(none.process(out), 0u);
    }
    EXPECT_EQ(none.interpolation(), 0);
}

TEST(RationalResampler, AnInputTooLongForTheHistoryGetsNoView)
{
    test::LogCapture log;
    rationalResampler r = made(3, 4);
    EXPECT_TRUE(r.inputBuffer((1u << 31) - rationalResampler::historySize + 1).empty());
    EXPECT_EQ(log.count("resampler input too long 2147475457"), 1);
    EXPECT_EQ(r.inputBuffer(512).size(), 512u);
}

// Owners move a new resampler over theirs; a resampler moved mid-stream goes on
// with its history, bit for bit, and the moved-from one is a placeholder.
TEST(RationalResampler, AMovedResamplerGoesOnWithItsHistory)
{
    const std::vector<complexf> x = randomInput(20000, 41);
    const std::vector<complexf> first(x.begin(), x.begin() + 7000);
    const std::vector<complexf> second(x.begin() + 7000, x.end());
    rationalResampler whole = made(96, 125);
    const std::vector<cd> expected = run(whole, x, {500});

    rationalResampler source = made(96, 125);
    std::vector<cd> y = run(source, first, {500});
    rationalResampler member = made(2, 3);
    run(member, x, {512});
    member = std::move(source);
    const std::vector<cd> rest = run(member, second, {500});
    y.insert(y.end(), rest.begin(), rest.end());
    EXPECT_EQ(y, expected);
    EXPECT_EQ(source.interpolation(), 0);
    EXPECT_TRUE(source.filter().empty());
    buff<complexf> out(100);
    source.inputBuffer(600).fill(complexf(1.0f, 0.0f));
    EXPECT_EQ(source.process(out), 0u);
}

TEST(RationalResampler, FiltersAreSharedPerRatio)
{
    const rationalResampler a = made(3, 4), b = made(3, 4), c = made(4, 3);
    EXPECT_EQ(a.filter().data(), b.filter().data());
    EXPECT_NE(a.filter().data(), c.filter().data());
    EXPECT_EQ(a.filter().size(), 94u * 3u);
    EXPECT_EQ(rationalResampler::cachedFilter(3, 4).data(), a.filter().data());
}

} // namespace
} // namespace vc
