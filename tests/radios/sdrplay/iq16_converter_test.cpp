// The SDRplay sample converter against its one-sample-at-a-time form, over
// codes that include both ends of the 16-bit range, in uneven pieces.
#include "radios/sdrplay/iq16_converter.h"

#include <random>
#include <vector>

#include <gtest/gtest.h>

namespace vc {
namespace {

TEST(Iq16Converter, MatchesTheScalarFormInPiecesAndKeepsTheQPeak)
{
    std::mt19937 rng(7);
    std::uniform_int_distribution<int> code(-32768, 32767);
    const std::int32_t n = 5003;
    std::vector<std::int16_t> i(n), q(n);
    for (std::int32_t k = 0; k < n; ++k) {
        i[k] = static_cast<std::int16_t>(code(rng));
        q[k] = static_cast<std::int16_t>(code(rng) / 4);
    }
    // Dividing by 4 keeps the random q codes within -8192 to 8191, so these two set values decide
    // the peak: -12345 supplies its magnitude of 12345, while -32768 must be left out of it.
    q[17] = -32768;
    q[900] = -12345;
    // The largest i code must not show in the peak, which is taken from q alone.
    i[901] = 32767;
    std::vector<complexf> expected(n), got(n);
    const float scale = 1.0f / 32768.0f;
    const std::int16_t peak = convertIq16Scalar(i.data(), q.data(), expected.data(), n, scale);
    iq16Converter convert(i.data(), q.data(), scale);
    std::int32_t done = 0;
    // The pieces sum to 3520, leaving 1483 for the last call. Only the output pointer is advanced
    // here, since the converter keeps its own read position between calls.
    for (std::int32_t piece : {1, 7, 512, 3000}) {
        convert(got.data() + done, piece);
        done += piece;
    }
    convert(got.data() + done, n - done);
    for (std::int32_t k = 0; k < n; ++k) ASSERT_EQ(got[k], expected[k]) << k;
    EXPECT_EQ(convert.peak(), peak);
    EXPECT_EQ(peak, 12345);
    EXPECT_EQ(got[17].imag(), -1.0f);
}

TEST(Iq16Converter, OnlyMinus32768GivesAPeakOfZero)
{
    const std::int16_t i[3] = {0, 0, 0};
    const std::int16_t q[3] = {-32768, -32768, -32768};
    complexf out[3];
    iq16Converter convert(i, q, 1.0f);
    convert(out, 3);
    // The magnitude 32768 does not fit in 16 bits, so this code adds nothing to the peak, yet the
    // sample itself is converted.
    EXPECT_EQ(convert.peak(), 0);
    EXPECT_EQ(out[1], complexf(0.0f, -32768.0f));
}

} // namespace
} // namespace vc
