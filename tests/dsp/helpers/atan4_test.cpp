/*
 * Compares atan4, which computes four arctangents at once from values and reciprocals supplied by
 * the caller, with std::atan in double precision, and then pins the results at zero, one and a
 * huge input.
 */
#include "dsp/helpers/atan4.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <vector>

namespace vc {
namespace {

TEST(Atan4, WithinATenthOfAMicroradianOrSo)
{
    std::vector<float> inputs;
    for (float a = 0.0f; a < 4.0f; a += 1.0f / 4096) inputs.push_back(a);
    for (float a = 4.0f; a < 1e6f; a *= 1.001f) inputs.push_back(a);
    // Seventeen closely spaced inputs around each edge catch a jump that the coarser sweeps could
    // step over.
    for (float edge : {0.41421357f, 2.4142137f})
        for (int k = -8; k <= 8; ++k) inputs.push_back(std::nextafter(edge, k < 0 ? 0.0f : 10.0f) + k * 1e-7f);
    while (inputs.size() % 4) inputs.push_back(1.0f);

    double worst = 0;
    for (std::size_t i = 0; i < inputs.size(); i += 4) {
        float inverse[4], out[4];
        for (int k = 0; k < 4; ++k) inverse[k] = 1.0f / inputs[i + k];
        atan4(out, &inputs[i], inverse);
        for (int k = 0; k < 4; ++k) worst = std::max(worst, std::abs(out[k] - std::atan(double(inputs[i + k]))));
    }
    EXPECT_LE(worst, 2.5e-7);
}

TEST(Atan4, ExactPoints)
{
    const float a[4] = {0.0f, 1.0f, 1e30f, 0.0f};
    // Zero has no finite reciprocal, so 1e30 takes its place.
    const float inverse[4] = {1e30f, 1.0f, 0.0f, 1e30f};
    float out[4];
    atan4(out, a, inverse);
    EXPECT_EQ(out[0], 0.0f);
    EXPECT_FLOAT_EQ(out[1], float(std::numbers::pi / 4));
    EXPECT_FLOAT_EQ(out[2], float(std::numbers::pi / 2));
}

} // namespace
} // namespace vc
