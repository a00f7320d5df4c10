// The FFT exports: results equal the engine's transforms, and every malformed
// call (null, empty, odd, too short, wrong element type) leaves out unchanged.
#include "dsp/fft/fft.h"
#include "dsp/buffer/array_handle.h"
#include "capi/c_interface.h"

#include <gtest/gtest.h>

#include <functional>
#include <random>
#include <vector>

using vc::complexf;


namespace {

// Calls the forward, inverse and real-input FFT exports over a table of array kinds and sizes, and
// compares the output floats with a result worked out beforehand. For a row that transforms, that
// result comes from running the engine's own functions on copies of the input; for a refused row
// it is the output's earlier contents. The order matters: fill the arrays, snapshot the output,
// compute the expectation, and only then call the export, since an in-place call overwrites its
// input.
void fillRandom(arrayHandle* h, unsigned seed)
{
    std::mt19937 rng(seed);
    std::uniform_real_distribution<float> u(-1.0f, 1.0f);
    auto* p = static_cast<float*>(h->data);
    // Counts floats whatever the element type: 1024 complex elements of 8 bytes give 2048 floats,
    // 1024 float elements give 1024.
    const std::uint32_t floats = h->size * h->elementBytes / 4;
    for (std::uint32_t i = 0; i < floats; ++i) p[i] = u(rng);
}

// Returns a copy, so a snapshot taken before the call stays as it was when the export writes to
// the array.
std::vector<float> contents(const arrayHandle* h)
{
    const auto* p = static_cast<const float*>(h->data);
    return {p, p + h->size * h->elementBytes / 4};
}

enum class kind { complexArray, floatArray, none };

// Passes the size on unchanged, zero and negative included, because some rows need such arrays;
// none stands for a null handle.
arrayHandle* make(kind k, std::int32_t n)
{
    switch (k) {
    case kind::complexArray: return complexArray_create(n);
    case kind::floatArray: return floatArray_create(n);
    case kind::none: return nullptr;
    }
    return nullptr;
}

using exportFn = void (*)(arrayHandle*, arrayHandle*);

struct exportCase {
    const char* name;
    exportFn fn;
    kind inKind;
    std::int32_t inSize;
    kind outKind;
    std::int32_t outSize;
    // When set, the input array is also the output, and outKind and outSize are ignored.
    bool sameArray;
    // False means the call must be refused and the output left exactly as it was.
    bool transforms;
};

// What the engine gives for the same call, computed on copies.
std::vector<float> expected(const exportCase& c, const arrayHandle* in)
{
    const std::uint32_t n = in->size;
    // A real transform of n samples fills n / 2 complex values: 2048 samples give 1024 bins,
    // returned as 2048 floats.
    if (c.fn == fft_FwdR) {
        vc::buff<float> x(n);
        vc::arrayBuff<float>(in).copy(x);
        vc::buff<complexf> out(n / 2);
        vc::fftForwardReal(x, out);
        const auto* p = reinterpret_cast<const float*>(out.data());
        return {p, p + 2 * out.size()};
    }
    vc::buff<complexf> x(n);
    vc::arrayBuff<complexf>(in).copy(x);
    vc::buff<complexf> out(n);
    if (c.fn == fft_Fwd)
        vc::fftForward(x, out);
    else
        vc::fftInverse(x, out);
    const auto* p = reinterpret_cast<const float*>(out.data());
    return {p, p + 2 * out.size()};
}

TEST(FftExports, CallTable)
{
    // Most refused rows break one rule only, so a pass points at that rule. "fwdR odd" has 1024
    // output elements, more than 1025 / 2 needs, and "fwd float out" has 64 floats where 8 complex
    // values need 16, so neither can be refused for lack of room.
    const exportCase cases[] = {
        {"fwd 1024", fft_Fwd, kind::complexArray, 1024, kind::complexArray, 1024, false, true},
        {"fwd 1000 longer out", fft_Fwd, kind::complexArray, 1000, kind::complexArray, 1200, false, true},
        {"fwd 2048 in place", fft_Fwd, kind::complexArray, 2048, kind::complexArray, 0, true, true},
        {"fwd 17 in place", fft_Fwd, kind::complexArray, 17, kind::complexArray, 0, true, true},
        {"rev 1024", fft_Rev, kind::complexArray, 1024, kind::complexArray, 1024, false, true},
        {"rev 4096 in place", fft_Rev, kind::complexArray, 4096, kind::complexArray, 0, true, true},
        {"fwdR 2048", fft_FwdR, kind::floatArray, 2048, kind::complexArray, 1024, false, true},
        {"fwdR 1152", fft_FwdR, kind::floatArray, 1152, kind::complexArray, 576, false, true},
        {"fwd out too short", fft_Fwd, kind::complexArray, 1024, kind::complexArray, 1023, false, false},
        {"rev out too short", fft_Rev, kind::complexArray, 1000, kind::complexArray, 10, false, false},
        {"fwd empty in", fft_Fwd, kind::complexArray, 0, kind::complexArray, 16, false, false},
        {"fwd negative in", fft_Fwd, kind::complexArray, -3, kind::complexArray, 16, false, false},
        {"fwd float in", fft_Fwd, kind::floatArray, 64, kind::complexArray, 64, false, false},
        {"fwd float out", fft_Fwd, kind::complexArray, 8, kind::floatArray, 64, false, false},
        {"fwdR out too short", fft_FwdR, kind::floatArray, 2048, kind::complexArray, 1023, false, false},
        {"fwdR odd", fft_FwdR, kind::floatArray, 1025, kind::complexArray, 1024, false, false},
        {"fwdR complex in", fft_FwdR, kind::complexArray, 64, kind::complexArray, 64, false, false},
        {"fwdR empty", fft_FwdR, kind::floatArray, 0, kind::complexArray, 4, false, false},
        {"fwd null in", fft_Fwd, kind::none, 0, kind::complexArray, 16, false, false},
        {"rev null in", fft_Rev, kind::none, 0, kind::complexArray, 16, false, false},
        {"fwdR null in", fft_FwdR, kind::none, 0, kind::complexArray, 16, false, false},
    };
    for (const auto& c : cases) {
        arrayHandle* in = make(c.inKind, c.inSize);
        arrayHandle* out = c.sameArray ? in : make(c.outKind, c.outSize);
        if (in != nullptr) fillRandom(in, 3);
        // A different seed makes the output differ from the input at the start. For an in-place
        // row this second fill replaces the first and becomes the input.
        fillRandom(out, 4);
        const std::vector<float> before = contents(out);
        // Must come before the call, which destroys the input when it works in place.
        const std::vector<float> want = c.transforms ? expected(c, in) : before;
        c.fn(in, out);
        const std::vector<float> got = contents(out);
        // Exact float equality is intended, as both sides run the same transform on the same
        // input. The compared length is the transform's, or the whole output for a refused row.
        EXPECT_EQ(std::vector<float>(got.begin(), got.begin() + static_cast<long>(want.size())), want) << c.name;
        if (c.transforms && !c.sameArray) {
            // With 1000 points into 1200 elements, the first 2000 floats are the transform and the
            // last 400 must keep their old values.
            EXPECT_EQ(std::vector<float>(got.begin() + static_cast<long>(want.size()), got.end()),
                      std::vector<float>(before.begin() + static_cast<long>(want.size()), before.end()))
                << c.name << ": past the transform untouched";
        }
        // In place both names refer to one array, which must be deleted once.
        if (!c.sameArray) complexArray_delete(out);
        complexArray_delete(in);
    }
    // With both handles null there is no output to compare; the check is that the calls return.
    fft_Fwd(nullptr, nullptr);
    fft_FwdR(nullptr, nullptr);
    fft_Rev(nullptr, nullptr);
}

} // namespace
