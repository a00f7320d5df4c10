// fftFilter against double-precision direct convolution of the same float taps.
#include "dsp/filter/fft_filter.h"

#include "../design/reference_dsp.h"
#include "dsp/design/band_pass.h"
#include "dsp/design/kernel_cache.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>
#include <type_traits>

namespace vc {
namespace {

using test::cd;

// The filter owns its blocks and delay line: copying it would share them.
static_assert(!std::is_copy_constructible_v<fftFilter> && !std::is_copy_assignable_v<fftFilter>);
// Moving must not throw, so an owner can replace a running filter by move assignment without a
// failure path that leaves it half changed. AMovedFilterGoesOnWithItsHistory checks what the move
// carries over.
static_assert(std::is_nothrow_move_constructible_v<fftFilter> && std::is_nothrow_move_assignable_v<fftFilter>);

// The noise is drawn as float and only then widened, so run() can narrow it back without rounding.
// The reference convolution therefore sees exactly the samples the filter gets. A fixed seed makes
// a failure repeatable.
std::vector<cd> randomSignal(std::size_t n, unsigned seed)
{
    std::mt19937 gen(seed);
    std::normal_distribution<float> d(0.0f, 1.0f);
    std::vector<cd> x(n);
    for (auto& v : x) v = cd(d(gen), d(gen));
    return x;
}

buff<complexf> randomTaps(std::uint32_t n, unsigned seed)
{
    std::mt19937 gen(seed);
    std::uniform_real_distribution<float> d(-1.0f, 1.0f);
    buff<complexf> h(n);
    for (auto& v : h) v = complexf(d(gen), d(gen));
    return h;
}

// Feeds x (already float values) block by block; returns every output sample.
std::vector<cd> run(fftFilter& filter, const std::vector<cd>& x, std::size_t from = 0)
{
    const std::uint32_t p = filter.partitionSize();
    std::vector<cd> y;
    // Only whole partitions are fed: a tail shorter than p is dropped, so the callers pass a
    // multiple of it. The filter must have a nonzero partition size, because the loop advances by
    // p and would not end at zero.
    for (std::size_t at = from; at + p <= x.size(); at += p) {
        for (std::uint32_t i = 0; i < p; ++i) filter.inputView()[i] = complexf(x[at + i]);
        EXPECT_EQ(filter.process(), p);
        for (std::uint32_t i = 0; i < p; ++i) y.push_back(cd(filter.outputView()[i]));
    }
    return y;
}

TEST(FftFilter, ImpulseComesOutAsTheTapsBlockByBlock)
{
    // 1300 taps in partitions of 512: three partitions, the last padded with zeros.
    const buff<complexf> taps = randomTaps(1300, 1);
    fftFilter filter(taps, 512);
    ASSERT_EQ(filter.partitionCount(), 3u);
    std::vector<cd> x(512 * 5, cd(0.0));
    x[0] = 1.0;
    const std::vector<cd> y = run(filter, x);
    // The samples after the taps matter as much as the taps. Three partitions span 1536 samples,
    // so 236 of them are padding, and two more blocks follow. A tap that came round again from the
    // delay line would show up there, where zero is expected.
    for (std::size_t t = 0; t < y.size(); ++t) {
        const cd expected = t < taps.size() ? cd(taps[std::uint32_t(t)]) : cd(0.0);
        ASSERT_NEAR(std::abs(y[t] - expected), 0.0, 2e-6) << t;
    }
}

// One filter shape to test. Taps need not fill their partitions: 1000 taps in blocks of 256 make
// four partitions with 24 padded zeros, and 200 taps in a block of 512 leave 312.
struct convolutionCase {
    const char* name;
    std::uint32_t taps;
    std::uint32_t partition;
};

class FftFilterConvolution : public ::testing::TestWithParam<convolutionCase> {};

// 50 random blocks against the direct convolution: relative RMS error <= 1e-5.
TEST_P(FftFilterConvolution, MatchesDirectConvolution)
{
    const auto [name, size, partition] = GetParam();
    // Seeding with the sum of both sizes gives each listed shape its own taps, for example 2048
    // for 1536 + 512 and 1256 for 1000 + 256.
    const buff<complexf> taps = randomTaps(size, size + partition);
    fftFilter filter(taps, partition);
    const std::vector<cd> x = randomSignal(std::size_t{partition} * 50, 7);
    const std::vector<cd> y = run(filter, x);
    EXPECT_LE(test::relativeRms(y, test::convolve(x, taps)), 1e-5) << name;
}

// The case names become part of the gtest test names, so they must be unique and hold no spaces or
// punctuation.
INSTANTIATE_TEST_SUITE_P(Shapes, FftFilterConvolution,
                         ::testing::Values(convolutionCase{"receive", 1536, 512}, convolutionCase{"microphone", 2048, 512},
                                           convolutionCase{"ragged", 1000, 256}, convolutionCase{"single", 64, 64},
                                           convolutionCase{"short", 200, 512}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(FftFilter, BandFilterFromCacheMatchesDesignAndConvolution)
{
    // The cache is built before the first filter, so that the constructor can find this band in
    // it. The address comparison below then shows whether it did.
    buildKernelCache();
    fftFilter cached(-3000, 3000, 48000, 1536, 512);
    const kernelCacheEntry* entry = findKernelCacheEntry(-3000, 3000, 48000, 1536, 512);
    ASSERT_NE(entry, nullptr);
    // Equal addresses prove that the filter uses the cached spectra in place. Equal values alone
    // would also pass for a kernel that was copied or designed again.
    EXPECT_EQ(cached.partitions()[0].data(), entry->partitions[0].data());

    const buff<complexf> taps = designBandPass(-3000, 3000, 48000, 1536, 1536);
    fftFilter designed(taps, 512);
    const std::vector<cd> x = randomSignal(512 * 50, 3);
    const std::vector<cd> a = run(cached, x);
    // Exact equality is intended: the cached and the freshly designed kernel have to agree to the
    // last bit, so a filter sounds the same whichever way it got its kernel.
    EXPECT_EQ(a, run(designed, x));
    EXPECT_LE(test::relativeRms(a, test::convolve(x, taps)), 1e-5);

    // Entry 18 is the same band at 48 kHz: a 384 kHz filter must design its own.
    fftFilter wide(-15000, 15000, 384000, 1536, 512);
    const kernelCacheEntry* at48k = findKernelCacheEntry(-15000, 15000, 48000, 1536, 512);
    ASSERT_NE(at48k, nullptr);
    EXPECT_NE(wide.partitions()[0].data(), at48k->partitions[0].data());
    const buff<complexf> wideTaps = designBandPass(-15000, 15000, 384000, 1536, 1536);
    EXPECT_LE(test::relativeRms(run(wide, x), test::convolve(x, wideTaps)), 1e-5);
}

// A tone in the wanted side band against the same tone mirrored: >= 120 dB apart.
TEST(FftFilter, OppositeSidebandIsSuppressed)
{
    struct sideband {
        float low, high;
        double wanted, unwanted;
    };
    for (const auto& s : {sideband{150, 3000, 1000, -1000}, sideband{-3000, -150, -1500, 1500},
                          sideband{300, 3000, 2500, -2500}}) {
        fftFilter filter(s.low, s.high, 48000, 1536, 512);
        auto level = [&](double f) {
            // Both tones go through the same filter. Without the reset, the end of the wanted tone
            // would still be in the delay line when the unwanted one is measured, and would hide
            // the suppression.
            filter.reset();
            std::vector<cd> x(512 * 20);
            for (std::size_t n = 0; n < x.size(); ++n) x[n] = cd(test::tone(f, 48000, std::int64_t(n)));
            return test::meanPower(run(filter, x), 512 * 4);
        };
        const double wanted = level(s.wanted);
        EXPECT_NEAR(10 * std::log10(wanted), 0.0, 1e-4);
        // -120 dB is a power ratio of 1e-12, or one millionth in amplitude. The level is taken
        // relative to the wanted tone, which the line above holds to 0 dB.
        EXPECT_LE(10 * std::log10(level(s.unwanted) / wanted), -120.0) << s.low << " " << s.high;
    }
}

// Switching kernels between two blocks keeps the input history: the very next
// block is the new kernel applied to all recent input, with no gap of silence.
TEST(FftFilter, KernelChangeLeavesNoGap)
{
    const std::vector<cd> x = randomSignal(512 * 12, 11);
    const std::vector<cd> first(x.begin(), x.begin() + 512 * 6);
    const std::vector<cd> second(x.begin() + 512 * 6, x.end());

    struct change {
        const char* name;
        float low, high;
        std::uint32_t size;
    };
    for (const auto& c : {change{"same shape", 300, 3000, 1536}, change{"more partitions", -2900, -250, 2048},
                          change{"fewer partitions", 100, 5000, 1024}}) {
        fftFilter filter(-3000, 3000, 48000, 1536, 512);
        run(filter, first);
        ASSERT_TRUE(filter.setBand(c.low, c.high, 48000, c.size, 512)) << c.name;
        // The count is the tap count divided by the partition length, rounded up: 1536 gives 2047
        // / 512 = 3, 2048 gives 4 and 1024 gives 2.
        EXPECT_EQ(filter.partitionCount(), (c.size + 511) / 512) << c.name;
        const std::vector<cd> y = run(filter, second);
        const std::vector<cd> full = test::convolve(x, designBandPass(c.low, c.high, 48000, c.size, c.size));
        // The reference applies the new kernel to the whole stream and drops the first six blocks,
        // so old input still counts. With 2048 taps, output 3072 reaches back to input 1025. That
        // is also the oldest input the 1536-tap kernel used for its last block, 2560 - 1535, so
        // the filter can grow by one partition without a gap.
        const std::vector<cd> expected(full.begin() + 512 * 6, full.end());
        EXPECT_LE(test::relativeRms(y, expected), 1e-5) << c.name;
    }

    fftFilter filter(-3000, 3000, 48000, 1536, 512);
    run(filter, first);
    const buff<complexf> taps = randomTaps(1536, 5);
    // Taps handed over directly must follow the same rule as a band: the kernel is replaced and
    // the input history stays.
    ASSERT_TRUE(filter.setKernel(taps));
    const std::vector<cd> full = test::convolve(x, taps);
    EXPECT_LE(test::relativeRms(run(filter, second), std::vector<cd>(full.begin() + 512 * 6, full.end())), 1e-5);
}

TEST(FftFilter, NewPartitionLengthRebuildsFromSilence)
{
    fftFilter filter(-3000, 3000, 48000, 1536, 512);
    const std::vector<cd> x = randomSignal(512 * 8, 13);
    run(filter, x);
    // Only the partition length differs here. Unlike a change of band or tap count, it drops the
    // history, and the views change size with it, so a caller has to fetch them again.
    ASSERT_TRUE(filter.setBand(-3000, 3000, 48000, 1536, 256));
    EXPECT_EQ(filter.partitionSize(), 256u);
    EXPECT_EQ(filter.partitionCount(), 6u);
    EXPECT_EQ(filter.inputView().size(), 256u);
    EXPECT_EQ(filter.outputView().size(), 256u);
    const std::vector<cd> y = run(filter, x);
    // The reference knows only this second pass over x. Anything left from the eight blocks run
    // before the change would disturb the first 1535 outputs.
    EXPECT_LE(test::relativeRms(y, test::convolve(x, designBandPass(-3000, 3000, 48000, 1536, 1536))), 1e-5);
}

TEST(FftFilter, LongerTapsGrowTheFilter)
{
    fftFilter filter(randomTaps(512, 2), 512);
    const buff<complexf> taps = randomTaps(2000, 4);
    // The filter grows from one partition to four before it has had any input, so there is no
    // history to run short of and plain convolution from the first sample is expected.
    ASSERT_TRUE(filter.setKernel(taps));
    EXPECT_EQ(filter.partitionCount(), 4u);
    const std::vector<cd> x = randomSignal(512 * 10, 17);
    EXPECT_LE(test::relativeRms(run(filter, x), test::convolve(x, taps)), 1e-5);
}

TEST(FftFilter, ResetStartsOverLikeAFreshFilter)
{
    fftFilter used(150, 3000, 48000, 1536, 512);
    run(used, randomSignal(512 * 7, 19));
    used.reset();
    fftFilter fresh(150, 3000, 48000, 1536, 512);
    const std::vector<cd> x = randomSignal(512 * 6, 23);
    // Compared bit for bit: any remainder of the earlier noise, however small, would make the two
    // runs differ.
    EXPECT_EQ(run(used, x), run(fresh, x));
}

TEST(FftFilter, EmptyFiltersFilterNothingAndSaySo)
{
    fftFilter placeholder;
    EXPECT_EQ(placeholder.process(), 0u);
    EXPECT_EQ(placeholder.partitionSize(), 0u);
    EXPECT_TRUE(placeholder.inputView().empty());
    // A default-constructed filter has no partition length to cut taps into, so setKernel()
    // refuses even good taps. Only setBand(), which brings a length along, can give it a shape.
    EXPECT_FALSE(placeholder.setKernel(randomTaps(100, 1)));
    EXPECT_EQ(placeholder.process(), 0u);
    EXPECT_EQ(placeholder.partitionCount(), 0u);

    // With a partition length but no taps the views exist and can be written, yet process()
    // reports 0 samples and the output stays silent.
    fftFilter noTaps(-3000, 3000, 48000, 0, 512);
    EXPECT_EQ(noTaps.partitionCount(), 0u);
    noTaps.inputView()[0] = complexf(1.0f, 0.0f);
    EXPECT_EQ(noTaps.process(), 0u);
    for (const complexf v : noTaps.outputView()) EXPECT_EQ(v, complexf(0.0f, 0.0f));

    // A band the filter refuses at construction leaves it shaped, without a kernel.
    fftFilter refused(3000, -3000, 48000, 1536, 512);
    EXPECT_EQ(refused.partitionCount(), 3u);
    EXPECT_TRUE(refused.partitions().empty());
    EXPECT_EQ(refused.process(), 0u);

    // An empty filter given a band takes the shape of that band.
    ASSERT_TRUE(placeholder.setBand(-3000, 3000, 48000, 1536, 512));
    EXPECT_EQ(placeholder.partitionCount(), 3u);
    const std::vector<cd> x = randomSignal(512 * 4, 29);
    EXPECT_LE(test::relativeRms(run(placeholder, x), test::convolve(x, designBandPass(-3000, 3000, 48000, 1536, 1536))),
              1e-5);
}

// Edges come from the front end. A refused band or kernel changes nothing: the
// filter goes on with the kernel, shape and input history it had.
TEST(FftFilter, RefusedBandsAndKernelsLeaveTheFilterAsItWas)
{
    constexpr float nan = std::numeric_limits<float>::quiet_NaN();
    constexpr float inf = std::numeric_limits<float>::infinity();
    struct band {
        const char* name;
        float low, high;
        std::int32_t rate;
        std::uint32_t size, partition;
    };
    // Each entry breaks one rule. The NaN edges need a check of their own, because each ordered
    // comparison with NaN is false and a plain test for reversed edges would let them pass. The
    // two rate cases lie just 1 Hz outside: 24001 against 24000, and -12001 against -12000.
    const band bands[] = {
        {"reversed edges", 3000, -3000, 48000, 1536, 512},
        {"no width", 1000, 1000, 48000, 1536, 512},
        {"low edge NaN", nan, 3000, 48000, 1536, 512},
        {"high edge infinite", -3000, inf, 48000, 1536, 512},
        {"rate zero", -3000, 3000, 0, 1536, 512},
        {"rate negative", -3000, 3000, -48000, 1536, 512},
        {"high edge past half the rate", 0, 24001, 48000, 1536, 512},
        {"low edge past half the rate", -12001, 0, 24000, 1536, 512},
        {"no taps", -3000, 3000, 48000, 0, 512},
        {"no partition", -3000, 3000, 48000, 1536, 0},
    };
    buff<complexf> poisoned = randomTaps(1536, 8);
    // Index 700 lies in the second partition of 512, so a check that looked only at the first one
    // would miss it.
    poisoned[700] = complexf(nan, 0.0f);
    struct kernel {
        const char* name;
        buff<complexf> taps;
    };
    const kernel kernels[] = {{"no taps", buff<complexf>()}, {"a NaN tap", poisoned}};

    const std::vector<cd> x = randomSignal(512 * 12, 31);
    const std::vector<cd> first(x.begin(), x.begin() + 512 * 6);
    const std::vector<cd> second(x.begin() + 512 * 6, x.end());
    fftFilter untouched(150, 3000, 48000, 1536, 512);
    run(untouched, first);
    const std::vector<cd> expected = run(untouched, second);

    // Each case gets a new filter with the same history, so one refusal cannot hide the damage of
    // another. Exact agreement with the untouched filter covers kernel and history at once, which
    // the shape checks alone would not.
    auto check = [&](const char* name, auto refuse) {
        fftFilter filter(150, 3000, 48000, 1536, 512);
        run(filter, first);
        EXPECT_FALSE(refuse(filter)) << name;
        EXPECT_EQ(filter.partitionSize(), 512u) << name;
        EXPECT_EQ(filter.partitionCount(), 3u) << name;
        EXPECT_EQ(run(filter, second), expected) << name;
    };
    for (const band& b : bands)
        check(b.name, [&](fftFilter& f) { return f.setBand(b.low, b.high, b.rate, b.size, b.partition); });
    for (const kernel& k : kernels) check(k.name, [&](fftFilter& f) { return f.setKernel(k.taps); });

    // The edges themselves: half the rate either side is still a band.
    EXPECT_TRUE(isDesignableBand(-24000, 24000, 48000));
    // At a rate of 2 the limit is 1, so an upper edge of 1 is accepted and 1.5 is not.
    EXPECT_TRUE(isDesignableBand(0, 1, 2));
    EXPECT_FALSE(isDesignableBand(0, 1.5f, 2));
}

// Owners move a new filter over their member; moving a running filter carries its
// input history, so the stream goes on as if nothing had happened, and the
// moved-from shell holds nothing that a reset or run could still reach.
TEST(FftFilter, AMovedFilterGoesOnWithItsHistory)
{
    const std::vector<cd> x = randomSignal(512 * 10, 37);
    const std::vector<cd> first(x.begin(), x.begin() + 512 * 4);
    const std::vector<cd> second(x.begin() + 512 * 4, x.end());
    fftFilter reference(150, 3000, 48000, 1536, 512);
    run(reference, first);
    const std::vector<cd> expected = run(reference, second);

    fftFilter source(150, 3000, 48000, 1536, 512);
    run(source, first);
    fftFilter moved(std::move(source));
    // The target differs from the source in band, partition length and history, so the assignment
    // has to replace all three. Anything it kept would spoil the final comparison.
    fftFilter member(-3000, 3000, 48000, 1536, 256);
    run(member, x);
    member = std::move(moved);
    // Moved-from filters are used here on purpose: they must act as empty ones, with no partitions
    // and no views.
    EXPECT_EQ(source.partitionCount(), 0u);
    EXPECT_TRUE(source.inputView().empty());
    EXPECT_TRUE(moved.outputView().empty());
    source.reset();
    moved.reset();
    EXPECT_EQ(source.process(), 0u);
    EXPECT_EQ(run(member, second), expected);
}

} // namespace
} // namespace vc
