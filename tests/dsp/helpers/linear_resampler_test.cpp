/*
 * Checks a linear resampler on streams cut into blocks, where a read position and the last sample
 * carry over from one call to the next. The ratio is output rate over input rate, so the position
 * advances by 1 / ratio per output. Small hand-worked blocks fix the values, counts and phase, and
 * a long random stream checks that block boundaries leave no trace. The remaining tests cover
 * wrapping output rings, unusable or extreme ratios, and fromRing(), which reads a ring from the
 * phase the earlier calls left behind.
 */
#include "dsp/helpers/linear_resampler.h"
#include "support/copy_independence.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>
#include <vector>

namespace vc {
namespace {

buff<float> block(std::initializer_list<float> values)
{
    buff<float> b(std::uint32_t(values.size()));
    std::uint32_t i = 0;
    for (float v : values) b[i++] = v;
    return b;
}

TEST(LinearResampler, UnitRatioCopiesTheStreamOneSampleLate)
{
    linearResampler r;
    buff<float> out(16, -1.0f);
    // An output needs the sample after its position too, so four inputs give three outputs. The 4
    // is held back and comes out first in the next call, which therefore yields four.
    EXPECT_EQ(r.monoToMono(block({1, 2, 3, 4}), out, 0, 1.0), 3u);
    EXPECT_EQ(r.monoToMono(block({5, 6, 7, 8}), out, 3, 1.0), 4u);
    const float expected[] = {1, 2, 3, 4, 5, 6, 7};
    for (std::uint32_t i = 0; i < 7; ++i) EXPECT_EQ(out[i], expected[i]);
}

TEST(LinearResampler, UpsamplingInterpolatesAcrossBlocks)
{
    linearResampler r;
    buff<float> out(16, -1.0f);
    EXPECT_EQ(r.monoToMono(block({0, 2, 4, 6}), out, 0, 2.0), 6u);
    const float first[] = {0, 1, 2, 3, 4, 5};
    for (std::uint32_t i = 0; i < 6; ++i) EXPECT_EQ(out[i], first[i]);
    // Outputs were taken at 0, 0.5, ... 2.5. The next position, 3, is counted from the start of
    // the coming block: 3 - 4 = -1, the kept sample.
    EXPECT_DOUBLE_EQ(r.phase(), -1.0);
    // The next block starts between the kept 6 and its own first sample.
    EXPECT_EQ(r.monoToMono(block({8, 10}), out, 0, 2.0), 4u);
    const float second[] = {6, 7, 8, 9};
    for (std::uint32_t i = 0; i < 4; ++i) EXPECT_EQ(out[i], second[i]);
}

// Any ratio: output m is the stream interpolated at position m / ratio, whatever
// the block sizes.
TEST(LinearResampler, FollowsTheContinuousStream)
{
    std::mt19937 gen(4);
    std::uniform_real_distribution<float> d(-1, 1);
    std::vector<float> x(20000);
    for (auto& v : x) v = d(gen);
    for (double ratio : {48000.0 / 44100.0, 44100.0 / 48000.0, 0.5, 3.0}) {
        linearResampler r;
        std::vector<float> y;
        buff<float> out(8192);
        // Block sizes run 1, 8, 57, 400, 807 and so on, up to 997 at most. Even at ratio 3 that is
        // under 3000 outputs, so the 8192-element buffer does not wrap.
        for (std::size_t at = 0, size = 1; at < x.size(); at += size, size = size * 7 % 997 + 1) {
            size = std::min(size, x.size() - at);
            buff<float> in{std::uint32_t(size)};
            for (std::size_t i = 0; i < size; ++i) in[std::uint32_t(i)] = x[at + i];
            const std::uint32_t n = r.monoToMono(in, out, 0, ratio);
            y.insert(y.end(), out.begin(), out.begin() + n);
        }
        // A few outputs may still wait for a next sample when the input ends, hence the slack of
        // 5.
        ASSERT_GT(y.size(), std::size_t(x.size() * ratio) - 5);
        for (std::size_t m = 0; m < y.size(); ++m) {
            const double position = double(m) / ratio;
            const auto i = std::size_t(std::floor(position));
            const double f = position - double(i);
            ASSERT_NEAR(y[m], (1 - f) * x[i] + f * x[i + 1], 1e-6) << ratio << " " << m;
        }
    }
}

// A copy converts on its own: from the same read position it gives the same
// samples, and feeding it other input leaves the original on its own stream.
TEST(LinearResampler, ACopyRunsIndependentlyOfItsOriginal)
{
    constexpr double ratio = 48000.0 / 44100.0;
    auto run = [](linearResampler& r, const buff<float>& in) {
        buff<float> out(64, 0.0f);
        const std::uint32_t n = r.monoToMono(in, out, 0, ratio);
        return std::vector<float>(out.begin(), out.begin() + n);
    };
    const buff<float> a = block({0.1f, 0.4f, -0.3f, 0.8f, 0.2f});
    const buff<float> b = block({-0.5f, 0.6f, 0.9f, -0.1f, 0.0f, 0.3f, -0.7f});
    linearResampler original, alone;
    test::expectCopyRunsIndependently(original, alone, run, a, b, block({9.0f, 9.0f, 9.0f}));
    EXPECT_EQ(original.phase(), alone.phase());
}

TEST(LinearResampler, StereoForms)
{
    buff<float> out(8, -1.0f);
    linearResampler a;
    // The return value counts frames, not floats: four frames fill all eight elements.
    EXPECT_EQ(a.monoToStereo(block({1, 3, 5}), out, 0, 2.0), 4u);
    const float mono[] = {1, 1, 2, 2, 3, 3, 4, 4};
    for (std::uint32_t i = 0; i < 8; ++i) EXPECT_EQ(out[i], mono[i]);

    linearResampler b;
    EXPECT_EQ(b.monoToStereoGains(block({1, 3}), out, 0, 2.0, 0.5f, 2.0f), 2u);
    EXPECT_EQ(out[0], 0.5f);
    EXPECT_EQ(out[1], 2.0f);
    EXPECT_EQ(out[2], 1.0f);
    EXPECT_EQ(out[3], 4.0f);

    linearResampler c;
    EXPECT_EQ(c.stereoToStereo(block({1, 10, 3, 30}), out, 0, 2.0), 2u);
    const float pairs[] = {1, 10, 2, 20};
    for (std::uint32_t i = 0; i < 4; ++i) EXPECT_EQ(out[i], pairs[i]);

    linearResampler s;
    // Each frame is averaged before interpolation: (1 + 3) / 2 = 2 and (5 + 7) / 2 = 6, with 4
    // halfway between.
    EXPECT_EQ(s.stereoToMono(block({1, 3, 5, 7}), out, 0, 2.0), 2u);
    EXPECT_EQ(out[0], 2.0f);
    EXPECT_EQ(out[1], 4.0f);
}

TEST(LinearResampler, OutputRingWrapsWithoutOverrun)
{
    // A stereo ring of 5 floats holds two frames; a guard element follows it.
    buff<float> storage(6, -1.0f);
    const buff<float> ring = storage.slice(0, 5);
    linearResampler r;
    // Frames 1 ... 5 land at 3, 0, 2, 0, 2: a frame goes where both its values fit.
    EXPECT_EQ(r.monoToStereo(block({1, 2, 3, 4, 5, 6}), ring, 3, 1.0), 5u);
    EXPECT_EQ(storage[5], -1.0f);
    // Frames 4 and 5 have overwritten indices 0 to 3. The last element still holds the second half
    // of frame 1, because no later frame fits at index 4.
    const float frames[] = {4, 4, 5, 5, 1};
    for (std::uint32_t i = 0; i < 5; ++i) EXPECT_EQ(ring[i], frames[i]) << i;
    // A start that cannot hold a frame restarts at 0.
    linearResampler late;
    EXPECT_EQ(late.monoToStereo(block({7, 8}), ring, 4, 1.0), 1u);
    EXPECT_EQ(ring[0], 7.0f);
    EXPECT_EQ(storage[5], -1.0f);
    // So does one so far out that adding a frame to it wraps around 2^32.
    for (const std::uint32_t start : {std::numeric_limits<std::uint32_t>::max(), std::numeric_limits<std::uint32_t>::max() - 1}) {
        linearResampler far;
        // In 32 bits, 2^32 - 1 plus 2 is 1, which a test of start + 2 against the ring size would
        // accept.
        EXPECT_EQ(far.monoToStereo(block({6, 9}), ring, start, 1.0), 1u) << start;
        EXPECT_EQ(ring[0], 6.0f) << start;
        EXPECT_EQ(storage[5], -1.0f) << start;
        // Cleared so that the next start value has to write its own 6.
        ring[0] = 0.0f;
    }

    buff<float> mono(3, 0.0f);
    linearResampler m;
    EXPECT_EQ(m.monoToMono(block({1, 2, 3, 4, 5}), mono, 2, 1.0), 4u);
    // 1 at the start index 2, then 2, 3 from 0 and 4 at 2 again.
    EXPECT_EQ(mono[0], 2.0f);
    EXPECT_EQ(mono[1], 3.0f);
    EXPECT_EQ(mono[2], 4.0f);
}

TEST(LinearResampler, UnusableRatiosAndRingsWriteNothing)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    // 1e-320 is positive and finite, but its reciprocal overflows to infinity, so checking the
    // sign of the ratio is not enough.
    for (double ratio : {0.0, -1.0, nan, inf, -inf, 1e-320}) {
        linearResampler r;
        buff<float> out(4, -1.0f);
        EXPECT_EQ(r.monoToMono(block({1, 2, 3}), out, 0, ratio), 0u) << ratio;
        EXPECT_EQ(r.stereoToStereo(block({1, 2, 3, 4}), out, 0, ratio), 0u) << ratio;
        EXPECT_EQ(out[0], -1.0f);
        EXPECT_EQ(r.phase(), 0.0);
        // fromRing() reports no count, so on an unusable ratio it writes silence instead of
        // leaving old samples in place.
        r.fromRing(block({1, 2}), out, ratio);
        EXPECT_EQ(out[0], 0.0f);
    }
    linearResampler r;
    EXPECT_EQ(r.monoToMono(block({1, 2, 3}), buff<float>(), 0, 1.0), 0u);
    EXPECT_EQ(r.monoToStereo(block({1, 2, 3}), buff<float>(1, 0.0f), 0, 1.0), 0u);
}

TEST(LinearResampler, TinyRatioNeitherHangsNorOverreads)
{
    linearResampler r;
    buff<float> out(4, -1.0f);
    // The first output sits at position 0. The next is 1e300 samples away, so the second call
    // yields nothing, and walking there sample by sample would never end.
    EXPECT_EQ(r.monoToMono(block({1, 2, 3}), out, 0, 1e-300), 1u);
    EXPECT_EQ(r.monoToMono(block({1, 2, 3}), out, 0, 1e-300), 0u);
    buff<float> ringOut(3);
    r.fromRing(block({1, 2, 3, 4}), ringOut, 1e-300);
    // Interpolating between ring values cannot leave 1 to 4. The comparison also fails for NaN.
    for (float v : ringOut) EXPECT_TRUE(v >= 1.0f && v <= 4.0f);
}

TEST(LinearResampler, FromRingReadsAcrossTheWrap)
{
    linearResampler r;
    buff<float> out(8);
    // One block at ratio 1 leaves the position at -1.
    r.monoToMono(block({0, 0}), out, 0, 1.0);
    ASSERT_DOUBLE_EQ(r.phase(), -1.0);
    const buff<float> ring = block({0, 1, 2, 3, 4, 5, 6, 7});
    buff<float> read(4);
    r.fromRing(ring, read, 2.0);
    // The positions are -1, -0.5, 0 and 0.5. -1 wraps to index 7, and -0.5 lies between the last
    // and first elements: (7 + 0) / 2 = 3.5.
    const float expected[] = {7, 3.5, 0, 0.5};
    for (std::uint32_t i = 0; i < 4; ++i) EXPECT_EQ(read[i], expected[i]);
    EXPECT_DOUBLE_EQ(r.phase(), 1.0);

    // A step longer than the ring still lands inside it.
    buff<float> far(5);
    r.fromRing(ring, far, 0.1);
    // From phase 1 in steps of 10, the indices modulo 8 are 1, 3, 5, 7 and 1.
    for (std::uint32_t i = 0; i < 5; ++i) EXPECT_EQ(far[i], ring[(1 + 10 * i) % 8]);
}

} // namespace
} // namespace vc
