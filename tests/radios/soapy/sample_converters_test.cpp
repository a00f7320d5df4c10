/*
 * Checks the conversion of raw sample pairs into complex floats, along with the peak level it
 * returns. Generated input goes through the block conversion, the plain scalar loop and the
 * piecewise converter, which must agree exactly for each format. Small hand-worked inputs then pin
 * down pair order, the unsigned offset, the peak and the fallback for an unusable full scale.
 */
#include "radios/soapy/sample_converters.h"

#include <cmath>
#include <cstdint>
#include <algorithm>
#include <cstring>
#include <limits>
#include <random>
#include <vector>

#include <gtest/gtest.h>

namespace vc {
namespace {

// Random wire bytes of `pairs` pairs; floats within +-2.
std::vector<unsigned char> wireData(soapyFormat f, std::int32_t pairs)
{
    // A fixed seed gives the same bytes in each run, so a failure can be repeated.
    std::mt19937 rng(7);
    std::vector<unsigned char> bytes(pairBytes(f) * static_cast<std::size_t>(pairs));
    if (f == soapyFormat::cf32) {
        std::uniform_real_distribution<float> d(-2.0f, 2.0f);
        // Steps by one 4-byte float. Random bytes, as used for the integer formats, could form
        // NaNs, and those would upset the comparisons of peaks and samples.
        for (std::size_t i = 0; i < bytes.size(); i += 4) {
            const float v = d(rng);
            std::memcpy(&bytes[i], &v, 4);
        }
    } else {
        for (unsigned char& b : bytes) b = static_cast<unsigned char>(rng());
    }
    return bytes;
}

struct formatCase {
    const char* name;
    soapyFormat format;
    double fullScale;
};

struct SampleConverters : ::testing::TestWithParam<formatCase> {};

// Odd lengths such as 7 and 1001 leave a remainder for any even block size, and 0 must write
// nothing.
TEST_P(SampleConverters, BlockLoopMatchesThePlainLoopBitForBit)
{
    const formatCase& c = GetParam();
    for (bool swap : {false, true}) {
        for (std::int32_t n : {0, 1, 7, 64, 1001}) {
            const auto in = wireData(c.format, n);
            // One element more than n, filled with a marker value that shows a write past the end.
            std::vector<complexf> fast(static_cast<std::size_t>(n) + 1, complexf(9.0f, 9.0f));
            std::vector<complexf> plain = fast;
            const double p1 = convertSamples(c.format, swap, in.data(), fast.data(), n, 0.37f, c.fullScale);
            const double p2 = convertSamplesScalar(c.format, swap, in.data(), plain.data(), n, 0.37f, c.fullScale);
            EXPECT_EQ(p1, p2) << "n " << n << " swap " << swap;
            // Compares bytes because == on floats would let +0 and -0 pass as equal.
            ASSERT_EQ(std::memcmp(fast.data(), plain.data(), fast.size() * sizeof(complexf)), 0) << n;
            EXPECT_EQ(fast.back(), complexf(9.0f, 9.0f)) << "wrote past n";
        }
    }
}

TEST_P(SampleConverters, BatchInPiecesEqualsOneCall)
{
    const formatCase& c = GetParam();
    const std::int32_t n = 1000;
    const auto in = wireData(c.format, n);
    std::vector<complexf> whole(n), pieces(n);
    const double peak = convertSamples(c.format, true, in.data(), whole.data(), n, 1.5f, c.fullScale);
    // Takes the input pointer once and keeps its own place in it; the calls below pass only the
    // output and a count. The pieces are 1, 2, 3 and so on up to 44, which makes 990, then the
    // last 10.
    batchConverter conv(c.format, true, in.data(), 1.5f, c.fullScale);
    // Pieces of growing length, as the receiver's blocks cut a batch.
    for (std::int32_t at = 0, step = 1; at < n; at += step, ++step) conv(pieces.data() + at, std::min(step, n - at));
    EXPECT_EQ(conv.peak(), peak);
    EXPECT_EQ(whole, pieces);
}

// CS16 appears twice so that a full scale other than the nominal one is covered too. The names
// become part of the test names and must differ.
INSTANTIATE_TEST_SUITE_P(Formats, SampleConverters,
                         ::testing::Values(formatCase{"CS8", soapyFormat::cs8, 128.0},
                                           formatCase{"CU8", soapyFormat::cu8, 128.0},
                                           formatCase{"CS16", soapyFormat::cs16, 32768.0},
                                           formatCase{"CS16audio", soapyFormat::cs16, 65536.0},
                                           formatCase{"CF32", soapyFormat::cf32, 1.0}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(SampleConverter, Cs16SwappedPairAndItsPeak)
{
    const std::int16_t in[2] = {1000, -2000};
    complexf out;
    const float s = 0.25f;
    const double peak = convertSamples(soapyFormat::cs16, true, in, &out, 1, s, 32768.0);
    EXPECT_EQ(out, complexf(-2000 * s, 1000 * s));
    // The peak comes from the first wire value, not from the larger -2000, and neither swapping
    // nor the scale changes it.
    EXPECT_DOUBLE_EQ(peak, 1000.0 / 32768.0);
    EXPECT_DOUBLE_EQ(convertSamples(soapyFormat::cs16, false, in, &out, 1, s, 32768.0), 1000.0 / 32768.0);
    EXPECT_EQ(out, complexf(1000 * s, -2000 * s));
}

TEST(SampleConverter, EightBitFormatsAndTheirOffset)
{
    const std::uint8_t u[4] = {0, 255, 128, 128};
    complexf out[2];
    // Byte 0 is -128 once the offset of 128 is removed, and 128 / 128 gives 1.
    EXPECT_DOUBLE_EQ(convertSamples(soapyFormat::cu8, false, u, out, 2, 1.0f, 128.0), 1.0);
    EXPECT_EQ(out[0], complexf(-128.0f, 127.0f));
    EXPECT_EQ(out[1], complexf(0.0f, 0.0f));
    const std::int8_t s[2] = {-128, 64};
    // The full scale of 0 is unusable, so the nominal 128 applies.
    EXPECT_DOUBLE_EQ(convertSamples(soapyFormat::cs8, false, s, out, 1, 1.0f, 0.0), 1.0);
    EXPECT_EQ(out[0], complexf(-128.0f, 64.0f));
}

TEST(SampleConverter, UnusableFullScaleFallsBackToTheFormatsNominal)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    for (double bad : {0.0, -1.0, nan, inf}) {
        EXPECT_EQ(usableFullScale(soapyFormat::cs16, bad), 32768.0) << bad;
        EXPECT_EQ(usableFullScale(soapyFormat::cf32, bad), 1.0) << bad;
        EXPECT_EQ(usableFullScale(soapyFormat::cs8, bad), 128.0) << bad;
        const std::int16_t in[2] = {16384, 0};
        complexf out;
        const double peak = convertSamples(soapyFormat::cs16, false, in, &out, 1, 1.0f, bad);
        EXPECT_TRUE(std::isfinite(peak));
        // 16384 over the nominal 32768; dividing by the bad value would give infinity, NaN, zero
        // or a wrong sign.
        EXPECT_DOUBLE_EQ(peak, 0.5);
    }
    // A usable value is kept even when it is not the nominal one.
    EXPECT_EQ(usableFullScale(soapyFormat::cs16, 65536.0), 65536.0);
}

} // namespace
} // namespace vc
