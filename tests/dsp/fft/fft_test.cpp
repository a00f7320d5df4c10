// The FFT engine against double-precision references: a direct DFT for sizes up
// to a few thousand, a recursive radix-2 FFT in double for 32768.
#include "dsp/fft/fft.h"
#include "dsp/fft/fft_plan.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <iostream>
#include <stdexcept>
#include <string>
#include <numbers>
#include <random>
#include <thread>
#include <vector>

namespace vc {
namespace {

using cd = std::complex<double>;

// Sums the definition directly, in n * n steps and for any n. The sign is -1 for forward and +1
// for inverse, and neither direction is scaled by 1/n.
std::vector<cd> directDft(const std::vector<cd>& x, int sign)
{
    const std::size_t n = x.size();
    std::vector<cd> w(n);
    for (std::size_t m = 0; m < n; ++m) {
        const double angle = sign * 2.0 * std::numbers::pi * double(m) / double(n);
        w[m] = {std::cos(angle), std::sin(angle)};
    }
    std::vector<cd> out(n);
    for (std::size_t k = 0; k < n; ++k) {
        cd sum = 0;
        // m is j * k mod n, kept by addition, so each factor is read from the table and no large
        // angle is ever formed. With n = 8 and k = 3 it runs 0, 3, 6, 1, 4, 7, 2, 5.
        for (std::size_t j = 0, m = 0; j < n; ++j, m = (m + k) % n) sum += x[j] * w[m];
        out[k] = sum;
    }
    return out;
}

// Works in place and needs a power of two: halving an odd size would drop the last element, and a
// size of zero would never reach the stop at 1.
void radix2(std::vector<cd>& x, int sign)
{
    const std::size_t n = x.size();
    if (n == 1) return;
    std::vector<cd> even(n / 2), odd(n / 2);
    for (std::size_t i = 0; i < n / 2; ++i) {
        even[i] = x[2 * i];
        odd[i] = x[2 * i + 1];
    }
    radix2(even, sign);
    radix2(odd, sign);
    for (std::size_t k = 0; k < n / 2; ++k) {
        const double angle = sign * 2.0 * std::numbers::pi * double(k) / double(n);
        const cd t = cd(std::cos(angle), std::sin(angle)) * odd[k];
        // The factor for bin k + n/2 is the negative of the one for bin k, so one product serves
        // both halves.
        x[k] = even[k] + t;
        x[k + n / 2] = even[k] - t;
    }
}

// At 4096 points the direct sum takes about 17 million steps, at 32768 over a billion, hence the
// switch. A size above 4096 must therefore be a power of two.
std::vector<cd> referenceDft(const std::vector<cd>& x, int sign)
{
    if (x.size() > 4096) {
        std::vector<cd> out = x;
        radix2(out, sign);
        return out;
    }
    return directDft(x, sign);
}

// The same n and seed give the same block again, so a failure can be repeated. Values lie in [-1,
// 1) for both parts.
buff<complexf> randomBlock(std::uint32_t n, unsigned seed)
{
    std::mt19937 rng(seed);
    std::uniform_real_distribution<float> u(-1.0f, 1.0f);
    buff<complexf> b(n);
    // The braces fix the order of the draws: real part first, then imaginary.
    for (auto& v : b) v = {u(rng), u(rng)};
    return b;
}

std::vector<cd> toDouble(const buff<complexf>& b) { return {b.begin(), b.end()}; }

// The length comes from want, so got must hold at least as many elements. A reference of zeros
// would divide by zero; the random blocks used here avoid that.
double relativeRmsError(const buff<complexf>& got, const std::vector<cd>& want)
{
    double err = 0, ref = 0;
    for (std::size_t i = 0; i < want.size(); ++i) {
        err += std::norm(cd(got[static_cast<std::uint32_t>(i)]) - want[i]);
        ref += std::norm(want[i]);
    }
    return std::sqrt(err / ref);
}

class FftAccuracy : public ::testing::TestWithParam<std::uint32_t> {};

TEST_P(FftAccuracy, ForwardAndInverseMatchDoubleReference)
{
    const std::uint32_t n = GetParam();
    const buff<complexf> x = randomBlock(n, n);
    const auto ref = toDouble(x);
    const double forwardError = relativeRmsError(fft(x), referenceDft(ref, -1));
    // The reference sum carries no 1/n, so this also pins down that ifft leaves its result
    // unscaled.
    const double inverseError = relativeRmsError(ifft(x), referenceDft(ref, +1));
    EXPECT_LE(forwardError, 1e-6) << "forward " << n;
    EXPECT_LE(inverseError, 1e-6) << "inverse " << n;
    RecordProperty("forwardError", ::testing::PrintToString(forwardError));
    RecordProperty("inverseError", ::testing::PrintToString(inverseError));
}

// Since neither direction divides, a forward and an inverse transform return n times the input: a
// block of 1024 comes back 1024 times as large.
TEST_P(FftAccuracy, RoundTripScalesByN)
{
    const std::uint32_t n = GetParam();
    const buff<complexf> x = randomBlock(n, n + 1);
    std::vector<cd> scaled = toDouble(x);
    for (auto& v : scaled) v *= double(n);
    EXPECT_LE(relativeRmsError(ifft(fft(x)), scaled), 1e-6);
}

// 1024, 2048 and 4096 are the sizes that take no plan cache entry. The rest go through the general
// path: a prime, products of small primes, the two smallest sizes, and 32768, which is checked
// against the recursive reference.
INSTANTIATE_TEST_SUITE_P(FixedAndGeneralSizes, FftAccuracy,
                         ::testing::Values(1024u, 2048u, 4096u, 17u, 576u, 1000u, 1920u, 32768u, 1u, 2u));

const char* passesName(fftPlan::passes which)
{
    switch (which) {
    case fftPlan::passes::widest: return "widest";
    case fftPlan::passes::sse: return "sse";
    case fftPlan::passes::avx2: return "avx2";
    case fftPlan::passes::avx512: return "avx512";
    }
    return "?";
}

// Every power of two a fixed plan can take, both directions and every build of
// the passes this processor runs (the 128-bit one runs on any x86-64; the AVX2
// and AVX-512 ones only where the processor has them), so a plan shape not used
// in production today is right too.
TEST(FftPlan, EveryPowerOfTwoMatchesDirectDft)
{
    for (auto which : {fftPlan::passes::sse, fftPlan::passes::avx2, fftPlan::passes::avx512, fftPlan::passes::widest}) {
        if (!fftPlan::runs(which)) {
            std::cout << "this processor does not run the " << passesName(which) << " passes\n";
            continue;
        }
        // 16 is the smallest size tried and 4096 the largest; 8192 is refused in a test below.
        for (std::uint32_t n = 16; n <= 4096; n *= 2) {
            for (bool inverse : {false, true}) {
                const fftPlan plan(n, inverse, which);
                const buff<complexf> x = randomBlock(n, 7 * n);
                buff<complexf> out(n);
                plan.transform(x.data(), out.data());
                const double error = relativeRmsError(out, directDft(toDouble(x), inverse ? 1 : -1));
                EXPECT_LE(error, 1e-6) << n << (inverse ? " inverse " : " forward ") << passesName(which);
                if (n >= 1024) {
                    // The name holds build, direction and size, as in avx2Inverse2048, because a
                    // property recorded twice under one name keeps only the last value.
                    const std::string name = std::string(passesName(which)) + (inverse ? "Inverse" : "Forward");
                    RecordProperty(name + std::to_string(n), ::testing::PrintToString(error));
                }
            }
        }
    }
}

// The builds of the passes are different code, but one algorithm in exact
// arithmetic: on the same input they agree to the rounding of single precision.
TEST(FftPlan, EveryBuildAgreesWithTheSseOne)
{
    for (std::uint32_t n : {256u, 1024u, 2048u, 4096u}) {
        for (bool inverse : {false, true}) {
            const buff<complexf> x = randomBlock(n, 11 * n);
            buff<complexf> reference(n);
            fftPlan(n, inverse, fftPlan::passes::sse).transform(x.data(), reference.data());
            // The SSE result stands in for the exact one here, so this shows agreement between
            // builds and not accuracy, which the test above covers.
            const std::vector<cd> want = toDouble(reference);
            for (auto which : {fftPlan::passes::avx2, fftPlan::passes::avx512}) {
                if (!fftPlan::runs(which)) continue;
                buff<complexf> out(n);
                fftPlan(n, inverse, which).transform(x.data(), out.data());
                // Half the limit used against the double reference.
                EXPECT_LE(relativeRmsError(out, want), 5e-7)
                    << n << (inverse ? " inverse " : " forward ") << passesName(which);
            }
        }
    }
}

TEST(FftPlan, ABuildTheProcessorLacksIsRefused)
{
    // Which branch runs depends on the processor: runs() must say in advance exactly what the
    // constructor will accept.
    for (auto which : {fftPlan::passes::avx2, fftPlan::passes::avx512}) {
        if (fftPlan::runs(which))
            EXPECT_NO_THROW(fftPlan(1024, false, which));
        else
            EXPECT_THROW(fftPlan(1024, false, which), std::invalid_argument);
    }
    // 1000 is not a power of two, and 8192 is one but lies beyond the largest fixed plan.
    EXPECT_THROW(fftPlan(1000, false), std::invalid_argument);
    EXPECT_THROW(fftPlan(8192, false), std::invalid_argument);
}

// An impulse at 0 must give 1 in every bin. One at 1 gives e^(-2 pi i k / n), so bin n/4 is -i; a
// wrong sign or a wrong bin order would show there even if the first spectrum were right.
TEST(Fft, ImpulsesGiveOnesAndTwiddles)
{
    for (std::uint32_t n : {1024u, 2048u, 4096u, 1000u}) {
        buff<complexf> at0(n, 0.0f, 0.0f);
        at0[0] = 1.0f;
        const buff<complexf> flat = fft(at0);
        buff<complexf> at1(n, 0.0f, 0.0f);
        at1[1] = 1.0f;
        const buff<complexf> tw = fft(at1);
        double worst = 0;
        for (std::uint32_t k = 0; k < n; ++k) {
            const double angle = -2.0 * std::numbers::pi * k / n;
            worst = std::max(worst, std::abs(cd(flat[k]) - 1.0));
            worst = std::max(worst, std::abs(cd(tw[k]) - cd(std::cos(angle), std::sin(angle))));
        }
        EXPECT_LT(worst, 1e-6) << n;
    }
}

// The exports and the in-place callers hand the same buffer as input and output.
TEST(Fft, InputAndOutputMayBeTheSameBuffer)
{
    for (std::uint32_t n : {1024u, 2048u, 4096u, 1000u, 17u}) {
        const buff<complexf> x = randomBlock(n, 3 * n);
        // The expected values are taken first, from separate buffers, and x itself is never
        // overwritten: y and z each get their own copy.
        const buff<complexf> expectedForward = fft(x);
        const buff<complexf> expectedInverse = ifft(x);
        buff<complexf> y(n);
        x.copy(y);
        fftForward(y, y);
        buff<complexf> z(n);
        x.copy(z);
        fftInverse(z, z);
        for (std::uint32_t k = 0; k < n; ++k) {
            // Compared exactly, not within a tolerance: sharing the buffer must not change a
            // single rounding.
            ASSERT_EQ(y[k], expectedForward[k]) << n << " bin " << k;
            ASSERT_EQ(z[k], expectedInverse[k]) << n << " bin " << k;
        }
    }
}

// Inside the engine an output too short or an odd real size is the caller's bug,
// not a value to refuse (the C interface refuses them for the front end): a debug
// build stops at it.
TEST(FftDeathTest, ABrokenPreconditionStopsADebugBuild)
{
#ifdef NDEBUG
    GTEST_SKIP() << "assertions are compiled out of this build";
#else
    const buff<complexf> x = randomBlock(1024, 1);
    // Each call breaks one rule only. The output of 600 for 1023 real samples is long enough, so
    // the odd size alone can stop it; 1023 and 511 are each one element short.
    EXPECT_DEATH(fftForward(x, buff<complexf>(512)), "shorter than its input");
    EXPECT_DEATH(fftInverse(x, buff<complexf>(1023)), "shorter than its input");
    EXPECT_DEATH(fftForwardReal(buff<float>(1023, 0.0f), buff<complexf>(600)), "odd size");
    EXPECT_DEATH(fftForwardReal(buff<float>(1024, 0.0f), buff<complexf>(511)), "shorter than half");
#endif
}

// The parameter is the number of real samples, which must be even; the packed output then has half
// as many complex elements.
class RealFft : public ::testing::TestWithParam<std::uint32_t> {};

// The packed layout against a complex transform of the same data, read through
// the accessor for bins 0 ... N/2.
TEST_P(RealFft, PackedSpectrumMatchesComplexTransform)
{
    const std::uint32_t n = GetParam();
    std::mt19937 rng(n);
    std::uniform_real_distribution<float> u(-1.0f, 1.0f);
    buff<float> x(n);
    buff<complexf> asComplex(n);
    // The same draw goes to both inputs, with a zero imaginary part in the complex one.
    for (std::uint32_t i = 0; i < n; ++i) asComplex[i] = x[i] = u(rng);
    buff<complexf> packed(n / 2);
    fftForwardReal(x, packed);
    const auto full = referenceDft(toDouble(asComplex), -1);

    double err = 0, ref = 0;
    // Runs to n/2 inclusive, one past the last packed element, since that bin is stored elsewhere.
    for (std::uint32_t k = 0; k <= n / 2; ++k) {
        err += std::norm(cd(realSpectrumBin(packed, k, n)) - full[k]);
        ref += std::norm(full[k]);
    }
    EXPECT_LE(std::sqrt(err / ref), 1e-6) << n;
    // For real input bins 0 and n/2 are both real, so they share element 0: bin 0 in its real
    // part, bin n/2 in its imaginary part. That is how n/2 + 1 bins fit into n/2 elements.
    EXPECT_EQ(packed[0].real(), realSpectrumBin(packed, 0, n).real());
    EXPECT_EQ(packed[0].imag(), realSpectrumBin(packed, n / 2, n).real());
    EXPECT_EQ(realSpectrumBin(packed, n / 2, n).imag(), 0.0f);
    double mirrorErr = 0;
    // Bin k above n/2 is the conjugate of bin n - k. For n = 2 there is none and the loop does not
    // run.
    for (std::uint32_t k = n / 2 + 1; k < n; ++k) mirrorErr += std::norm(cd(realSpectrumBin(packed, k, n)) - full[k]);
    EXPECT_LE(std::sqrt(mirrorErr / ref), 1e-6) << "bins above N/2 by symmetry";
    // The bin number wraps round at n.
    EXPECT_EQ(realSpectrumBin(packed, n + 1, n), realSpectrumBin(packed, 1, n));

    // In place: the float input and the packed output share one storage.
    buff<complexf> shared(n / 2);
    // A float view onto the complex buffer's storage: n floats fill exactly n/2 complex values, so
    // writing x through it fills shared.
    buff<float> sharedIn(shared.storage(), reinterpret_cast<float*>(shared.data()), n);
    x.copy(sharedIn);
    fftForwardReal(sharedIn, shared);
    for (std::uint32_t k = 0; k < n / 2; ++k) ASSERT_EQ(shared[k], packed[k]) << n << " bin " << k;
}

// With n = 2 the packed spectrum is a single element holding just bins 0 and 1.
INSTANTIATE_TEST_SUITE_P(Sizes, RealFft, ::testing::Values(2048u, 512u, 1152u, 3840u, 2u));

TEST(RealFft, ConstantAndAlternatingInputs)
{
    constexpr std::uint32_t n = 2048;
    buff<float> constant(n, 0.25f);
    buff<float> alternating(n);
    for (std::uint32_t i = 0; i < n; ++i) alternating[i] = i % 2 ? -1.0f : 1.0f;
    buff<complexf> a(n / 2), b(n / 2);
    fftForwardReal(constant, a);
    fftForwardReal(alternating, b);
    // The constant adds up to 2048 * 0.25 = 512 in bin 0. The alternating signs all add in phase
    // at bin n/2, giving 2048 in the imaginary part of element 0.
    EXPECT_NEAR(a[0].real(), 512.0f, 1e-3);
    EXPECT_NEAR(a[0].imag(), 0.0f, 1e-3);
    EXPECT_NEAR(b[0].real(), 0.0f, 1e-3);
    EXPECT_NEAR(b[0].imag(), 2048.0f, 1e-3);
    for (std::uint32_t k = 1; k < n / 2; ++k) {
        ASSERT_LT(std::abs(a[k]), 1e-3) << k;
        ASSERT_LT(std::abs(b[k]), 1e-3) << k;
    }
}

TEST(FftPlanCache, OnePlanPerSizeAndDirectionPerThread)
{
    // Plans are kept per thread, so a new thread starts with an empty cache whatever earlier tests
    // have transformed.
    std::thread([] {
        EXPECT_EQ(fftPlanCacheSize(), 0u);
        const buff<complexf> x = randomBlock(1000, 1);
        fft(x);
        ifft(x);
        // One entry for each direction of size 1000.
        EXPECT_EQ(fftPlanCacheSize(), 2u);
        const kissfft<float>* first = &fftPlanFor(1000, true);
        fft(x);
        // The same address after another transform shows that the plan was reused and stayed in
        // place.
        EXPECT_EQ(&fftPlanFor(1000, true), first);
        for (std::uint32_t n : {1024u, 2048u, 4096u}) {
            fft(randomBlock(n, 1));
            ifft(randomBlock(n, 1));
        }
        EXPECT_EQ(fftPlanCacheSize(), 2u) << "fixed sizes take no cache entry";
        // The inner thread counts zero while the outer one still holds two plans.
        std::thread([] { EXPECT_EQ(fftPlanCacheSize(), 0u); }).join();
    }).join();
}

TEST(Fft, EmptyInputGivesEmptyOutput)
{
    EXPECT_EQ(fft(buff<complexf>()).size(), 0u);
    EXPECT_EQ(ifft(buff<complexf>()).size(), 0u);
}

} // namespace
} // namespace vc
