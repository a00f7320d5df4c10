// Holders loaded on eight threads at once: each waits for the first load's
// texts, each gets a library instance of its own.
#include <set>
#include <thread>
#include <vector>

#include "sdrplay_fixture.h"

namespace vc::test {
namespace {

using SdrplayApiConcurrency = SdrplayFixture;

TEST_F(SdrplayApiConcurrency, EightThreadsLoadingAtOnceGetEightInstances)
{
    useVariant("v315");
    makeWireless();
    constexpr int n = 8;
    std::vector<SdrplayApi> holders(n);
    std::vector<std::thread> threads;
    for (SdrplayApi& h : holders) threads.emplace_back([&h] { h.load(); });
    for (std::thread& t : threads) t.join();
    std::set<std::uintptr_t> instances;
    for (SdrplayApi& h : holders) {
        ASSERT_TRUE(h.loaded());
        fakesdrplay::control& f = fakeOf(h);
        instances.insert(f.instanceId());
        EXPECT_EQ(f.openCount(), 1);
    }
    EXPECT_EQ(instances.size(), std::size_t{n});
    for (int i = 2; i <= n; ++i)
        EXPECT_TRUE(std::filesystem::exists(copyFolder() + "/sdrplay_api_i" + std::to_string(i) + ".so")) << i;
    EXPECT_EQ(log.count("sdrplay failed to get path"), 0);
    for (SdrplayApi& h : holders) h.close();
}

} // namespace
} // namespace vc::test
