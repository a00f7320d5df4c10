// The libraries' threads against the strand: while a fake streams as fast as it
// can, the strand changes gain, rate (each change restarts the stream),
// calibrations and frequency, and the front end overwrites adcPeak; and a
// radio released while streaming.
#include <atomic>
#include <string>
#include <vector>

#include "airspy_fixture.h"

namespace vc {
namespace {

template <class R>
struct Racing : test::AirspyFixture<R> {
    using base = test::AirspyFixture<R>;
};

template <class R>
struct rates;
template <>
struct rates<AirspyRadio> {
    static std::vector<std::uint32_t> listed() { return {10000000, 2500000}; }
};
template <>
struct rates<AirspyHFRadio> {
    static std::vector<std::uint32_t> listed() { return {912000, 768000, 384000}; }
};

using Kinds = ::testing::Types<AirspyRadio, AirspyHFRadio>;
TYPED_TEST_SUITE(Racing, Kinds);

TYPED_TEST(Racing, SetsOnTheStrandWhileTheLibraryThreadConverts)
{
    this->fake().setFreeRunning(1000.0);
    this->fake().setSignal({{}, 0.25, 1000.0});
    const std::vector<std::uint32_t> listed = rates<TypeParam>::listed();
    this->probed(7, listed);
    this->start();
    for (int round = 0; round < 60; ++round) {
        const std::uint64_t before = this->fake().calls();
        this->onStrand([&] {
            auto& r = *this->radio;
            r.rxGain.requestSet(round % 30 - 20);
            r.rxLevelCalibration.requestSet(1.0 + round * 0.01);
            r.frequencyCalibration.requestSet(1.0 + round * 1e-7);
            r.adcPeak.requestSet(-1.0);
            r.receivers[0].frequency = (round % 2 ? 7000000 : 145000000) + round;
            r.tune();
            if (round % 10 == 0) r.SampleRate.requestSet(static_cast<std::int32_t>(listed[(round / 10) % listed.size()]));
        });
        ASSERT_TRUE(this->fake().waitCalls(before + 2)) << round;
    }
    this->stop();
    EXPECT_EQ(this->fake().liveThreads(), 0);
    EXPECT_GT(this->radio->receivers[0].blocksCompleted.load(), 0u);
}

void onPeak(double) {}

// The last reference goes on the test's thread while the fake's thread calls in
// and publishes adcPeak to a bound callback: the radio's destructor must stop
// the stream before anything goes, and a transfer that meets the radio going
// must not take a reference to it.
TYPED_TEST(Racing, AReleaseWhileStreamingClosesTheDeviceFirst)
{
    this->fake().setFreeRunning(2000.0);
    for (int round = 0; round < 30; ++round) {
        SCOPED_TRACE(round);
        this->probed(7 + round, {rates<TypeParam>::listed().front()});
        this->radio->adcPeak.bind(&onPeak, this->radio.get());
        this->start();
        ASSERT_TRUE(this->fake().waitCalls(this->fake().calls() + 3));
        std::weak_ptr<TypeParam> weak = this->radio;
        this->radio.reset();
        // The destructor runs wherever the last reference went; it closes the device.
        ASSERT_TRUE(this->eventually([&] { return weak.expired() && this->fake().openHandles() == 0; }));
        EXPECT_EQ(this->fake().liveThreads(), 0);
    }
}

} // namespace
} // namespace vc
