// The agc exports driven as a front end drives them: a set runs on the object's
// strand before a later Ping's echo and reaches the next processed block; a
// front-end set is never echoed; an engine-side announcing set (as a
// transceiver silences its transmit stage) reaches a bound callback; and values
// the front end may send, however extreme, never make a non-finite sample.
#include "dsp/agc/agc.h"
#include "capi/c_interface.h"
#include "capi/frontend_driver.h"
#include "frame/runtime/engine.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <string>
#include <vector>

namespace vc {
namespace {

std::vector<float> floats;
std::vector<double> doubles;
std::vector<int> bools;
void onFloat(float v) { floats.push_back(v); }
void onDouble(double v) { doubles.push_back(v); }
void onBool(int32_t v) { bools.push_back(v); }

struct AgcExports : ::testing::Test {
    void SetUp() override
    {
        test::initEngineOnce("agc-exports");
        floats.clear();
        doubles.clear();
        bools.clear();
        handle = agc_create();
        ASSERT_NE(handle, nullptr);
    }
    void TearDown() override { agc_release(handle); }
    agc& stage() const { return dynamic_cast<agc&>(*handle->object); }

    objectHandle* handle = nullptr;
};

TEST_F(AgcExports, CreateMakesAStageWithTheDefaultsOnTheGlobalStrand)
{
    EXPECT_EQ(stage().strand(), globalStrand());
    const agcParameters p = stage().parameters();
    EXPECT_EQ(p.attack, 0.01f);
    EXPECT_EQ(p.decay, 0.2f);
    EXPECT_EQ(p.hang, 2.0f);
    EXPECT_EQ(p.maxGain, 80.0f);
    EXPECT_EQ(p.volume, 1.0f);
    EXPECT_EQ(p.squelch, -180.0f);
    EXPECT_EQ(p.manualGain, 1.0);
    EXPECT_TRUE(p.enabled);
}

TEST_F(AgcExports, EverySetRunsBeforeTheNextEchoAndIsNeverEchoed)
{
    agc_bindAttack(handle, onFloat);
    agc_bindDecay(handle, onFloat);
    agc_bindHang(handle, onFloat);
    agc_bindMaxGain(handle, onFloat);
    agc_bindVolume(handle, onFloat);
    agc_bindSquelch(handle, onFloat);
    agc_bindManualGain(handle, onDouble);
    agc_bindEnabled(handle, onBool);

    agc_setAttack(handle, 0.002f);
    agc_setDecay(handle, 0.5f);
    agc_setHang(handle, 0.25f);
    agc_setMaxGain(handle, 60.0f);
    agc_setVolume(handle, 0.75f);
    agc_setSquelch(handle, -90.0f);
    agc_setManualGain(handle, 2.5);
    agc_setEnabled(handle, 0x100);  // only the low byte counts: false
    ASSERT_TRUE(test::settle(handle));

    const agcParameters p = stage().parameters();
    EXPECT_EQ(p.attack, 0.002f);
    EXPECT_EQ(p.decay, 0.5f);
    EXPECT_EQ(p.hang, 0.25f);
    EXPECT_EQ(p.maxGain, 60.0f);
    EXPECT_EQ(p.volume, 0.75f);
    EXPECT_EQ(p.squelch, -90.0f);
    EXPECT_EQ(p.manualGain, 2.5);
    EXPECT_FALSE(p.enabled);
    EXPECT_TRUE(floats.empty() && doubles.empty() && bools.empty()) << "a front-end set is never echoed";

    // Manual gain 10^2.5 times volume 0.75 on the next block.
    buff<float> block(2, 0.001f);
    stage().process(block, false, true, 0.0f);
    EXPECT_FLOAT_EQ(block[0], float(std::pow(10.0, 2.5)) * 0.75f * 0.001f);

    agc_setEnabled(handle, 1);
    ASSERT_TRUE(test::settle(handle));
    EXPECT_TRUE(stage().parameters().enabled);
}

TEST_F(AgcExports, AnEngineSideAnnouncingSetReachesTheBoundCallback)
{
    agc_bindVolume(handle, onFloat);
    // What a transceiver does to its transmit stage, on the stage's strand (queued
    // as a request so that the Ping below runs after it).
    agc& s = stage();
    s.queueSetItem(setItem([&s] { s.Volume.set(0.0f, true); }, "test.silence"));
    ASSERT_TRUE(test::settle(handle));
    ASSERT_EQ(floats, std::vector<float>{0.0f});
    agc_bindVolume(handle, onFloat);  // announced now: a bind sends the value again
    ASSERT_TRUE(test::settle(handle));
    EXPECT_EQ(floats, (std::vector<float>{0.0f, 0.0f}));
}

TEST_F(AgcExports, ExtremeValuesFromTheFrontEndNeverMakeNonFiniteSamples)
{
    const float inf = std::numeric_limits<float>::infinity(), nan = std::numeric_limits<float>::quiet_NaN();
    const struct {
        const char* name;
        std::function<void(objectHandle*)> set;
    } cases[] = {
        {"ManualGain 1e300", [](objectHandle* h) { agc_setEnabled(h, 0); agc_setManualGain(h, 1e300); }},
        {"ManualGain NaN", [](objectHandle* h) { agc_setEnabled(h, 0); agc_setManualGain(h, std::nan("")); }},
        {"MaxGain inf", [=](objectHandle* h) { agc_setMaxGain(h, inf); agc_setDecay(h, 0.0f); }},
        {"MaxGain 1e30, Volume inf", [=](objectHandle* h) { agc_setMaxGain(h, 1e30f); agc_setVolume(h, inf); }},
        {"Hang 1e9", [](objectHandle* h) { agc_setHang(h, 1e9f); }},
        {"Attack -1e-30", [](objectHandle* h) { agc_setAttack(h, -1e-30f); agc_setDecay(h, -1e-30f); }},
        {"all NaN", [=](objectHandle* h) {
             agc_setAttack(h, nan); agc_setDecay(h, nan); agc_setHang(h, nan); agc_setMaxGain(h, nan);
             agc_setVolume(h, nan); agc_setSquelch(h, nan);
         }},
        {"Squelch open, Volume 1e38", [](objectHandle* h) { agc_setSquelch(h, -100.0f); agc_setVolume(h, 1e38f); }},
    };
    for (const auto& c : cases) {
        objectHandle* h = agc_create();
        c.set(h);
        ASSERT_TRUE(test::settle(h)) << c.name;
        agc& s = dynamic_cast<agc&>(*h->object);
        for (const float level : {0.0f, 1e-39f, 1e-6f, 0.5f, 1.0f}) {
            buff<float> block(512);
            for (std::uint32_t i = 0; i < block.size(); ++i) block[i] = i % 4 == 0 ? 0.0f : (i % 2 ? level : -level);
            s.process(block, false, true, 0.0f);
            for (const float x : block) ASSERT_TRUE(std::isfinite(x)) << c.name << " input " << level;
        }
        EXPECT_TRUE(std::isfinite(s.currentGain())) << c.name;
        agc_release(h);
    }
}

} // namespace
} // namespace vc
