// Transceivers on different workers asking for resamplers at once share one
// filter per ratio.
#include "dsp/resample/rational_resampler.h"

#include <gtest/gtest.h>

#include <array>
#include <optional>
#include <thread>
#include <vector>

namespace vc {
namespace {

TEST(ResamplerFilterCache, ConcurrentRequestsShareOneDesign)
{
    constexpr std::array<std::pair<std::int32_t, std::int32_t>, 4> ratios = {{{5, 7}, {7, 9}, {11, 13}, {13, 17}}};
    constexpr int threads = 8;
    // Sized before any thread starts and written by each thread only in its own row, so the
    // workers need no lock here.
    std::vector<std::array<const float*, ratios.size()>> seen(threads);
    std::vector<std::thread> workers;
    for (int t = 0; t < threads; ++t)
        workers.emplace_back([&, t] {
            for (std::size_t i = 0; i < ratios.size(); ++i) {
                // Each thread starts one ratio further on, so requests for the same and for
                // different ratios overlap: thread 5 visits 1, 2, 3, 0, and with eight threads two
                // begin on each ratio.
                const std::size_t r = (i + std::size_t(t)) % ratios.size();
                std::optional<rationalResampler> made = rationalResampler::make(ratios[r].first, ratios[r].second);
                // A failed assertion returns from this lambda only; that thread's remaining
                // entries stay null.
                ASSERT_TRUE(made);
                rationalResampler resampler = std::move(*made);
                buff<complexf> view = resampler.inputBuffer(600);
                view.fill(complexf(1.0f, 0.0f));
                buff<complexf> out(600);
                EXPECT_GT(resampler.process(out), 0u);
                // Only the address is kept, for comparison; it is not read through after the
                // resampler goes.
                seen[std::size_t(t)][r] = resampler.filter().data();
            }
        });
    // The rows may be read only once every writer has been joined.
    for (auto& w : workers) w.join();
    for (std::size_t r = 0; r < ratios.size(); ++r)
        for (int t = 1; t < threads; ++t) EXPECT_EQ(seen[std::size_t(t)][r], seen[0][r]) << r;
}

} // namespace
} // namespace vc
