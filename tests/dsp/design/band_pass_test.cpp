// Band-pass designs against their frequency responses, computed in double from the
// float taps.
#include "dsp/design/band_pass.h"

#include "reference_dsp.h"

#include <gtest/gtest.h>

namespace vc {
namespace {

using test::responseDb;

struct band {
    float low;
    float high;
    double stopDb; // worst level from 200 Hz outside the edges
};

class BandPassResponse : public ::testing::TestWithParam<band> {};

// 1536 taps at 48 kHz: flat within 1e-5 dB up to 300 Hz inside each edge, -6.02 dB
// at the edges, at least 140 dB down from 200 Hz outside them, all round the circle.
// The floor is the rounding of the taps to float, a little higher for wider bands.
TEST_P(BandPassResponse, PassEdgeAndStopFigures)
{
    const auto [low, high, stopDb] = GetParam();
    const buff<complexf> h = designBandPass(low, high, 48000, 1536, 1536);
    double worstPass = 0;
    for (double f = low + 300.0; f <= high - 300.0; f += 10.0)
        worstPass = std::max(worstPass, std::abs(responseDb(h, f, 48000)));
    EXPECT_LE(worstPass, 1e-5);
    EXPECT_NEAR(responseDb(h, low, 48000), -6.0206, 0.005);
    EXPECT_NEAR(responseDb(h, high, 48000), -6.0206, 0.005);
    double worstStop = -400;
    for (double f = -24000.0; f < 24000.0; f += 4.0)
        if (f <= low - 200.0 || f >= high + 200.0) worstStop = std::max(worstStop, responseDb(h, f, 48000));
    EXPECT_LE(worstStop, stopDb);
}

INSTANTIATE_TEST_SUITE_P(Bands, BandPassResponse,
                         ::testing::Values(band{-3000, 3000, -140}, band{150, 3000, -140}, band{-3000, -150, -140},
                                           band{-8000, 8000, -139.5}));

TEST(BandPass, SymmetricBandHasRealMirroredTapsSummingToOne)
{
    const buff<complexf> h = designBandPass(-3000, 3000, 48000, 1536, 1536);
    double sum = 0;
    for (std::uint32_t i = 0; i < h.size(); ++i) {
        EXPECT_EQ(h[i].imag(), 0.0f);
        EXPECT_EQ(h[i], h[h.size() - 1 - i]);
        sum += h[i].real();
    }
    EXPECT_NEAR(sum, 1.0, 1e-6);
}

TEST(BandPass, ShiftedBandTapsAreConjugateMirrors)
{
    const buff<complexf> h = designBandPass(150, 3000, 48000, 1536, 1536);
    for (std::uint32_t i = 0; i < h.size(); ++i) EXPECT_EQ(h[i], std::conj(h[h.size() - 1 - i]));
}

TEST(BandPass, OddCountCentreTapAndZeroPadding)
{
    const buff<complexf> odd = designBandPass(200, 2500, 48000, 101, 101);
    EXPECT_EQ(odd[50], complexf(float((2500.0 - 200.0) / 48000.0), 0.0f));

    const buff<complexf> padded = designBandPass(0, 3000, 48000, 1536, 2048);
    ASSERT_EQ(padded.size(), 2048u);
    const buff<complexf> plain = designBandPass(0, 3000, 48000, 1536, 1536);
    for (std::uint32_t i = 0; i < 1536; ++i) EXPECT_EQ(padded[i], plain[i]);
    for (std::uint32_t i = 1536; i < 2048; ++i) EXPECT_EQ(padded[i], complexf(0.0f, 0.0f));
}

TEST(BandPass, PositiveFrequenciesLieAboveTheTunedFrequency)
{
    const buff<complexf> usb = designBandPass(300, 3000, 48000, 1536, 1536);
    EXPECT_NEAR(responseDb(usb, 1500, 48000), 0.0, 1e-5);
    EXPECT_LE(responseDb(usb, -1500, 48000), -140.0);
}

TEST(RealBandPass, IsTheRealPartOfTheComplexDesign)
{
    for (std::uint32_t taps : {47u * 3u, 1536u}) {
        const buff<float> real = designRealBandPass(-14000, 14000, 48000 * 3, taps, taps + 5);
        const buff<complexf> complex = designBandPass(-14000, 14000, 48000 * 3, taps, taps + 5);
        for (std::uint32_t i = 0; i < real.size(); ++i) EXPECT_EQ(real[i], complex[i].real()) << i;
    }
    // A shifted band keeps the cosine-modulated form: the mirror image of each side band.
    const buff<float> h = designRealBandPass(1000, 2000, 48000, 1024, 1024);
    EXPECT_NEAR(responseDb(h, 1500, 48000), responseDb(h, -1500, 48000), 1e-9);
    EXPECT_NEAR(responseDb(h, 1500, 48000), -6.0206, 0.01);
}

TEST(BandPass, TapCountBeyondLengthIsCut)
{
    const buff<complexf> h = designBandPass(-3000, 3000, 48000, 4096, 1024);
    EXPECT_EQ(h.size(), 1024u);
}

} // namespace
} // namespace vc

namespace vc {
namespace {

// The unwindowed design is the plain shifted sinc: gain c = (high - low) / rate
// at the centre, conjugate mirrors, zeros past the taps, and no window, so its
// outer taps keep the sinc's full size.
TEST(BandPassUnwindowed, ShiftedSincWithoutWindow)
{
    for (const std::uint32_t taps : {2048u, 1025u}) {
        SCOPED_TRACE(taps);
        const buff<complexf> h = designBandPassUnwindowed(300.0f, 3000.0f, 48000, taps, 2100);
        ASSERT_EQ(h.size(), 2100u);
        const double c = 2700.0 / 48000.0;
        const double w = std::numbers::pi * 3300.0 / 48000.0;
        for (std::uint32_t i = 0; i < taps; ++i) {
            const double k = double(i) - (double(taps) - 1.0) / 2.0;
            const double a = k == 0.0 ? c : std::sin(std::numbers::pi * c * k) / (std::numbers::pi * k);
            ASSERT_NEAR(h[i].real(), a * std::cos(w * k), 1e-7) << i;
            ASSERT_NEAR(h[i].imag(), a * std::sin(w * k), 1e-7) << i;
            ASSERT_EQ(h[i], std::conj(h[taps - 1 - i])) << i;
        }
        for (std::uint32_t i = taps; i < h.size(); ++i) ASSERT_EQ(h[i], complexf(0.0f, 0.0f));
        EXPECT_NEAR(test::responseDb(h, 1650.0, 48000), 0.0, 0.1) << "unit gain in the band, less the sinc's ripple";
        EXPECT_LT(test::responseDb(h, -1650.0, 48000), -20.0);
    }
}

} // namespace
} // namespace vc
