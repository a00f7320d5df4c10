// Half-band decimators: the response of each coefficient set in double, and the
// decimators themselves against a double-precision evaluation of their sum.
#include "dsp/helpers/half_band.h"

#include "../design/reference_dsp.h"

#include <gtest/gtest.h>

#include <random>

namespace vc {
namespace {

using test::cd;

// Response at f (a fraction of the input rate) of 0.5 at the centre and h[k] at
// +-(2k + 1), in double from the float taps.
template <std::size_t N>
double responseDb(const std::array<float, N>& h, double f)
{
    double r = 0.5;
    for (std::size_t k = 0; k < N; ++k) r += 2.0 * double(h[k]) * std::cos(2 * std::numbers::pi * f * double(2 * k + 1));
    return test::toDb(std::abs(r));
}

template <std::size_t N>
double worstDb(const std::array<float, N>& h, double from, double to)
{
    double worst = -400;
    for (double f = from; f <= to; f += 1e-5) worst = std::max(worst, responseDb(h, f));
    return worst;
}

template <std::size_t N>
double dcGain(const std::array<float, N>& h)
{
    double g = 0.5;
    for (float v : h) g += 2.0 * double(v);
    return g;
}

// The design figures: pass-band flatness and stop-band floor, as fractions of the
// input rate. The 39-tap last stage is flat to 0.125 and 150 dB down from 0.375;
// the shorter earlier stages only have to clear the bands that fold onto it.
TEST(HalfBand, DesignFigures)
{
    EXPECT_NEAR(dcGain(halfBand39Taps), 1.0, 1e-6);
    EXPECT_NEAR(dcGain(halfBand19Taps), 1.0, 1e-6);
    EXPECT_NEAR(dcGain(halfBand11Taps), 1.0, 1e-6);

    EXPECT_LE(worstDb(halfBand39Taps, 0.375, 0.5), -154.0);
    EXPECT_LE(std::abs(worstDb(halfBand39Taps, 0.0, 0.125)), 2e-7);
    EXPECT_LE(worstDb(halfBand19Taps, 0.42, 0.5), -89.4);
    EXPECT_LE(worstDb(halfBand19Taps, 0.45, 0.5), -150.0);
    EXPECT_LE(worstDb(halfBand11Taps, 0.42, 0.5), -55.6);
    EXPECT_LE(worstDb(halfBand11Taps, 0.45, 0.5), -84.5);
}

template <std::size_t N>
std::vector<cd> reference(const std::array<float, N>& h, const std::vector<complexf>& a, const std::vector<complexf>& b,
                          std::size_t count)
{
    constexpr std::size_t D = N - 1;
    std::vector<cd> y(count);
    for (std::size_t n = 0; n < count; ++n) {
        cd sum = 0.5 * cd(b[n + D]);
        for (std::size_t k = 0; k < N; ++k) sum += double(h[k]) * (cd(a[n + D - k]) + cd(a[n + D + 1 + k]));
        y[n] = sum;
    }
    return y;
}

// Input x split into phases: a = x[0], x[2], ...; b = x[1], x[3], ....
void split(const std::vector<complexf>& x, std::vector<complexf>& a, std::vector<complexf>& b)
{
    a.clear();
    b.clear();
    for (std::size_t i = 0; i < x.size(); ++i) (i % 2 ? b : a).push_back(x[i]);
}

buff<complexf> asBuff(const std::vector<complexf>& v)
{
    buff<complexf> b(std::uint32_t(v.size()));
    for (std::uint32_t i = 0; i < b.size(); ++i) b[i] = v[i];
    return b;
}

std::vector<complexf> tone(double f, std::size_t n)
{
    std::vector<complexf> x(n);
    for (std::size_t i = 0; i < n; ++i) x[i] = test::tone(f, 1.0, std::int64_t(i));
    return x;
}

// Runs a decimator over x; returns its outputs in order.
template <std::size_t N>
std::vector<cd> decimate(const std::vector<complexf>& x)
{
    std::vector<complexf> a, b;
    split(x, a, b);
    const std::size_t count = std::min(a.size() - (2 * N - 1), b.size() - (N - 1));
    std::vector<cd> y;
    if constexpr (N == halfBand39Taps.size()) {
        buff<complexf> out{std::uint32_t(count)};
        EXPECT_EQ(decimateHalfBand39(asBuff(a), asBuff(b), out), count);
        for (complexf v : out) y.push_back(cd(v));
    } else {
        const std::uint32_t pairs = std::uint32_t(count / 2);
        buff<complexf> even(pairs), odd(pairs);
        const std::uint32_t done = N == halfBand19Taps.size() ? decimateHalfBand19(asBuff(a), asBuff(b), even, odd, pairs)
                                                              : decimateHalfBand11(asBuff(a), asBuff(b), even, odd, pairs);
        EXPECT_EQ(done, pairs);
        for (std::uint32_t i = 0; i < pairs; ++i) {
            y.push_back(cd(even[i]));
            y.push_back(cd(odd[i]));
        }
    }
    return y;
}

template <std::size_t N>
void checkDecimator(const std::array<float, N>& h)
{
    std::mt19937 gen{unsigned(N)};
    std::uniform_real_distribution<float> d(-1, 1);
    std::vector<complexf> x(2 * 1001 + 4 * N);
    for (auto& v : x) v = complexf(d(gen), d(gen));
    std::vector<complexf> a, b;
    split(x, a, b);
    const std::vector<cd> y = decimate<N>(x);
    EXPECT_LE(test::relativeRms(y, reference(h, a, b, y.size())), 1e-6);

    // A constant passes unchanged.
    for (const cd v : decimate<N>(std::vector<complexf>(400, complexf(0.25f, -0.5f))))
        EXPECT_NEAR(std::abs(v - cd(0.25, -0.5)), 0.0, 1e-6);

    // Tones come out at the level of the design's response, down to the float floor.
    for (double f = -0.5; f < 0.5; f += 0.0173) {
        const double designed = responseDb(h, f);
        const double measured = 10 * std::log10(test::meanPower(decimate<N>(tone(f, 4000))) + 1e-300);
        if (designed > -100)
            EXPECT_NEAR(measured, designed, 1e-3) << f;
        else
            EXPECT_LE(measured, std::max(designed + 0.1, -120.0)) << f;
    }
}

TEST(HalfBand, Decimator39) { checkDecimator(halfBand39Taps); }
TEST(HalfBand, Decimator19) { checkDecimator(halfBand19Taps); }
TEST(HalfBand, Decimator11) { checkDecimator(halfBand11Taps); }

TEST(HalfBand, ShortInputIsNotReadPast)
{
    buff<complexf> a(20, complexf(1.0f, 0.0f)), b(12, complexf(1.0f, 0.0f)), out(50);
    // 39 taps: A feeds 20 - 19 = 1 output, B 12 - 9 = 3.
    EXPECT_EQ(decimateHalfBand39(a, b, out), 1u);
    buff<complexf> even(50), odd(50);
    EXPECT_EQ(decimateHalfBand11(a, b, even, odd, 50), 5u); // A feeds 15, B 10: 5 pairs
    EXPECT_EQ(decimateHalfBand19(buff<complexf>(), b, even, odd, 50), 0u);
}

} // namespace
} // namespace vc
