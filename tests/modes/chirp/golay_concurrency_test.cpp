// The Golay tables are built on first use: threads that all decode first share one build.
#include "modes/chirp/golay.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

namespace vc {
namespace {

TEST(Golay, TablesBuiltOnceWhenManyThreadsDecodeFirst)
{
    std::vector<std::thread> threads;
    std::vector<int> wrong(8, 0);
    for (int t = 0; t < 8; ++t)
        threads.emplace_back([t, &wrong] {
            for (std::uint32_t d = 0; d < 4096; ++d) {
                int errors = 0;
                if (golay::decode(golay::encode(d) ^ (1u << (d % 23)), errors) != d || errors != 1) ++wrong[t];
            }
        });
    for (auto& th : threads) th.join();
    for (int w : wrong) EXPECT_EQ(w, 0);
}

} // namespace
} // namespace vc
