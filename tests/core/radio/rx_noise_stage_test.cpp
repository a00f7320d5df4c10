// Blocks of other lengths than the reducer's frame, gathered through the noise
// stage's own frame: every sample reduced exactly as in whole frames, one frame
// later, and no copy past the frame (the sanitizer build runs this too).
#include "core/radio/rx_noise_stage.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <vector>

namespace vc
{
namespace
{

std::vector<float> noisyTone(std::size_t n)
{
    std::mt19937 random(21);
    std::normal_distribution<float> normal(0.0f, 0.02f);
    std::vector<float> x(n);
    for (std::size_t i = 0; i < n; ++i) x[i] = 0.3f * std::sin(0.13f * static_cast<float>(i)) + normal(random);
    return x;
}

std::vector<float> throughStage(const std::vector<float> &in, std::uint32_t block)
{
    rxNoiseStage stage;
    std::vector<float> out;
    for (std::size_t at = 0; at + block <= in.size(); at += block) {
        buff<float> b(block);
        std::memcpy(b.data(), in.data() + at, block * sizeof(float));
        stage.reduce(b, false, 80.0f);
        out.insert(out.end(), b.begin(), b.end());
    }
    return out;
}

TEST(RxNoiseStage, OtherBlockLengthsAreGatheredIntoWholeFramesOneFrameLater)
{
    const std::vector<float> in = noisyTone(3 * 1024 * 16); // a multiple of 384, 512 and 1024
    const std::vector<float> frames = throughStage(in, 512);
    for (const std::uint32_t block : {384u, 1024u, 100u, 2000u}) {
        const std::vector<float> gathered = throughStage(in, block);
        ASSERT_GE(gathered.size(), frames.size() - 4096) << block;
        for (std::size_t i = 0; i < 512; ++i) ASSERT_EQ(gathered[i], 0.0f) << block;
        for (std::size_t i = 512; i < gathered.size() && i < frames.size(); ++i)
            ASSERT_EQ(gathered[i], frames[i - 512]) << block << " sample " << i;
    }
}

TEST(RxNoiseStage, StereoBlocksAreLeftAlone)
{
    rxNoiseStage stage;
    const std::vector<float> in = noisyTone(1024);
    buff<float> b(1024);
    std::memcpy(b.data(), in.data(), 1024 * sizeof(float));
    stage.reduce(b, true, 100.0f);
    EXPECT_EQ(0, std::memcmp(b.data(), in.data(), 1024 * sizeof(float)));
}

} // namespace
} // namespace vc
