// Reducers starting on several threads at once: the shared tables (window, DCT,
// transform plans) are built by whichever frame comes first, so the first frames
// of the process must run in parallel here, before any single-thread run.
#include "dsp/noise/noise_reducer.h"

#include <gtest/gtest.h>

#include <cstring>
#include <latch>
#include <random>
#include <thread>
#include <vector>

namespace vc
{
namespace
{

std::vector<float> input(unsigned seed)
{
    std::mt19937 random(seed);
    std::normal_distribution<float> normal(0.0f, 2000.0f);
    std::vector<float> x(40 * noiseFrameSize);
    for (std::size_t i = 0; i < x.size(); ++i)
        x[i] = normal(random) + 8000.0f * std::sin(0.05f * static_cast<float>(i) * (1.0f + 0.1f * seed));
    return x;
}

std::vector<float> reduce(const std::vector<float> &in)
{
    noiseReducer *r = noiseReducerCreate(nullptr);
    std::vector<float> out(in.size());
    for (std::size_t f = 0; f < in.size(); f += noiseFrameSize)
        noiseReducerProcessFrame(r, out.data() + f, in.data() + f, 80.0f);
    noiseReducerDestroy(r);
    return out;
}

TEST(NoiseReducerConcurrency, EightReducersStartingTogetherMatchSingleThreadRuns)
{
    constexpr unsigned threads = 8;
    std::vector<std::vector<float>> inputs;
    for (unsigned t = 0; t < threads; ++t) inputs.push_back(input(t));
    std::vector<std::vector<float>> outputs(threads);
    std::latch start(threads);
    std::vector<std::thread> workers;
    for (unsigned t = 0; t < threads; ++t) {
        workers.emplace_back([&, t] {
            start.arrive_and_wait();
            outputs[t] = reduce(inputs[t]);
        });
    }
    for (auto &w : workers) w.join();
    for (unsigned t = 0; t < threads; ++t) {
        const std::vector<float> alone = reduce(inputs[t]);
        EXPECT_EQ(0, std::memcmp(alone.data(), outputs[t].data(), alone.size() * sizeof(float))) << t;
    }
}

} // namespace
} // namespace vc
