// The buffer kernels against plain scalar formulas, on lengths that exercise the
// vector steps and the one-at-a-time remainder, plus the documented edge values.
#include "dsp/kernels/kernels.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <functional>
#include <limits>
#include <random>
#include <vector>

namespace vc {
namespace {

struct operands {
    buff<complexf> a, b;
    buff<float> fa, fb;
    float c;
};

operands makeOperands(std::uint32_t n, unsigned seed)
{
    std::mt19937 rng(seed);
    std::uniform_real_distribution<float> u(-2.0f, 2.0f);
    operands o{buff<complexf>(n), buff<complexf>(n), buff<float>(n), buff<float>(n), u(rng)};
    for (std::uint32_t i = 0; i < n; ++i) {
        o.a[i] = {u(rng), u(rng)};
        o.b[i] = {u(rng), u(rng)};
        o.fa[i] = u(rng);
        o.fb[i] = u(rng);
    }
    return o;
}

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

complexf product(complexf a, complexf b)
{
    return {a.real() * b.real() - a.imag() * b.imag(), a.imag() * b.real() + a.real() * b.imag()};
}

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

struct kernelCase {
    const char* name;
    std::function<std::vector<float>(const operands&, std::uint32_t)> kernel;
    std::function<std::vector<float>(const operands&, std::uint32_t)> reference;
};

float power(complexf v) { return v.real() * v.real() + v.imag() * v.imag(); }

const std::vector<kernelCase>& kernelCases()
{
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
             buff<complexf> acc(n, 0.5f, -0.25f);
             return flat(complexMultiplyAccumulate(o.a, o.b, acc));
         },
         [](const operands& o, std::uint32_t n) {
             return eachComplex(n, [&](auto i) { return complexf(0.5f, -0.25f) + product(o.a[i], o.b[i]); });
         }},
        {"multiplyComponents", [](const operands& o, std::uint32_t) { return flat(multiplyComponents(o.a, o.b)); },
         [](const operands& o, std::uint32_t n) {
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
             return eachComplex(n, [&](auto i) { return complexf(o.fa[i] * o.a[i].real(), o.fa[i] * o.a[i].imag()); });
         }},
        {"multiplyByPhasor", [](const operands& o, std::uint32_t) { return flat(multiplyByPhasor(o.a, 0.6f, -0.8f)); },
         [](const operands& o, std::uint32_t n) {
             return eachComplex(n, [&](auto i) { return product(o.a[i], complexf(0.6f, -0.8f)); });
         }},
        {"conjugate", [](const operands& o, std::uint32_t) { return flat(conjugate(o.a)); },
         [](const operands& o, std::uint32_t n) { return eachComplex(n, [&](auto i) { return std::conj(o.a[i]); }); }},
        {"clipToUnitCircle",
         [](const operands& o, std::uint32_t n) { return flat(clipToUnitCircle(o.a, buff<complexf>(n))); },
         [](const operands& o, std::uint32_t n) {
             return eachComplex(n, [&](auto i) {
                 const float p = power(o.a[i]);
                 if (p <= 1.0f) return o.a[i];
                 const auto root = static_cast<float>(std::sqrt(double(p)));
                 return complexf(o.a[i].real() / root, o.a[i].imag() / root);
             });
         }},
        {"powerScaled", [](const operands& o, std::uint32_t) { return flat(powerScaled(o.a, o.c)); },
         [](const operands& o, std::uint32_t n) {
             return eachFloat(n, [&](auto i) { return float(double(power(o.a[i]) * o.c) + 1e-37); });
         }},
        {"powerLog10", [](const operands& o, std::uint32_t) { return flat(powerLog10(o.a)); },
         [](const operands& o, std::uint32_t n) {
             return eachFloat(n, [&](auto i) { return float(std::log10(double(power(o.a[i]) + 1e-37f))); });
         }},
        {"reverse", [](const operands& o, std::uint32_t) { return flat(reverse(o.a)); },
         [](const operands& o, std::uint32_t n) { return eachComplex(n, [&](auto i) { return o.a[n - 1 - i]; }); }},
        {"circularShift by 3", [](const operands& o, std::uint32_t) { return flat(circularShift(o.a, 3)); },
         [](const operands& o, std::uint32_t n) {
             return eachComplex(n, [&](auto i) { return o.a[(i + 5 * n - 3) % n]; });
         }},
        {"peaks",
         [](const operands& o, std::uint32_t) {
             return std::vector<float>{peakPower(o.a), peakMagnitude(o.a), clipToUnitCirclePeak(o.a, buff<complexf>(o.a.size()))};
         },
         [](const operands& o, std::uint32_t n) {
             float best = 0;
             for (std::uint32_t i = 0; i < n; ++i) best = std::max(best, power(o.a[i]));
             const auto root = static_cast<float>(std::sqrt(double(best)));
             return std::vector<float>{best, root, root};
         }},
    };
    return cases;
}

TEST(Kernels, MatchScalarFormulaAtEveryLength)
{
    for (const auto& c : kernelCases()) {
        for (std::uint32_t n : {0u, 1u, 2u, 3u, 4u, 7u, 64u, 1027u}) {
            if (n < 4 && std::string(c.name) == "circularShift by 3") continue;
            const operands o = makeOperands(n, n + 11);
            EXPECT_EQ(c.kernel(o, n), c.reference(o, n)) << c.name << " n=" << n;
        }
    }
}

