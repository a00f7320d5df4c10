// Both radios through starts and stops while the fakes' threads stream: cycles
// leave nothing open or running and no callback lands on a closed handle; a
// failed open holds until a stop; a device lost on the USB is noticed by the
// stream check.
#include <chrono>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "airspy_fixture.h"

namespace vc {
namespace {

// Left undefined, so a radio type without its own words and rate fails to compile rather than
// running with wrong ones.
template <class R>
struct names;
template <>
struct names<AirspyRadio> {
    static constexpr const char* log = "airspy";
    static constexpr std::uint32_t rate = 2500000;
    // The "{}" is filled in by with(): code -1000 gives "airspy start open failed -1000".
    static constexpr const char* startFailed = "airspy start open failed {}";
};
template <>
struct names<AirspyHFRadio> {
    static constexpr const char* log = "airspyhf";
    static constexpr std::uint32_t rate = 768000;
    static constexpr const char* startFailed = "airspyhf start failed {}";
};

template <class R>
struct Lifecycle : test::AirspyFixture<R> {
    using base = test::AirspyFixture<R>;
    std::string line(const char* rest) const { return std::string(names<R>::log) + rest; }
    // The text must contain "{}"; without it find returns npos and replace throws
    // std::out_of_range.
    std::string with(std::string text, int code) const { return text.replace(text.find("{}"), 2, std::to_string(code)); }
    // Counts from the present total, so transfers of an earlier cycle don't satisfy it: only three
    // new ones show that the stream is running now.
    bool streamsMore()
    {
        const std::uint64_t now = base::fake().calls();
        return base::fake().waitCalls(now + 3);
    }
};

using Kinds = ::testing::Types<AirspyRadio, AirspyHFRadio>;
TYPED_TEST_SUITE(Lifecycle, Kinds);

// Each cycle stops while the fake's thread is still delivering, and the thread and handle counts
// are read right after the stop, so a stop that returned early would be caught in that cycle.
TYPED_TEST(Lifecycle, HundredCyclesWhileStreamingLeaveNothingBehind)
{
    this->fake().setFreeRunning(50.0);
    this->probed(7, {names<TypeParam>::rate});
    for (int cycle = 0; cycle < 100; ++cycle) {
        this->start();
        ASSERT_TRUE(this->streamsMore()) << cycle;
        this->stop();
        ASSERT_EQ(this->fake().liveThreads(), 0) << cycle;
        ASSERT_EQ(this->fake().openHandles(), 0) << cycle;
    }
    // 101 is the hundred starts plus the probe, which opens and closes the device once when the
    // serial is set.
    EXPECT_EQ(this->fake().count("7 open"), 101);
    EXPECT_EQ(this->fake().count("7 close"), 101);
    EXPECT_EQ(this->fake().violations(), std::vector<std::string>{});
}

TYPED_TEST(Lifecycle, AFailedOpenHoldsUntilAStop)
{
    // The fourth value is the code the fake's open returns. The radio is made by hand because
    // probed() passes on only a serial and rates.
    this->fake().addDevice({7, {names<TypeParam>::rate}, 0, -5});
    this->makeRadio();
    this->onStrand([&] { this->radio->Serial.requestSet(7); });
    // Setting the serial has already tried an open for the probe; cleared here, the journal counts
    // the starts' attempts alone.
    this->fake().clearJournal();
    this->start();
    this->start();
    EXPECT_EQ(this->fake().count("7 open"), 1) << "a second start does nothing";
    EXPECT_EQ(this->log.count(this->line(" start open failed -5")), 1);
    // The radio counts as running although its open failed, which is why the second start made no
    // new attempt. The stop ends that state, and the next start brings the count to 2.
    EXPECT_TRUE(this->onStrand([&] { return this->radio->running(); }));
    this->stop();
    this->start();
    EXPECT_EQ(this->fake().count("7 open"), 2);
}

TYPED_TEST(Lifecycle, AFailedStartClosesTheDevice)
{
    // Here the open succeeds and the fifth value makes the library's start fail, so there is a
    // handle the radio has to close itself.
    this->fake().addDevice({7, {names<TypeParam>::rate}, 0, 0, -1000});
    this->makeRadio();
    this->onStrand([&] { this->radio->Serial.requestSet(7); });
    this->start();
    EXPECT_EQ(this->log.count(this->with(names<TypeParam>::startFailed, -1000)), 1);
    EXPECT_EQ(this->fake().openHandles(), 0);
    EXPECT_FALSE(this->onStrand([&] { return this->radio->streaming(); }));
}

TYPED_TEST(Lifecycle, AVanishedDeviceIsLoggedOnceAndAStopAndStartStreamAgain)
{
    this->fake().setFreeRunning();
    this->probed(7, {names<TypeParam>::rate});
    this->start();
    ASSERT_TRUE(this->streamsMore());
    const auto lost = std::chrono::steady_clock::now();
    this->fake().vanish(7);
    const std::string ended = this->line(" stream ended");
    // The loss is found by a periodic check, not at once, so the test has to wait for the line.
    ASSERT_TRUE(this->eventually([&] { return this->log.count(ended) == 1; }));
    std::printf("%s: stream end seen after %.0f ms\n", names<TypeParam>::log,
                std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - lost).count());
    // Another check or two find the same lost stream: the line is not repeated.
    std::this_thread::sleep_for(std::chrono::milliseconds(2100));
    EXPECT_EQ(this->log.count(ended), 1);
    // The stop is needed even though the stream is already gone: as after a failed open, the radio
    // still counts as running until then.
    this->stop();
    this->start();
    EXPECT_TRUE(this->streamsMore());
}

} // namespace
} // namespace vc
