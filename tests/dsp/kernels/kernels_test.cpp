// The buffer kernels. First every form of every kernel against the scalar form,
// on lengths and alignments that exercise the vector steps, the remainders and
// data at any float boundary; then, with each form forced in turn, the public
// kernels and the fast-convolution filter against plain formulas and their
// documented values.
#include "dsp/kernels/kernel_forms.h"
#include "dsp/kernels/kernels.h"

#include "../design/reference_dsp.h"
#include "dsp/filter/fft_filter.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <functional>
#include <limits>
#include <random>
#include <string>
#include <vector>

namespace vc {
namespace {

using cf = std::complex<float>;

// Tests that walk this list ask kernelFormAvailable before using a form, because a processor may
// lack the instructions of the wider ones.
constexpr kernelForm everyForm[] = {kernelForm::scalar, kernelForm::sse, kernelForm::avx2, kernelForm::avx512};

// Lengths around every vector width and unrolled step (2, 4, 8 and 16 complex
// values), odd ones, and long ones; offsets in floats from a 64-byte boundary.
constexpr std::size_t lengths[] = {0, 1, 2, 3, 4, 5, 7, 8, 9, 15, 16, 17, 31, 32, 33, 63, 64, 65, 100, 1023, 1027};
// 4 and 6 are not listed, but the companion arrays still reach them: at offset 1, b of formInputs
// lies at (1 + 3) % 8 = 4, and at offset 0 its level lies at 6.
constexpr std::size_t offsets[] = {0, 1, 2, 3, 5, 7};

// ---------------------------------------------------------------------------
// Every form against the scalar form

constexpr std::size_t guardFloats = 16;

// Floats at `offset` floats past a 64-byte boundary, between guards that no
// kernel may touch. Each region's guards are a NaN of its own: a kernel that
// wrote past its output what it read past its input would otherwise leave the
// same pattern there.
class region {
public:
    // The guard's low 22 bits run from 1 to 0x3fffff, so it stays a quiet NaN and differs from the
    // plain pattern 0x7fc00000. Of the 16 spare floats at most 15 go to alignment, which leaves at
    // least 17 guard floats after the data.
    region(std::size_t floats, std::size_t offset)
        : floats_(floats), guard_(0x7fc00000u | (++made_ % 0x3fffffu + 1)), storage_(floats + offset + 2 * guardFloats + 16)
    {
        // Storage may begin at any float boundary, so the padding is worked out from its address.
        // With base % 64 = 16, 48 bytes or 12 floats are skipped. The outer % 64 turns a full 64
        // into 0 when the address is already aligned. The leading guard is 16 floats, exactly 64
        // bytes, so it leaves the alignment to offset alone.
        const auto base = reinterpret_cast<std::uintptr_t>(storage_.data());
        begin_ = (64 - base % 64) % 64 / sizeof(float) + guardFloats + offset;
        std::fill(storage_.begin(), storage_.end(), std::bit_cast<float>(guard_));
    }
    // Computed from an index, not a stored pointer, so it stays right when a region is moved,
    // since the vector hands over its heap block. A copied region would have a new block at
    // another address, and begin_ would no longer give the intended alignment.
    float* data() { return storage_.data() + begin_; }
    const float* data() const { return storage_.data() + begin_; }
    // A complex value is two adjacent floats, real part first, so size() is twice the number of
    // complex values here. At an odd offset the values start in the middle of an 8-byte step.
    cf* complexData() { return reinterpret_cast<cf*>(data()); }
    const cf* complexData() const { return reinterpret_cast<const cf*>(data()); }
    std::size_t size() const { return floats_; }
    std::vector<float> values() const { return {data(), data() + floats_}; }
    // Copies exactly floats_ values, so v must hold at least that many.
    void assign(const std::vector<float>& v) { std::copy_n(v.begin(), floats_, data()); }
    bool guardsIntact() const
    {
        // The comparison is on bits because a NaN is unequal even to itself. The ranges cover the
        // whole storage outside the data, including the alignment padding and the offset floats.
        const auto untouched = [this](float f) { return std::bit_cast<std::uint32_t>(f) == guard_; };
        return std::all_of(storage_.begin(), storage_.begin() + std::ptrdiff_t(begin_), untouched) &&
               std::all_of(storage_.begin() + std::ptrdiff_t(begin_ + floats_), storage_.end(), untouched);
    }

private:
    // Shared by all regions, so that regions made one after the other get different guard
    // patterns.
    static inline std::uint32_t made_ = 0;
    std::size_t floats_;
    std::uint32_t guard_;
    std::size_t begin_ = 0;
    std::vector<float> storage_;
};

// Draws n values between -2 and 2 from the caller's generator. The order of calls on one generator
// therefore decides which values an array gets.
std::vector<float> uniform(std::size_t n, std::mt19937& rng)
{
    std::uniform_real_distribution<float> u(-2.0f, 2.0f);
    std::vector<float> v(n);
    for (float& f : v) f = u(rng);
    return v;
}

// Positive values over most of the float range, subnormals included, and the
// logarithm's special operands at a few places.
std::vector<float> levels(std::size_t n, std::mt19937& rng)
{
    // The smallest normal float is 2^-126, so exponents from -148 up to there give subnormals.
    std::uniform_real_distribution<float> exponent(-148.0f, 127.0f);
    std::vector<float> v(n);
    for (float& f : v) f = std::exp2(exponent(rng));
    const float special[] = {0.0f, -0.0f, 1.0f, std::numeric_limits<float>::infinity(), -1.0f,
                             std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::denorm_min(),
                             std::numeric_limits<float>::max()};
    // The special values go to indices 2, 5, 8 and so on, a step of three that moves them through
    // all the lanes of a four-float vector. An array of 3 gets only the 0.0, and all eight fit
    // from a length of 24.
    for (std::size_t k = 0; k < std::size(special) && 3 * k + 2 < n; ++k) v[3 * k + 2] = special[k];
    return v;
}

// n complex values a and b, n floats w and n levels, each array at its own
// offset so that no two share an alignment.
struct formInputs {
    // At offset 5, for example, a lies at 5, b at 0, w at 2 and level at 3. The complex arrays
    // take 2 * n floats and the real ones n.
    formInputs(std::size_t n, std::size_t offset)
        : n(n), offset(offset), a(2 * n, offset), b(2 * n, (offset + 3) % 8), w(n, (offset + 5) % 8),
          level(n, (offset + 6) % 8)
    {
        // Offsets are below 8, so n * 8 + offset differs for each pair and a failure can be
        // repeated from the n and offset in its message.
        std::mt19937 rng(unsigned(n * 8 + offset));
        a.assign(uniform(2 * n, rng));
        b.assign(uniform(2 * n, rng));
        w.assign(uniform(n, rng));
        level.assign(levels(n, rng));
    }
    std::size_t n, offset;
    region a, b, w, level;
};

// One row of the comparison table: which input is the first operand, how large the output is, how
// closely forms must agree, and a call that hides the kernel's own signature. The runner can then
// treat kernels with different operands alike.
struct formCase {
    const char* name;
    // The kernel's first operand, which its output starts as a copy of and may be.
    region formInputs::*first;
    // Output floats per element: 2 for a complex output, 1 for a real one.
    std::size_t outPerElement;
    // Needs an output as large as the first operand. powerScaled and powerLog10 turn 2n floats
    // into n, so they are not run this way. peakPower writes no output at all; its untouched copy
    // of the operand is still compared, which would show a stray write.
    bool mayRunInPlace;
    // 0: every form gives the scalar form's bits. Otherwise the logarithms' bound:
    // log10x4 is within 1 ulp (tested below), the C library's log10f within 2
    // (glibc's own figure) and the double-precision log10 of the scalar
    // powerLog10 within half an ulp once rounded to float.
    int ulps;
    // Runs one table's kernel; returns its scalar result, if it has one.
    std::function<float(const kernelTable&, const formInputs&, const float* first, float* out)> run;
};

const cf* complexOf(const float* p) { return reinterpret_cast<const cf*>(p); }
cf* complexOf(float* p) { return reinterpret_cast<cf*>(p); }

// Builds the table once, on first use. Kernels that return nothing give 0 here, so the comparison
// of returned values holds for them without a special case.
const std::vector<formCase>& formCases()
{
    static const std::vector<formCase> cases = {
        {"add", &formInputs::a, 2, true, 0,
         [](const kernelTable& k, const formInputs& o, const float* a, float* out) {
             // add, multiply and scale work on plain floats, so their count is 2 * n for n complex
             // values. The complex kernels further down take n itself.
             k.add(a, o.b.data(), out, 2 * o.n);
             return 0.0f;
         }},
        {"multiply", &formInputs::a, 2, true, 0,
         [](const kernelTable& k, const formInputs& o, const float* a, float* out) {
             k.multiply(a, o.b.data(), out, 2 * o.n);
             return 0.0f;
         }},
        {"scale", &formInputs::a, 2, true, 0,
         [](const kernelTable& k, const formInputs& o, const float* a, float* out) {
             // A negative factor without an exact float value makes both the sign and the rounding
             // of each product count.
             k.scale(a, -0.37f, out, 2 * o.n);
             return 0.0f;
         }},
        {"complexMultiply", &formInputs::a, 2, true, 0,
         [](const kernelTable& k, const formInputs& o, const float* a, float* out) {
             k.complexMultiply(complexOf(a), o.b.complexData(), complexOf(out), o.n);
             return 0.0f;
         }},
        // acc starts as a copy of a, so in place it is a itself: a[i] += a[i] * b[i].
        {"complexMultiplyAccumulate", &formInputs::a, 2, true, 0,
         [](const kernelTable& k, const formInputs& o, const float* a, float* acc) {
             // The accumulator passed in already holds a, so the expected result is a + a * b, in
             // place or not.
             k.complexMultiplyAccumulate(complexOf(a), o.b.complexData(), complexOf(acc), o.n);
             return 0.0f;
         }},
        {"complexScale", &formInputs::a, 2, true, 0,
         [](const kernelTable& k, const formInputs& o, const float* a, float* out) {
             // The factor has magnitude 1 and two nonzero parts, so all four partial products
             // contribute to the result.
             k.complexScale(complexOf(a), cf(0.6f, -0.8f), complexOf(out), o.n);
             return 0.0f;
         }},
        {"applyWindow", &formInputs::a, 2, true, 0,
         [](const kernelTable& k, const formInputs& o, const float* a, float* out) {
             k.applyWindow(complexOf(a), o.w.data(), complexOf(out), o.n);
             return 0.0f;
         }},
        {"conjugate", &formInputs::a, 2, true, 0,
         [](const kernelTable& k, const formInputs& o, const float* a, float* out) {
             k.conjugate(complexOf(a), complexOf(out), o.n);
             return 0.0f;
         }},
        {"peakPower", &formInputs::a, 2, false, 0,
         [](const kernelTable& k, const formInputs& o, const float* a, float*) { return k.peakPower(complexOf(a), o.n); }},
        {"clip", &formInputs::a, 2, true, 0,
         [](const kernelTable& k, const formInputs& o, const float* a, float* out) {
             // clip has both an output and a result, and the two are compared separately: the
             // output under ulps, the result bit for bit.
             return k.clip(complexOf(a), complexOf(out), o.n);
         }},
        {"powerScaled", &formInputs::a, 1, false, 0,
         [](const kernelTable& k, const formInputs& o, const float* a, float* out) {
             k.powerScaled(complexOf(a), 0.3f, out, o.n);
             return 0.0f;
         }},
        {"powerLog10", &formInputs::a, 1, false, 2,
         [](const kernelTable& k, const formInputs& o, const float* a, float* out) {
             // The bound of 2 in this row covers 1 ulp for the vector logarithm plus half an ulp
             // for the scalar one, rounded up.
             k.powerLog10(complexOf(a), out, o.n);
             return 0.0f;
         }},
        {"log10", &formInputs::level, 1, true, 3,
         [](const kernelTable& k, const formInputs& o, const float* in, float* out) {
             // The bound of 3 adds 1 ulp for log10x4 and 2 for the C library's logarithm, since
             // the two may err in opposite directions. The input is level, the array that carries
             // zeros, infinity, a negative number and NaN.
             k.log10(in, out, o.n);
             return 0.0f;
         }},
    };
    return cases;
}

// Holds copies of the output, so it outlives the regions that runCase creates.
struct formResult {
    std::vector<float> out;
    float returned;
    bool guardsIntact;
};

// The output starts as a copy of the first operand where the two have one shape
// (and is the first operand when run in place), as zeros elsewhere.
formResult runCase(const formCase& c, const kernelTable& k, const formInputs& o, bool inPlace)
{
    // The pointer to member picks the input array this row names, a or level.
    const region& first = o.*c.first;
    // Lies one float further on than the first operand, so in a separate run the two are not on
    // the same vector boundary. At offset 0 the operand starts at 0 and the output at 1.
    region out(c.outPerElement * o.n, (o.offset + 1) % 8);
    const bool sameShape = out.size() == first.size();
    // Starting from a copy lets the in-place run and the separate run begin with the same output
    // contents. The accumulating kernel depends on this, because it reads its output.
    out.assign(sameShape ? first.values() : std::vector<float>(out.size(), 0.0f));
    // In place, the kernel gets the output's address twice and the input region is left out of the
    // call.
    const float returned = c.run(k, o, inPlace ? out.data() : first.data(), out.data());
    // The operand's guards are checked as well, since a kernel handed a wrong pointer or count
    // could write there instead of around the output.
    return {out.values(), returned, out.guardsIntact() && first.guardsIntact()};
}

// Gives the distance from |v| to the next larger float: 2^-23 at 1.0 and 2^-22 at 2.0. At a power
// of two this is the wider of the two neighbouring gaps.
float ulpAt(float v)
{
    const float m = std::abs(v);
    return std::nextafter(m, std::numeric_limits<float>::infinity()) - m;
}

// Bit for bit, or within `ulps` of the larger of the two (NaN meets any NaN,
// an infinity only itself).
bool agree(float expected, float actual, int ulps)
{
    // Comparing bits first accepts identical NaNs and infinities at once. With ulps = 0 nothing
    // else passes, so +0.0 and -0.0 count as different.
    if (std::bit_cast<std::uint32_t>(expected) == std::bit_cast<std::uint32_t>(actual)) return true;
    if (ulps == 0) return false;
    // NaN and infinity have to be settled before the subtraction: inf - inf is NaN, and a
    // comparison with NaN is false.
    if (std::isnan(expected) || std::isnan(actual)) return std::isnan(expected) && std::isnan(actual);
    if (std::isinf(expected) || std::isinf(actual)) return expected == actual;
    // With values near 2.0 and ulps = 2, the allowed difference is 2 * 2^-22 = 2^-21.
    return std::abs(expected - actual) <= float(ulps) * ulpAt(std::max(std::abs(expected), std::abs(actual)));
}

// Runs each row of formCases through the scalar table and through the form under test on the same
// inputs, then compares guards, returned value and output in that order. The scalar form is in the
// list too, which checks that it repeats itself and works in place.
TEST(KernelForms, EveryFormMatchesTheScalarFormAtEveryLengthAndAlignment)
{
    const kernelTable& reference = kernelsOf(kernelForm::scalar);
    for (kernelForm form : everyForm) {
        if (!kernelFormAvailable(form)) continue;
        const kernelTable& k = kernelsOf(form);
        // Confirms that the lookup gave the requested table; a fallback to another form would make
        // the comparison pass without testing anything.
        ASSERT_EQ(k.form, form);
        for (const formCase& c : formCases()) {
            for (std::size_t n : lengths) {
                for (std::size_t offset : offsets) {
                    const formInputs o(n, offset);
                    // The inputs are const, so the reference, the separate run and the in-place
                    // run below all start from the same values.
                    const formResult expected = runCase(c, reference, o, false);
                    const formResult actual = runCase(c, k, o, false);
                    const std::string where =
                        std::string(c.name) + " " + kernelFormName(form) + " n=" + std::to_string(n) +
                        " offset=" + std::to_string(offset);
                    ASSERT_TRUE(expected.guardsIntact && actual.guardsIntact) << where << ": wrote outside its arrays";
                    // Returned values must match exactly in each row, even where the output may
                    // differ by some ulps.
                    ASSERT_TRUE(agree(expected.returned, actual.returned, 0)) << where << ": returned "
                                                                               << actual.returned << " for "
                                                                               << expected.returned;
                    for (std::size_t i = 0; i < expected.out.size(); ++i)
                        ASSERT_TRUE(agree(expected.out[i], actual.out[i], c.ulps))
                            << where << " float " << i << ": " << actual.out[i] << " for " << expected.out[i];
                    if (c.mayRunInPlace) {
                        // Compared with this form's own separate run, not with the scalar form,
                        // and without tolerance. The operand now lies at the output's offset, so
                        // the check also shows that alignment does not change a result, not even a
                        // logarithm's.
                        const formResult inPlace = runCase(c, k, o, true);
                        ASSERT_TRUE(inPlace.guardsIntact) << where << " in place";
                        for (std::size_t i = 0; i < actual.out.size(); ++i)
                            ASSERT_TRUE(agree(actual.out[i], inPlace.out[i], 0)) << where << " in place, float " << i;
                    }
                }
            }
        }
    }
}

// Sums of products of 0 to 9 terms (groups of four, and of eight in the filter),
// fresh or added to the accumulator. A sum of m products has a rounding error
// of at most gamma_m = m*u / (1 - m*u) times the sum of the products'
// magnitudes, u = 2^-24, whatever the order of its additions and whether a
// multiply is fused with the add after it (that only drops a rounding): each
// form must be within that of the exact sum, so within twice that of the scalar form.
TEST(KernelForms, SumsOfProductsWithinTheirRoundingBound)
{
    // Half the spacing of floats just above 1, which is the largest relative error of a single
    // rounding to nearest.
    constexpr double u = 0x1p-24;
    const kernelTable& reference = kernelsOf(kernelForm::scalar);
    for (std::size_t terms = 0; terms <= 9; ++terms) {
        for (bool add : {false, true}) {
            for (std::size_t n : lengths) {
                // Tying the offset to terms and n varies the alignments without another loop: 3
                // terms at n = 7 give (3 + 7) % 8 = 2.
                const std::size_t offset = (terms + n) % 8;
                std::mt19937 rng(unsigned(terms * 1000 + n));
                std::vector<region> x, h;
                std::vector<const cf*> xp, hp;
                for (std::size_t t = 0; t < terms; ++t) {
                    // Growing the vectors moves the regions and keeps their heap blocks, so the
                    // alignment chosen here survives.
                    x.emplace_back(2 * n, (offset + t) % 8);
                    h.emplace_back(2 * n, (offset + 2 * t + 1) % 8);
                    x.back().assign(uniform(2 * n, rng));
                    h.back().assign(uniform(2 * n, rng));
                }
                // The kernel takes arrays of pointers, one per term, so the factors may be
                // scattered in memory. With 0 terms both arrays are empty and the kernel must not
                // read them.
                for (std::size_t t = 0; t < terms; ++t) {
                    xp.push_back(x[t].complexData());
                    hp.push_back(h[t].complexData());
                }
                // Also loaded into the accumulator when add is false, so a kernel that adds to old
                // contents instead of replacing them misses the exact sum.
                const std::vector<float> start = uniform(2 * n, rng);

                // The exact sum (double holds each product of two floats exactly
                // and adds a handful of them with far less error than the bound)
                // and the bound on each float of the result.
                const std::size_t m = 2 * terms + (add ? 1 : 0);
                const double gamma = double(m) * u / (1.0 - double(m) * u);
                std::vector<double> exact(2 * n), bound(2 * n);
                for (std::size_t i = 0; i < n; ++i) {
                    double re = add ? start[2 * i] : 0.0, im = add ? start[2 * i + 1] : 0.0;
                    // The magnitudes are summed apart from the signed values because terms can
                    // cancel. For 1*1 - 1*1 the sum is 0 but the magnitudes add up to 2, and the
                    // rounding error follows the latter.
                    double sre = std::abs(re), sim = std::abs(im);
                    for (std::size_t t = 0; t < terms; ++t) {
                        const double xr = xp[t][i].real(), xi = xp[t][i].imag();
                        const double hr = hp[t][i].real(), hi = hp[t][i].imag();
                        re += xr * hr - xi * hi;
                        im += xi * hr + xr * hi;
                        sre += std::abs(xr * hr) + std::abs(xi * hi);
                        sim += std::abs(xi * hr) + std::abs(xr * hi);
                    }
                    exact[2 * i] = re;
                    exact[2 * i + 1] = im;
                    bound[2 * i] = gamma * sre;
                    bound[2 * i + 1] = gamma * sim;
                }

                // Each run gets a new accumulator with the same start values, so no form sees what
                // another one wrote. The accumulator lies four floats away from offset, modulo 8.
                auto run = [&](const kernelTable& k) {
                    region acc(2 * n, (offset + 4) % 8);
                    acc.assign(start);
                    k.sumOfProducts(acc.complexData(), xp.data(), hp.data(), terms, n, add);
                    EXPECT_TRUE(acc.guardsIntact()) << kernelFormName(k.form) << " terms=" << terms << " n=" << n;
                    return acc.values();
                };
                const std::vector<float> scalar = run(reference);
                for (kernelForm form : everyForm) {
                    if (!kernelFormAvailable(form)) continue;
                    const std::vector<float> got = run(kernelsOf(form));
                    for (std::size_t f = 0; f < 2 * n; ++f) {
                        // Subtracting in double avoids adding a float rounding to the error being
                        // measured.
                        ASSERT_LE(std::abs(got[f] - exact[f]), bound[f])
                            << kernelFormName(form) << " terms=" << terms << " add=" << add << " n=" << n << " float " << f;
                        // Follows from the triangle inequality: both results lie within bound[f]
                        // of the exact sum, so they are at most twice that apart.
                        ASSERT_LE(std::abs(double(got[f]) - scalar[f]), 2 * bound[f])
                            << kernelFormName(form) << " terms=" << terms << " add=" << add << " n=" << n << " float " << f;
                    }
                }
            }
        }
    }
}

// The wider logarithms are log10x4 itself, bit for bit, over the sweep of the
// whole positive range that bounds log10x4's error.
TEST(KernelForms, VectorLogarithmsEqualLog10x4OverTheWholeRange)
{
    std::vector<float> x;
    // Positive floats ordered by bit pattern are ordered by value, so counting from 1 up to the
    // pattern of infinity, 0x7f800000, goes from the smallest subnormal to the largest finite
    // float.
    for (std::uint32_t bits = 1; bits < 0x7f800000u; bits += 251) x.push_back(std::bit_cast<float>(bits));
    // The sweep collects 8,522,291 values and keeps 8,522,288. That is a multiple of 4 and also of
    // 16, so no vector width leaves a remainder for which another logarithm could be used.
    x.resize(x.size() / 4 * 4);
    std::vector<float> expected(x.size()), actual(x.size());
    // Unaligned loads and stores are used because a std::vector of floats need not start on a
    // 16-byte boundary.
    for (std::size_t i = 0; i < x.size(); i += 4) _mm_storeu_ps(expected.data() + i, log10x4(_mm_loadu_ps(x.data() + i)));
    for (kernelForm form : {kernelForm::sse, kernelForm::avx2, kernelForm::avx512}) {
        if (!kernelFormAvailable(form)) continue;
        kernelsOf(form).log10(x.data(), actual.data(), x.size());
        // Counting the differences gives one failure message per form instead of one for each of
        // millions of values.
        std::size_t differ = 0;
        for (std::size_t i = 0; i < x.size(); ++i)
            differ += std::bit_cast<std::uint32_t>(expected[i]) != std::bit_cast<std::uint32_t>(actual[i]);
        EXPECT_EQ(differ, 0u) << kernelFormName(form);
    }
}

// ---------------------------------------------------------------------------
// The public kernels with each form forced

class ForcedForm : public ::testing::TestWithParam<kernelForm> {
protected:
    // Makes the parameter's form the one activeKernels() returns while the test body runs. The
    // public kernels take no form argument, so this is how a test selects one.
    void SetUp() override
    {
        if (!kernelFormAvailable(GetParam())) GTEST_SKIP() << "this processor lacks " << kernelFormName(GetParam());
        // Has to be read before the switch on the next line; afterwards it would name the forced
        // form.
        before_ = activeKernels().form;
        ASSERT_TRUE(useKernelForm(GetParam()));
    }
    void TearDown() override { useKernelForm(before_); }

private:
    kernelForm before_ = kernelForm::scalar;
};

// Names each instance after its form, so a failing test shows which form it ran. GoogleTest needs
// these suffixes to be unique and made of letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(EveryForm, ForcedForm, ::testing::ValuesIn(everyForm),
                         [](const auto& info) { return std::string(kernelFormName(info.param)); });

// A common set of random inputs for the public kernels: two complex buffers, two real ones and a
// scalar. Each case takes what it needs.
struct operands {
    buff<complexf> a, b;
    buff<float> fa, fb;
    float c;
};

operands makeOperands(std::uint32_t n, unsigned seed)
{
    std::mt19937 rng(seed);
    std::uniform_real_distribution<float> u(-2.0f, 2.0f);
    // Braced initialisers are evaluated from left to right, so c is drawn before the array values
    // in the loop.
    operands o{buff<complexf>(n), buff<complexf>(n), buff<float>(n), buff<float>(n), u(rng)};
    for (std::uint32_t i = 0; i < n; ++i) {
        o.a[i] = {u(rng), u(rng)};
        o.b[i] = {u(rng), u(rng)};
        o.fa[i] = u(rng);
        o.fb[i] = u(rng);
    }
    return o;
}

// Both overloads return plain floats, so one comparison loop serves real and complex results. A
// complex buffer of n values becomes 2n floats, with real and imaginary parts alternating.
std::vector<float> flat(const buff<float>& b) { return {b.begin(), b.end()}; }
std::vector<float> flat(const buff<complexf>& b)
{
    std::vector<float> v;
    for (const auto& x : b) {
        v.push_back(x.real());
        v.push_back(x.imag());
    }
    return v;
}

// Written out by parts so that the reference is exactly this formula. The cases that use it have
// ulps = 0, so the kernels must reproduce its rounding too.
complexf product(complexf a, complexf b)
{
    return {a.real() * b.real() - a.imag() * b.imag(), a.imag() * b.real() + a.real() * b.imag()};
}

// Builds a reference output by calling f with each index. For n = 0 f is not called and the result
// is empty, which lets the formulas below ignore that length.
template <class F>
std::vector<float> eachComplex(std::uint32_t n, F f)
{
    buff<complexf> out(n);
    for (std::uint32_t i = 0; i < n; ++i) out[i] = f(i);
    return flat(out);
}

template <class F>
std::vector<float> eachFloat(std::uint32_t n, F f)
{
    buff<float> out(n);
    for (std::uint32_t i = 0; i < n; ++i) out[i] = f(i);
    return flat(out);
}

// Pairs a public kernel with a plain formula for the same result. Both receive the same operands
// and length and return flat floats. The kernel side may ignore n, because its buffers already
// carry the length.
struct kernelCase {
    const char* name;
    std::function<std::vector<float>(const operands&, std::uint32_t)> kernel;
    std::function<std::vector<float>(const operands&, std::uint32_t)> reference;
    // 0: the formula's bits; otherwise the vector logarithm's bound against it.
    int ulps = 0;
};

float power(complexf v) { return v.real() * v.real() + v.imag() * v.imag(); }

const std::vector<kernelCase>& kernelCases()
{
    // Many rows pass a temporary buffer as the output and use the one the kernel returns, so they
    // check the returned buffer as well as the arithmetic.
    static const std::vector<kernelCase> cases = {
        {"addInto", [](const operands& o, std::uint32_t n) { return flat(addInto(o.fa, o.fb, buff<float>(n))); },
         [](const operands& o, std::uint32_t n) { return eachFloat(n, [&](auto i) { return o.fa[i] + o.fb[i]; }); }},
        {"multiply", [](const operands& o, std::uint32_t) { return flat(multiply(o.fa, o.fb)); },
         [](const operands& o, std::uint32_t n) { return eachFloat(n, [&](auto i) { return o.fa[i] * o.fb[i]; }); }},
        {"multiplyInto", [](const operands& o, std::uint32_t n) { return flat(multiplyInto(o.fa, o.fb, buff<float>(n))); },
         [](const operands& o, std::uint32_t n) { return eachFloat(n, [&](auto i) { return o.fa[i] * o.fb[i]; }); }},
        {"scale", [](const operands& o, std::uint32_t) { return flat(scale(o.fa, o.c)); },
         [](const operands& o, std::uint32_t n) { return eachFloat(n, [&](auto i) { return o.c * o.fa[i]; }); }},
        {"scaleInto (destination first)",
         [](const operands& o, std::uint32_t n) { return flat(scaleInto(o.fa, buff<float>(n), o.c)); },
         [](const operands& o, std::uint32_t n) { return eachFloat(n, [&](auto i) { return o.c * o.fa[i]; }); }},
        {"complexAdd", [](const operands& o, std::uint32_t) { return flat(complexAdd(o.a, o.b)); },
         [](const operands& o, std::uint32_t n) { return eachComplex(n, [&](auto i) { return o.a[i] + o.b[i]; }); }},
        {"complexMultiplyInto",
         [](const operands& o, std::uint32_t n) { return flat(complexMultiplyInto(o.a, o.b, buff<complexf>(n))); },
         [](const operands& o, std::uint32_t n) { return eachComplex(n, [&](auto i) { return product(o.a[i], o.b[i]); }); }},
        {"complexMultiplyAccumulate",
         [](const operands& o, std::uint32_t n) {
             // Starts away from zero, with different real and imaginary parts, so that overwriting
             // the accumulator or swapping its parts shows up.
             buff<complexf> acc(n, 0.5f, -0.25f);
             return flat(complexMultiplyAccumulate(o.a, o.b, acc));
         },
         [](const operands& o, std::uint32_t n) {
             return eachComplex(n, [&](auto i) { return complexf(0.5f, -0.25f) + product(o.a[i], o.b[i]); });
         }},
        {"multiplyComponents", [](const operands& o, std::uint32_t) { return flat(multiplyComponents(o.a, o.b)); },
         [](const operands& o, std::uint32_t n) {
             // Real times real and imaginary times imaginary, with no cross terms, unlike
             // product().
             return eachComplex(n, [&](auto i) {
                 return complexf(o.a[i].real() * o.b[i].real(), o.a[i].imag() * o.b[i].imag());
             });
         }},
        {"scaleComplexInto",
         [](const operands& o, std::uint32_t n) { return flat(scaleComplexInto(o.a, o.c, buff<complexf>(n))); },
         [](const operands& o, std::uint32_t n) {
             return eachComplex(n, [&](auto i) { return complexf(o.c * o.a[i].real(), o.c * o.a[i].imag()); });
         }},
        {"applyWindow", [](const operands& o, std::uint32_t) { return flat(applyWindow(o.a, o.fa)); },
         [](const operands& o, std::uint32_t n) {
             return eachComplex(n, [&](auto i) { return complexf(o.fa[i] * o.a[i].real(), o.fa[i] * o.a[i].imag()); });
         }},
        {"window as pairs",
         [](const operands& o, std::uint32_t) { return flat(multiplyComponents(o.a, toComplexPairs(o.fa))); },
         [](const operands& o, std::uint32_t n) {
             // Gives the formula of applyWindow by another route: the component-wise product
             // matches it only if toComplexPairs puts each weight into both the real and the
             // imaginary part.
             return eachComplex(n, [&](auto i) { return complexf(o.fa[i] * o.a[i].real(), o.fa[i] * o.a[i].imag()); });
         }},
        {"multiplyByPhasor", [](const operands& o, std::uint32_t) { return flat(multiplyByPhasor(o.a, 0.6f, -0.8f)); },
         [](const operands& o, std::uint32_t n) {
             // Multiplying (x, y) by (0.6, -0.8) gives (0.6x + 0.8y, 0.6y - 0.8x).
             return eachComplex(n, [&](auto i) { return product(o.a[i], complexf(0.6f, -0.8f)); });
         }},
        {"conjugate", [](const operands& o, std::uint32_t) { return flat(conjugate(o.a)); },
         [](const operands& o, std::uint32_t n) { return eachComplex(n, [&](auto i) { return std::conj(o.a[i]); }); }},
        {"clipToUnitCircle",
         [](const operands& o, std::uint32_t n) { return flat(clipToUnitCircle(o.a, buff<complexf>(n))); },
         [](const operands& o, std::uint32_t n) {
             return eachComplex(n, [&](auto i) {
                 const float p = power(o.a[i]);
                 // Values on or inside the unit circle must come back with their exact bits.
                 // Others are divided by their magnitude: (3, 4) has power 25 and root 5 and
                 // becomes (0.6, 0.8).
                 if (p <= 1.0f) return o.a[i];
                 const auto root = static_cast<float>(std::sqrt(double(p)));
                 return complexf(o.a[i].real() / root, o.a[i].imag() / root);
             });
         }},
        {"powerScaled", [](const operands& o, std::uint32_t) { return flat(powerScaled(o.a, o.c)); },
         [](const operands& o, std::uint32_t n) {
             // The power is scaled in float, and the floor is then added in double before the
             // result is rounded back. The order matters for small powers, as the floor itself is
             // not scaled.
             return eachFloat(n, [&](auto i) { return float(double(power(o.a[i]) * o.c) + 1e-37); });
         }},
        {"powerLog10", [](const operands& o, std::uint32_t) { return flat(powerLog10(o.a)); },
         [](const operands& o, std::uint32_t n) {
             // Here the floor is added in float before the logarithm is taken in double, which
             // keeps silence at a finite level near -37.
             return eachFloat(n, [&](auto i) { return float(std::log10(double(power(o.a[i]) + 1e-37f))); });
         },
         2},
        {"reverse", [](const operands& o, std::uint32_t) { return flat(reverse(o.a)); },
         [](const operands& o, std::uint32_t n) { return eachComplex(n, [&](auto i) { return o.a[n - 1 - i]; }); }},
        {"circularShift by 3", [](const operands& o, std::uint32_t) { return flat(circularShift(o.a, 3)); },
         [](const operands& o, std::uint32_t n) {
             // Element k moves to (k + 3) % n. Adding a multiple of n keeps the unsigned index
             // from wrapping below zero: for n = 4 and i = 0 it is (0 + 20 - 3) % 4 = 1, and a[1]
             // indeed lands on 0.
             return eachComplex(n, [&](auto i) { return o.a[(i + 5 * n - 3) % n]; });
         }},
        {"peaks",
         [](const operands& o, std::uint32_t) {
             // Collects three single results in one vector so that they fit the table. The
             // clipping kernel must report the peak magnitude of its input, not of the clipped
             // output.
             return std::vector<float>{peakPower(o.a), peakMagnitude(o.a), clipToUnitCirclePeak(o.a, buff<complexf>(o.a.size()))};
         },
         [](const operands& o, std::uint32_t n) {
             // Starting from 0 also gives the expected answer for an empty buffer, three zeros.
             float best = 0;
             for (std::uint32_t i = 0; i < n; ++i) best = std::max(best, power(o.a[i]));
             const auto root = static_cast<float>(std::sqrt(double(best)));
             return std::vector<float>{best, root, root};
         }},
    };
    return cases;
}

// The engine's kernels route to the forced form.
TEST_P(ForcedForm, KernelsRunTheForcedForm)
{
    // Comparing addresses shows that the active table is the very one kernelsOf returns, and not
    // just one with the same label.
    EXPECT_EQ(&activeKernels(), &kernelsOf(GetParam()));
    EXPECT_EQ(activeKernels().form, GetParam());
}

TEST_P(ForcedForm, MatchScalarFormulaAtEveryLength)
{
    for (const auto& c : kernelCases()) {
        for (std::uint32_t n : {0u, 1u, 2u, 3u, 4u, 7u, 8u, 9u, 17u, 64u, 1027u}) {
            // This case needs a buffer longer than its shift of 3.
            if (n < 4 && std::string(c.name) == "circularShift by 3") continue;
            // New operands are made for each case from a seed that depends only on n, so no kernel
            // can affect the inputs of the next one.
            const operands o = makeOperands(n, n + 11);
            const std::vector<float> actual = c.kernel(o, n);
            const std::vector<float> expected = c.reference(o, n);
            // Stops on a size mismatch, because the loop below indexes expected by the length of
            // actual.
            ASSERT_EQ(actual.size(), expected.size()) << c.name << " n=" << n;
            for (std::size_t i = 0; i < actual.size(); ++i)
                EXPECT_TRUE(agree(expected[i], actual[i], c.ulps)) << c.name << " n=" << n << " float " << i << ": "
                                                                   << actual[i] << " for " << expected[i];
        }
    }
}

// An output may be the first operand: each "Into" kernel run in place gives what
// it gives into a separate buffer.
TEST_P(ForcedForm, InPlaceEqualsSeparateOutput)
{
    // 37 = 32 + 4 + 1, so whole vector steps and a remainder both run in place.
    const operands o = makeOperands(37, 5);
    // Makes a buffer with elements of its own. Each block below overwrites its copy, while o.a has
    // to stay intact for the separate run it is compared with.
    auto copyOf = [](const buff<complexf>& x) {
        buff<complexf> y(x.size());
        x.copy(y);
        return y;
    };
    auto copyOfReal = [](const buff<float>& x) {
        buff<float> y(x.size());
        x.copy(y);
        return y;
    };
    {
        const buff<complexf> a = copyOf(o.a);
        // Both factors and the output are one buffer, so the kernel has to read both parts of a
        // value before it writes either.
        EXPECT_EQ(flat(complexMultiplyInto(a, a, a)), flat(complexMultiplyInto(o.a, o.a, buff<complexf>(37))))
            << "a*a in place";
    }
    {
        const buff<complexf> a = copyOf(o.a);
        EXPECT_EQ(flat(applyWindowInto(a, o.fa, a)), flat(applyWindow(o.a, o.fa)));
    }
    {
        const buff<complexf> a = copyOf(o.a);
        EXPECT_EQ(flat(conjugateInto(a, a)), flat(conjugate(o.a)));
    }
    {
        const buff<complexf> a = copyOf(o.a);
        EXPECT_EQ(flat(clipToUnitCircle(a, a)), flat(clipToUnitCircle(o.a, buff<complexf>(37))));
    }
    {
        const buff<float> fa = copyOfReal(o.fa);
        EXPECT_EQ(flat(addInto(fa, o.fb, fa)), flat(addInto(o.fa, o.fb, buff<float>(37))));
    }
    {
        // The operands can be negative, and a logarithm of those would be NaN, which is unequal to
        // itself in the vector comparison. Magnitudes avoid that.
        const buff<float> positive = copyOfReal(o.fa);
        for (float& v : positive) v = std::abs(v);
        // The one-argument call gets a copy of its own, so the values in positive are still there
        // for the call with a separate output.
        const buff<float> fa = copyOfReal(positive);
        EXPECT_EQ(flat(log10Buff(fa)), flat(log10Buff(positive, buff<float>(37))));
    }
}

TEST_P(ForcedForm, ShortOperandLimitsTheCount)
{
    const operands o = makeOperands(16, 2);
    // The operands lie between -2 and 2, so no sum can reach 7 and any element written past the
    // fifth shows.
    buff<float> out(16, 7.0f);
    addInto(o.fa, o.fb.slice(0, 5), out);
    for (std::uint32_t i = 0; i < 5; ++i) EXPECT_EQ(out[i], o.fa[i] + o.fb[i]);
    for (std::uint32_t i = 5; i < 16; ++i) EXPECT_EQ(out[i], 7.0f);
}

TEST_P(ForcedForm, DocumentedValues)
{
    buff<complexf> odd(5);
    for (std::uint32_t i = 0; i < 5; ++i) odd[i] = {float(i), 0.0f};
    const buff<complexf> r = reverse(odd);
    // With five elements the middle one stays in place and the ends change places, so an odd
    // length must neither skip nor duplicate the centre.
    EXPECT_EQ(r[4], odd[0]);
    EXPECT_EQ(r[2], odd[2]);
    EXPECT_EQ(reverse(odd.slice(0, 1))[0], odd[0]);

    const buff<complexf> shifted = circularShift(odd.slice(0, 4), 1);
    // A shift of 1 turns 0, 1, 2, 3 into 3, 0, 1, 2. The zeros in between are the imaginary parts.
    EXPECT_EQ(flat(shifted), (std::vector<float>{3, 0, 0, 0, 1, 0, 2, 0}));
    // A shift by the full length is a whole turn and must change nothing, just like a shift of 0.
    EXPECT_EQ(flat(circularShift(odd, 5)), flat(odd));
    EXPECT_EQ(flat(circularShift(odd, 0)), flat(odd));

    buff<complexf> pair(2);
    pair[0] = {0.6f, 0.8f};
    pair[1] = {3.0f, 4.0f};
    buff<complexf> clipped(2);
    // The peak is the magnitude before clipping, sqrt(9 + 16) = 5. The first value lies on the
    // circle and is returned unchanged.
    EXPECT_EQ(clipToUnitCirclePeak(pair, clipped), 5.0f);
    EXPECT_EQ(clipped[0], pair[0]);
    EXPECT_FLOAT_EQ(clipped[1].real(), 0.6f);
    EXPECT_FLOAT_EQ(clipped[1].imag(), 0.8f);

    const buff<complexf> silence(1, 0.0f, 0.0f);
    // The power is 0, so only the floor of 1e-37 remains, and its logarithm is -37. In the next
    // check the factor 3 leaves the floor as it is.
    EXPECT_FLOAT_EQ(powerLog10(silence)[0], -37.0f);
    EXPECT_EQ(powerScaled(silence, 3.0f)[0], 1e-37f);
    EXPECT_EQ(peakMagnitude(buff<complexf>()), 0.0f);
    EXPECT_EQ(peakPower(buff<complexf>()), 0.0f);

    buff<float> ramp(3);
    ramp[0] = 1;
    ramp[1] = 2;
    ramp[2] = 3;
    // The mean is (1 + 2 + 3) / 3 = 2, and dividing by it gives a result whose mean is 1.
    EXPECT_EQ(flat(normaliseMean(ramp)), (std::vector<float>{0.5f, 1.0f, 1.5f}));
    buff<float> zeros(4, 0.0f);
    EXPECT_EQ(flat(normaliseMean(zeros)), (std::vector<float>(4, 0.0f))) << "no division by a zero sum";
}

// The filter's sums of products in each form: against direct convolution in
// double precision, with three partitions (one group of terms), nine (the
// filter's groups of eight and the kernels' of four both split) and short ones.
TEST_P(ForcedForm, FilterMatchesDirectConvolution)
{
    struct shape {
        std::uint32_t taps, partition;
    };
    // 1300 taps in blocks of 512 need 3 partitions, 4500 need 9, and 100 taps in blocks of 12 also
    // need 9, the last one only partly filled.
    for (const shape s : {shape{1300, 512}, shape{4500, 512}, shape{100, 12}}) {
        std::mt19937 gen(s.taps);
        std::uniform_real_distribution<float> d(-1.0f, 1.0f);
        buff<complexf> taps(s.taps);
        for (auto& v : taps) v = complexf(d(gen), d(gen));
        fftFilter filter(taps, s.partition);
        // Thirty blocks are well beyond the longest case of nine partitions, so the filter also
        // runs with its whole history filled.
        std::vector<test::cd> x(std::size_t{s.partition} * 30), y;
        for (auto& v : x) v = test::cd(d(gen), d(gen));
        for (std::size_t at = 0; at + s.partition <= x.size(); at += s.partition) {
            // The doubles in x were made from floats, so narrowing them loses nothing and the
            // direct convolution sees the same input.
            for (std::uint32_t i = 0; i < s.partition; ++i) filter.inputView()[i] = complexf(x[at + i]);
            filter.process();
            // The output has to be read after each process() call and before the next one, since
            // the filter hands over one block at a time.
            for (std::uint32_t i = 0; i < s.partition; ++i) y.push_back(test::cd(filter.outputView()[i]));
        }
        // The tolerance is on the relative RMS error over the run, not on single samples, since
        // the transforms round differently from the direct sum.
        EXPECT_LE(test::relativeRms(y, test::convolve(x, taps)), 1e-5) << s.taps << " taps in " << s.partition;
    }
}

// Stores the vector to memory to read one lane; lane 0 is the first argument of _mm_setr_ps.
float lane(__m128 v, int i)
{
    float f[4];
    _mm_storeu_ps(f, v);
    return f[i];
}

TEST(Log10x4, SpecialValues)
{
    const __m128 y = log10x4(_mm_setr_ps(1.0f, 10.0f, 0.0f, -1.0f));
    EXPECT_EQ(lane(y, 0), 0.0f);
    EXPECT_EQ(lane(y, 1), 1.0f);
    EXPECT_EQ(lane(y, 2), -std::numeric_limits<float>::infinity());
    // A negative input gives the NaN with all bits set. It is compared as an integer because a NaN
    // is not equal to itself.
    EXPECT_EQ(std::bit_cast<std::uint32_t>(lane(y, 3)), 0xffffffffu);

    const float inf = std::numeric_limits<float>::infinity();
    const __m128 z = log10x4(_mm_setr_ps(std::numeric_limits<float>::denorm_min(), inf, -0.0f,
                                         std::numeric_limits<float>::quiet_NaN()));
    // The smallest subnormal is 2^-149, and -149 * 0.30103 is about -44.853.
    EXPECT_NEAR(lane(z, 0), -44.853f, 1e-3);
    EXPECT_EQ(lane(z, 1), inf);
    EXPECT_EQ(lane(z, 2), -inf);
    // A quiet NaN as input also comes out as the NaN with all bits set, whatever its own bits
    // were.
    EXPECT_EQ(std::bit_cast<std::uint32_t>(lane(z, 3)), 0xffffffffu);
}

// Every 251st positive finite bit pattern, subnormals included, against log10 in
// double precision: the error never exceeds one unit in the last place.
TEST(Log10x4, WithinOneUlpOverTheWholeRange)
{
    double worst = 0;
    float worstAt = 0;
    // Four lanes 251 patterns apart make a step of 1004. The last lane is 753 above bits, so the
    // reduced limit keeps it below the pattern of infinity.
    for (std::uint32_t bits = 1; bits < 0x7f800000u - 4 * 251; bits += 4 * 251) {
        float x[4];
        for (int l = 0; l < 4; ++l) x[l] = std::bit_cast<float>(bits + static_cast<std::uint32_t>(l) * 251);
        float y[4];
        _mm_storeu_ps(y, log10x4(_mm_loadu_ps(x)));
        for (int l = 0; l < 4; ++l) {
            const double exact = std::log10(double(x[l]));
            const float nearest = static_cast<float>(exact);
            // The unit is the float spacing at the rounded exact result. A logarithm of exactly 0
            // has no scale of its own, so the smallest subnormal is used, which keeps the divisor
            // above zero and makes any visible error count as huge.
            const double ulp = exact == 0 ? std::numeric_limits<float>::denorm_min()
                                          : std::nextafter(std::abs(nearest), INFINITY) - std::abs(nearest);
            // Measured against the unrounded double, so even a perfectly rounded float can score
            // up to 0.5.
            const double err = std::abs(double(y[l]) - exact) / ulp;
            if (err > worst) {
                worst = err;
                worstAt = x[l];
            }
        }
    }
    EXPECT_LE(worst, 1.0) << "at " << worstAt;
    // Stores the largest error in the test report, so a change in accuracy can be seen while the
    // bound still holds.
    RecordProperty("worstUlp", ::testing::PrintToString(worst));
}

TEST(Log10x4, BuffUsesStandardLog10ForTheTail)
{
    // Seven values make one group of four and a tail of three.
    buff<float> in(7);
    for (std::uint32_t i = 0; i < 7; ++i) in[i] = 0.37f * float(i + 1);
    const buff<float> out = log10Buff(in, buff<float>(7));
    const __m128 head = log10x4(_mm_loadu_ps(in.data()));
    for (int i = 0; i < 4; ++i) EXPECT_EQ(out[i], lane(head, i));
    // The tail must equal the standard function bit for bit, so the last values of a buffer may
    // differ slightly from what log10x4 would give for them.
    for (std::uint32_t i = 4; i < 7; ++i) EXPECT_EQ(out[i], std::log10(in[i]));
}

} // namespace
} // namespace vc