// An output may be the first operand: each "Into" kernel run in place gives what
// it gives into a separate buffer.
TEST(Kernels, InPlaceEqualsSeparateOutput)
{
    const operands o = makeOperands(37, 5);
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
        const buff<float> positive = copyOfReal(o.fa);
        for (float& v : positive) v = std::abs(v);
        const buff<float> fa = copyOfReal(positive);
        EXPECT_EQ(flat(log10Buff(fa)), flat(log10Buff(positive, buff<float>(37))));
    }
}

TEST(Kernels, ShortOperandLimitsTheCount)
{
    const operands o = makeOperands(16, 2);
    buff<float> out(16, 7.0f);
    addInto(o.fa, o.fb.slice(0, 5), out);
    for (std::uint32_t i = 0; i < 5; ++i) EXPECT_EQ(out[i], o.fa[i] + o.fb[i]);
    for (std::uint32_t i = 5; i < 16; ++i) EXPECT_EQ(out[i], 7.0f);
}

TEST(Kernels, DocumentedValues)
{
    buff<complexf> odd(5);
    for (std::uint32_t i = 0; i < 5; ++i) odd[i] = {float(i), 0.0f};
    const buff<complexf> r = reverse(odd);
    EXPECT_EQ(r[4], odd[0]);
    EXPECT_EQ(r[2], odd[2]);
    EXPECT_EQ(reverse(odd.slice(0, 1))[0], odd[0]);

    const buff<complexf> shifted = circularShift(odd.slice(0, 4), 1);
    EXPECT_EQ(flat(shifted), (std::vector<float>{3, 0, 0, 0, 1, 0, 2, 0}));
    EXPECT_EQ(flat(circularShift(odd, 5)), flat(odd));
    EXPECT_EQ(flat(circularShift(odd, 0)), flat(odd));

    buff<complexf> pair(2);
    pair[0] = {0.6f, 0.8f};
    pair[1] = {3.0f, 4.0f};
    buff<complexf> clipped(2);
    EXPECT_EQ(clipToUnitCirclePeak(pair, clipped), 5.0f);
    EXPECT_EQ(clipped[0], pair[0]);
    EXPECT_FLOAT_EQ(clipped[1].real(), 0.6f);
    EXPECT_FLOAT_EQ(clipped[1].imag(), 0.8f);

    const buff<complexf> silence(1, 0.0f, 0.0f);
    EXPECT_FLOAT_EQ(powerLog10(silence)[0], -37.0f);
    EXPECT_EQ(powerScaled(silence, 3.0f)[0], 1e-37f);
    EXPECT_EQ(peakMagnitude(buff<complexf>()), 0.0f);
    EXPECT_EQ(peakPower(buff<complexf>()), 0.0f);

    buff<float> ramp(3);
    ramp[0] = 1;
    ramp[1] = 2;
    ramp[2] = 3;
    EXPECT_EQ(flat(normaliseMean(ramp)), (std::vector<float>{0.5f, 1.0f, 1.5f}));
    buff<float> zeros(4, 0.0f);
    EXPECT_EQ(flat(normaliseMean(zeros)), (std::vector<float>(4, 0.0f))) << "no division by a zero sum";
}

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
    EXPECT_EQ(std::bit_cast<std::uint32_t>(lane(y, 3)), 0xffffffffu);

    const float inf = std::numeric_limits<float>::infinity();
    const __m128 z = log10x4(_mm_setr_ps(std::numeric_limits<float>::denorm_min(), inf, -0.0f,
                                         std::numeric_limits<float>::quiet_NaN()));
    EXPECT_NEAR(lane(z, 0), -44.853f, 1e-3);
    EXPECT_EQ(lane(z, 1), inf);
    EXPECT_EQ(lane(z, 2), -inf);
    EXPECT_EQ(std::bit_cast<std::uint32_t>(lane(z, 3)), 0xffffffffu);
}

// Every 251st positive finite bit pattern, subnormals included, against log10 in
// double precision: the error never exceeds one unit in the last place.
TEST(Log10x4, WithinOneUlpOverTheWholeRange)
{
    double worst = 0;
    float worstAt = 0;
    for (std::uint32_t bits = 1; bits < 0x7f800000u - 4 * 251; bits += 4 * 251) {
        float x[4];
        for (int l = 0; l < 4; ++l) x[l] = std::bit_cast<float>(bits + static_cast<std::uint32_t>(l) * 251);
        float y[4];
        _mm_storeu_ps(y, log10x4(_mm_loadu_ps(x)));
        for (int l = 0; l < 4; ++l) {
            const double exact = std::log10(double(x[l]));
            const float nearest = static_cast<float>(exact);
            const double ulp = exact == 0 ? std::numeric_limits<float>::denorm_min()
                                          : std::nextafter(std::abs(nearest), INFINITY) - std::abs(nearest);
            const double err = std::abs(double(y[l]) - exact) / ulp;
            if (err > worst) {
                worst = err;
                worstAt = x[l];
            }
        }
    }
    EXPECT_LE(worst, 1.0) << "at " << worstAt;
    RecordProperty("worstUlp", ::testing::PrintToString(worst));
}

TEST(Log10x4, BuffUsesStandardLog10ForTheTail)
{
    buff<float> in(7);
    for (std::uint32_t i = 0; i < 7; ++i) in[i] = 0.37f * float(i + 1);
    const buff<float> out = log10Buff(in, buff<float>(7));
    const __m128 head = log10x4(_mm_loadu_ps(in.data()));
    for (int i = 0; i < 4; ++i) EXPECT_EQ(out[i], lane(head, i));
    for (std::uint32_t i = 4; i < 7; ++i) EXPECT_EQ(out[i], std::log10(in[i]));
}

} // namespace
} // namespace vc
