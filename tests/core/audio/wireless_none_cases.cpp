// The Wireless object through the C interface with no sound server: the device
// lists hold only "None"; the microphone curve, its sampling and revision; the
// settings folder; the process-wide registration.
#include "core/audio/audio_device_registry.h"
#include "core/audio/wireless_settings.h"
#include "frame/runtime/engine.h"
#include "support/log_capture.h"
#include "wireless_frontend.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

namespace vc {
namespace {

using namespace std::string_literals;

// The recorders are static and outlive a test. TearDown releases the handles they collected and
// empties them, so the next test counts from zero. Tag 0 is used for outputs, 1 for inputs and 2
// for curve points.
struct WirelessNone : ::testing::Test {
    void SetUp() override { test::initWirelessEngine(); }
    void TearDown() override
    {
        test::itemRecorder<0>::clear();
        test::itemRecorder<1>::clear();
        test::itemRecorder<2>::clear();
    }
};

TEST_F(WirelessNone, DeviceListsHoldOnlyNone)
{
    objectHandle* w = Wireless_create();
    ASSERT_NE(w, nullptr);
    EXPECT_NE(w->object->strand(), globalStrand());
    Wireless_bindoutputDevices(w, test::itemRecorder<0>::on);
    Wireless_bindinputDevices(w, test::itemRecorder<1>::on);
    ASSERT_TRUE(test::settle(w));
    for (const auto* list : {&test::itemRecorder<0>::got, &test::itemRecorder<1>::got}) {
        ASSERT_EQ(list->size(), 1u);
        EXPECT_EQ((*list)[0].op, 3u);
        EXPECT_EQ((*list)[0].index, 0u);
        EXPECT_EQ(test::valueLabel((*list)[0].item), std::make_pair(0, "None"s));
    }
    const auto published = publishedAudioDevices();
    ASSERT_NE(published, nullptr);
    // The counts include "None", so 1 means that there is no real device.
    EXPECT_EQ(published->outputCount(), 1);
    EXPECT_EQ(published->inputCount(), 1);
    EXPECT_TRUE(test::releaseAndWait(w));
}

TEST_F(WirelessNone, InitGivesAnEmptyCurveNineFlatPointsOnce)
{
    objectHandle* w = Wireless_create();
    Wireless& wireless = test::wirelessOf(w);
    Wireless_bindDefaultMicEQ(w, test::itemRecorder<2>::on);
    // With no points yet, sampling still returns as many gains as were asked for.
    EXPECT_EQ(wireless.sampleMicEQ(4).size(), 4u);
    Wireless_Init(w, "");
    // The second Init finds the list already filled and adds nothing, so nine notices arrive and
    // not eighteen.
    Wireless_Init(w, "");
    ASSERT_TRUE(test::settle(w));
    auto& got = test::itemRecorder<2>::got;
    ASSERT_EQ(got.size(), 9u);
    const double hz[] = {0, 64, 128, 300, 600, 1200, 2400, 4800, 24000};
    for (std::size_t i = 0; i < got.size(); ++i) {
        EXPECT_EQ(got[i].op, 3u);
        // Each notice carries index 0, so the order of arrival is what ties a point to its place
        // in hz.
        EXPECT_EQ(got[i].index, 0u);
        EXPECT_EQ(test::inpOutp(got[i].item), std::make_pair(hz[i], 1.0)) << i;
    }
    const buff<float> gains = wireless.sampleMicEQ(1024);
    ASSERT_EQ(gains.size(), 1024u);
    for (std::uint32_t i = 0; i < gains.size(); ++i) ASSERT_EQ(gains[i], 1.0f) << i;
    EXPECT_TRUE(test::releaseAndWait(w));
}

// The revision advances exactly when the curve that the gains come from changes.
TEST_F(WirelessNone, RevisionFollowsTheFirstNinePoints)
{
    objectHandle* w = Wireless_create();
    Wireless& wireless = test::wirelessOf(w);
    Wireless_bindDefaultMicEQ(w, test::itemRecorder<2>::on);
    Wireless_Init(w, "");
    ASSERT_TRUE(test::settle(w));
    auto& points = test::itemRecorder<2>::got;
    ASSERT_EQ(points.size(), 9u);
    // The local counter is the expected revision. Each real change raises it by one inside the
    // comparison, and the checks for "no change" compare with the value left there.
    int revision = wireless.micCurveRevision();

    // A point changed through its own export: one step.
    calibLine_setoutp(points[3].item, 2.0);
    ASSERT_TRUE(test::settle(points[3].item));
    EXPECT_EQ(wireless.micCurveRevision(), ++revision);
    EXPECT_EQ(wireless.micCurveRevision(), revision) << "reading does not advance it";
    calibLine_setoutp(points[3].item, 2.0);
    ASSERT_TRUE(test::settle(points[3].item));
    EXPECT_EQ(wireless.micCurveRevision(), revision) << "the same value is no change";

    // A tenth point and its changes are beyond the curve.
    objectHandle* tenth = test::makePoint(30000, 1);
    Wireless_setDefaultMicEQ(w, opAppend, 0, tenth);
    ASSERT_TRUE(test::settle(w));
    calibLine_setoutp(tenth, 5.0);
    ASSERT_TRUE(test::settle(tenth));
    EXPECT_EQ(wireless.micCurveRevision(), revision);

    // Replacing a point with one of other values is a change.
    objectHandle* other = test::makePoint(128, 3);
    // Swaps the point at 128 Hz with gain 1 for one at the same frequency with gain 3, so the gain
    // alone makes the difference.
    Wireless_setDefaultMicEQ(w, opPut, 2, other);
    ASSERT_TRUE(test::settle(w));
    EXPECT_EQ(wireless.micCurveRevision(), ++revision);
    // Bins divide 24000 Hz evenly, so 375 of them lie 64 Hz apart. Bin 2 falls right on the
    // replaced point and shows its gain without interpolation.
    EXPECT_EQ(wireless.sampleMicEQ(375)[2], 3.0f) << "bin 2 of 375 is 128 Hz";

    // Emptying the list is a change, and leaves a flat curve.
    Wireless_resetDefaultMicEQ(w);
    ASSERT_TRUE(test::settle(w));
    // Ten points go at once, yet the revision moves by a single step.
    EXPECT_EQ(wireless.micCurveRevision(), ++revision);
    for (float g : wireless.sampleMicEQ(64)) EXPECT_EQ(g, 1.0f);

    asyncObject_release(tenth);
    asyncObject_release(other);
    EXPECT_TRUE(test::releaseAndWait(w));
}

// Expected frequencies must be multiples of 23.4375 Hz to name a bin exactly: 375 Hz is bin 16 and
// 23976.5625 Hz is bin 1023, the last. In the first case 375 Hz lies 0.375 of the way from gain 1
// to gain 2, which gives 1.375. In the case with ten points the ninth, 2 at 8000 Hz, ends the last
// segment; its slope of 1 per 1000 Hz carries on to 3 at 9000 Hz, where the tenth point would have
// said 100.
struct curveCase {
    const char* name;
    std::vector<std::pair<double, double>> points; // (Hz, gain)
    std::vector<std::pair<double, double>> expect; // (Hz of a bin of 1024, gain)
};

// The gain of bin i is at i × 23.4375 Hz.
const curveCase curveCases[] = {
    {"rises from 1 at 0 Hz to 2 at 1000 Hz",
     {{0, 1}, {1000, 2}, {2000, 2}, {24000, 2}},
     {{0, 1}, {375, 1.375}, {750, 1.75}, {1500, 2}, {23976.5625, 2}}},
    {"the first segment starts at 0 Hz whatever point 0 says",
     {{500, 1}, {1000, 3}, {24000, 3}},
     {{0, 1}, {375, 1.75}, {750, 2.5}}},
    {"past the last point the last segment goes on",
     {{0, 1}, {1000, 2}},
     {{1500, 2.5}, {23976.5625, 24.9765625}}},
    {"a tenth point is not used",
     {{0, 1}, {1000, 1}, {2000, 1}, {3000, 1}, {4000, 1}, {5000, 1}, {6000, 1}, {7000, 1}, {8000, 2}, {9000, 100}},
     {{7500, 1.5}, {9000, 3}, {12000, 6}}},
    {"falls between points", {{0, 2}, {3000, 0.5}, {24000, 0.5}}, {{750, 1.625}, {1500, 1.25}, {6000, 0.5}}},
    {"one point is flat", {{0, 5}}, {{0, 1}, {12000, 1}}},
    {"no point is flat", {}, {{0, 1}, {23976.5625, 1}}},
};

TEST_F(WirelessNone, SamplesTheCurveByLinearInterpolation)
{
    objectHandle* w = Wireless_create();
    Wireless& wireless = test::wirelessOf(w);
    for (const auto& c : curveCases) {
        SCOPED_TRACE(c.name);
        // All cases share one object, so the points of the previous case have to go first.
        Wireless_resetDefaultMicEQ(w);
        std::vector<objectHandle*> made;
        for (const auto& [hz, gain] : c.points) {
            made.push_back(test::makePoint(hz, gain));
            // Index 0 is passed each time, yet an append goes to the end; the expected curves rely
            // on the points keeping the order of the table.
            Wireless_setDefaultMicEQ(w, opAppend, 0, made.back());
        }
        ASSERT_TRUE(test::settle(w));
        const buff<float> gains = wireless.sampleMicEQ(1024);
        ASSERT_EQ(gains.size(), 1024u);
        for (const auto& [hz, gain] : c.expect) {
            // Rounding absorbs floating-point error in the division. A frequency of 24000 Hz would
            // give bin 1024, one past the end of gains.
            const auto bin = static_cast<std::uint32_t>(std::lround(hz / 23.4375));
            // The tolerance scales with the gain: about 0.00001 at gain 1 and 0.00025 at gain 25.
            EXPECT_NEAR(gains[bin], gain, 1e-5 * std::abs(gain)) << hz << " Hz";
        }
        for (objectHandle* p : made) asyncObject_release(p);
    }
    EXPECT_TRUE(test::releaseAndWait(w));
}

// Points given before Init are kept and hooked; none is added.
TEST_F(WirelessNone, InitKeepsPointsGivenBefore)
{
    objectHandle* w = Wireless_create();
    Wireless& wireless = test::wirelessOf(w);
    std::vector<objectHandle*> made;
    for (double hz : {0.0, 1000.0, 24000.0}) {
        made.push_back(test::makePoint(hz, 1));
        Wireless_setDefaultMicEQ(w, opAppend, 0, made.back());
    }
    Wireless_Init(w, "");
    ASSERT_TRUE(test::settle(w));
    EXPECT_EQ(wireless.DefaultMicEQ.size(), 3u);
    // Read after Init has settled, so that whatever Init did to the revision is already included.
    const int revision = wireless.micCurveRevision();
    // All three gains are 1, so the sampled curve stays flat when this point moves from 1000 to
    // 2000 Hz. The revision still advances, because it follows the values of the points and not
    // the resulting gains.
    calibLine_setinp(made[1], 2000.0);
    ASSERT_TRUE(test::settle(made[1]));
    EXPECT_EQ(wireless.micCurveRevision(), revision + 1);
    for (objectHandle* p : made) asyncObject_release(p);
    EXPECT_TRUE(test::releaseAndWait(w));
}

TEST_F(WirelessNone, SettingsFolderTakesOnlyAnAbsolutePath)
{
    const std::filesystem::path root = std::filesystem::path(::testing::TempDir()) / "vc-wireless-settings";
    // Clears what an earlier run may have left; otherwise the directory check below could pass
    // without the call having made anything.
    std::filesystem::remove_all(root);
    objectHandle* w = Wireless_create();
    Wireless& wireless = test::wirelessOf(w);
    test::LogCapture log;

    EXPECT_EQ(wireless.settingsSubfolder("sdrplay/verx86_3.15"), std::nullopt) << "no folder yet";
    EXPECT_EQ(log.count("settings folder  unusable"), 1);

    Wireless_Init(w, "relative/settings");
    ASSERT_TRUE(test::settle(w));
    // A refused path leaves the folder unset, and a later Init can still supply a usable one.
    EXPECT_EQ(wireless.settingsFolder(), "");
    EXPECT_EQ(log.count("settings folder relative/settings refused"), 1);

    Wireless_Init(w, root.c_str());
    ASSERT_TRUE(test::settle(w));
    EXPECT_EQ(wireless.settingsFolder(), root.string());
    const auto made = wireless.settingsSubfolder("sdrplay/verx86_3.15");
    ASSERT_TRUE(made);
    // Neither level existed before, so the call has to create the parent as well as the last
    // folder.
    EXPECT_EQ(*made, root / "sdrplay" / "verx86_3.15");
    EXPECT_TRUE(std::filesystem::is_directory(*made));

    // One name climbs out at once, one enters a folder and then climbs past the root, one is
    // absolute and one is empty. The log is cleared for each, so the count of 1 belongs to that
    // name alone.
    for (const std::string bad : {"../escape", "a/../../escape", "/etc/escape", ""}) {
        log.clear();
        EXPECT_EQ(wireless.settingsSubfolder(bad), std::nullopt) << bad;
        EXPECT_EQ(log.count("settings subfolder " + bad + " refused"), 1) << bad;
    }
    // Both climbing names would resolve to this place beside the root, so its absence shows that
    // they were refused before anything was created.
    EXPECT_FALSE(std::filesystem::exists(root.parent_path() / "escape"));

    // A file where the folder should be.
    std::filesystem::create_directories(root / "sdrplay");
    // A plain file already has the name, so no directory can be made there; the call has to report
    // that as nullopt.
    std::FILE* blocker = std::fopen((root / "sdrplay" / "blocked").c_str(), "w");
    ASSERT_NE(blocker, nullptr);
    std::fclose(blocker);
    EXPECT_EQ(wireless.settingsSubfolder("sdrplay/blocked"), std::nullopt);

    EXPECT_TRUE(acceptableSettingsFolder(""));
    EXPECT_TRUE(acceptableSettingsFolder("/abs"));
    // The s suffix keeps all nine characters, including the null. As a plain C string this would
    // end at "/abs" and be accepted like the line above.
    EXPECT_FALSE(acceptableSettingsFolder("/abs\0tail"s));
    EXPECT_FALSE(acceptableSettingsFolder("rel"));
    std::filesystem::remove_all(root);
    EXPECT_TRUE(test::releaseAndWait(w));
}

TEST_F(WirelessNone, OnlyTheFirstIsProcessWideUntilItGoes)
{
    // Holds only if earlier tests in the same process have let go of their objects, which is why
    // they end with releaseAndWait.
    EXPECT_EQ(getWireless(), nullptr);
    test::LogCapture log;
    objectHandle* first = Wireless_create();
    EXPECT_EQ(log.count("Wireless ctor called again"), 0);
    objectHandle* second = Wireless_create();
    EXPECT_EQ(log.count("Wireless ctor called again"), 1);
    // The second object is created and usable, but the registration stays with the first.
    EXPECT_EQ(getWireless().get(), first->object.get());
    ASSERT_TRUE(test::releaseAndWait(second));
    // Destroying an object that was never registered must not withdraw the registration or the
    // device tables of the one that is.
    EXPECT_EQ(getWireless().get(), first->object.get());
    EXPECT_NE(publishedAudioDevices(), nullptr);

    ASSERT_TRUE(test::releaseAndWait(first));
    EXPECT_EQ(getWireless(), nullptr);
    // The last reference may have gone on a worker, which is finishing the destructor.
    EXPECT_TRUE(test::pumpUntil([] { return publishedAudioDevices() == nullptr; }));

    objectHandle* third = Wireless_create();
    // The place is free again, so the third object registers without another log line and the
    // count stays at 1.
    EXPECT_EQ(log.count("Wireless ctor called again"), 1);
    EXPECT_EQ(getWireless().get(), third->object.get());
    EXPECT_NE(publishedAudioDevices(), nullptr);
    EXPECT_TRUE(test::releaseAndWait(third));
}

// Before MIDI was ever enabled a send does nothing and says nothing.
TEST_F(WirelessNone, SendMidiBeforeEnableDoesNothing)
{
    objectHandle* w = Wireless_create();
    // Capture starts after the object is created, so lines logged by its construction do not count
    // against the empty log expected below.
    test::LogCapture log;
    testing::internal::CaptureStdout();
    // The length of 3 is valid, so the silence comes from the missing ports and not from the
    // length check, which would log.
    Wireless_SendMidi(w, 0, 3, 0x90, 60, 100);
    // The send has to be worked off before the output and the log are read, or their emptiness
    // would prove nothing.
    ASSERT_TRUE(test::settle(w));
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    EXPECT_TRUE(log.lines().empty());
    // A send does not create the ports on its own.
    EXPECT_EQ(test::wirelessOf(w).midiPorts(), nullptr);
    EXPECT_TRUE(test::releaseAndWait(w));
}

} // namespace
} // namespace vc
