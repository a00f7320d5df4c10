/*
 * Checks what a radio publishes when it connects to the fake device: rates, gain limits, antennas
 * and setting records. Tests change the module's control block first, then make the radio, bind
 * the two event handlers and connect, because the events are sent while connecting.
 * pool.runUpdates() delivers the notices to the handlers, which store them in lists shared by the
 * tests under seenLock. Other tests cover labels and drivers that match nothing, setting indexes
 * out of range and the RTL driver's discrete rates.
 */
#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "platform/sanitizers.h"
#include "soapy_radio_fixture.h"

namespace vc {
namespace {

using strings = std::vector<std::string>;

// Guards the two lists below. The handlers are plain functions without captures, so what they see
// has to go to globals.
std::mutex seenLock;
strings settingsSeen;
struct antennaSeen {
    std::string name;
    std::uint32_t length, capacity;
    bool inlineText;
};
std::vector<antennaSeen> antennasSeen;
void onSetting(const char* text)
{
    std::lock_guard guard(seenLock);
    settingsSeen.emplace_back(text);
}
void onAntenna(vc_textRecord r)
{
    std::lock_guard guard(seenLock);
    // The capacity tells which form the text has: up to 15 the bytes sit in the record itself,
    // above that the record holds an address. The name is copied here, so the list doesn't depend
    // on the record's memory after the call.
    const bool inlineText = r.capacity <= 15;
    antennasSeen.push_back({inlineText ? std::string(r.text.inlineText) : std::string(r.text.address), r.length,
                            r.capacity, inlineText});
}

struct SoapyRadioTest : test::SoapyRadioFixture {
    SoapyRadioTest()
    {
        discover();
        // The lists outlive a single test, so what an earlier test collected is dropped before
        // this one binds.
        std::lock_guard guard(seenLock);
        settingsSeen.clear();
        antennasSeen.clear();
    }
    void bindEvents()
    {
        // Call this after makeRadio() and before connect(); the records are announced during
        // connecting.
        radio->settingAdded.bind(&onSetting, radio.get());
        radio->antennaAdded.bind(&onAntenna);
    }
    std::vector<std::int32_t> rates()
    {
        std::vector<std::int32_t> out;
        for (const auto& item : radio->SampleRates.items()) out.push_back(item->Value.get());
        return out;
    }
};

TEST_F(SoapyRadioTest, ConnectsOncePublishingRatesGainsAntennaAndSettings)
{
    makeRadio();
    bindEvents();
    onStrand([&] { radio->driver.requestSet("fakesdr"); });
    EXPECT_FALSE(onStrand([&] { return radio->connected(); })) << "driver alone connects nothing";
    // Sets the same driver again and adds the label, which completes the pair the radio needs.
    connect();
    ASSERT_TRUE(onStrand([&] { return radio->connected(); }));
    // Runs the queued notices; the handlers' lists are checked only after this.
    pool.runUpdates();
    EXPECT_EQ(rates(), (std::vector<std::int32_t>{384000, 768000, 1536000, 3072000, 3200000}));
    EXPECT_EQ(radio->SampleRate.get(), 384000) << "48000 gives way to the first rate";
    EXPECT_EQ(radio->receivers[0].sampleRate.load(), 384000);
    // Overall -10..49 dB over elements whose minimums add up to -10: no offset.
    EXPECT_EQ(radio->maxRxRFGain.get(), 49);
    EXPECT_EQ(radio->minRxRFGain.get(), -10);
    EXPECT_EQ(radio->rxGain.get(), 0);
    EXPECT_EQ(radio->antenna.get(), "RX");
    {
        std::lock_guard guard(seenLock);
        // The fields are index, description, key, name, type, unit, value, maximum, minimum, step
        // and option count, each followed by a tilde. The unit is empty here, which leaves two
        // tildes in a row.
        EXPECT_EQ(settingsSeen, strings{"0~Bias~biastee~Bias tee~bool~~false~0.000000~0.000000~0.000000~0~"});
        ASSERT_EQ(antennasSeen.size(), 2u);
        EXPECT_EQ(antennasSeen[0].name, "RX");
        EXPECT_EQ(antennasSeen[1].name, "ANT2");
    }
    EXPECT_EQ(radio->settings(), (std::vector<std::pair<std::string, std::string>>{{"biastee", "false"}}));
    // The probe is closed again, and a second label does not reconnect.
    onStrand([&] { radio->label.requestSet("Other"); });
    // Going to another label and back would show up as a second make if the radio reconnected.
    onStrand([&] { radio->label.requestSet("Fake #0"); });
    const strings j = journal();
    EXPECT_EQ(std::count(j.begin(), j.end(), "make"), 1);
    EXPECT_EQ(std::count(j.begin(), j.end(), "unmake"), 1);
    EXPECT_EQ(log.count("soapy make found Fake #0"), 1);
}

TEST_F(SoapyRadioTest, RateSetBeforeConnectingStays)
{
    makeRadio();
    // 768000 is among the rates the device offers, so connecting keeps it, unlike the initial
    // 48000 in the test above.
    onStrand([&] { radio->SampleRate.requestSet(768000); });
    connect();
    EXPECT_EQ(radio->SampleRate.get(), 768000);
    EXPECT_EQ(radio->receivers[0].sampleRate.load(), 768000);
}

TEST_F(SoapyRadioTest, GainOffsetAndAGainOutsideTheLimitsRaisedToTheMaximum)
{
    {
        std::lock_guard guard(module().lock);
        // The element minimums add up to 3 + 0 = 3 while the overall range starts at -10. Taking
        // the offset of -13 away from -10..49 gives 3..62.
        module().gainElements = {{"LNA", {3, 40}}, {"VGA", {0, 19}}};
    }
    connect();
    // Offset -10 - 3 = -13: the radio's range is 3..62, and 0 lies below it.
    EXPECT_EQ(radio->minRxRFGain.get(), 3);
    EXPECT_EQ(radio->maxRxRFGain.get(), 62);
    // The gain of 0 goes to the maximum of 62, not to the nearer limit of 3.
    EXPECT_EQ(radio->rxGain.get(), 62);
}

TEST_F(SoapyRadioTest, SettingRecordsForNamedOptionsAndUnknownTypes)
{
    {
        std::lock_guard guard(module().lock);
        // Type code 3 comes out as "string" and 7, which has no name, as "?". The first setting
        // has a name for each option, so its record ends with value and name pairs.
        module().settings = {{"mode", "a", "Mode", "Pick", "u", 3, 1, 2, 0.5, {"a", "b"}, {"Alpha", "Beta"}},
                             {"odd", "1", "Odd", "Strange", "", 7, 0, 0, 0, {}, {}}};
    }
    makeRadio();
    bindEvents();
    connect();
    pool.runUpdates();
    std::lock_guard guard(seenLock);
    ASSERT_EQ(settingsSeen.size(), 2u);
    // The range is given as minimum 1, maximum 2 and step 0.5, but the record puts the maximum
    // first.
    EXPECT_EQ(settingsSeen[0], "0~Pick~mode~Mode~string~u~a~2.000000~1.000000~0.500000~2~a~Alpha~b~Beta~");
    EXPECT_EQ(settingsSeen[1], "1~Strange~odd~Odd~?~~1~0.000000~0.000000~0.000000~0~");
}

TEST_F(SoapyRadioTest, DebiansLibraryCountsOptionNamesAsTheOptions)
{
#if defined(VC_ADDRESS_SANITIZER)
    // Its conversion copies the option texts but counts (and frees) only the names.
    GTEST_SKIP() << "libSoapySDR 0.8.1 leaks the option texts of unnamed options";
#endif
    {
        std::lock_guard guard(module().lock);
        module().settings = {{"plain", "x", "Plain", "No names", "", 3, 0, 0, 0, {"x", "y"}, {}}};
    }
    makeRadio();
    bindEvents();
    connect();
    pool.runUpdates();
    std::lock_guard guard(seenLock);
    // Two options without names arrive with a count of 0, so the record ends there and neither "x"
    // nor "y" appears as an option.
    EXPECT_EQ(settingsSeen, strings{"0~No names~plain~Plain~string~~x~0.000000~0.000000~0.000000~0~"});
}

TEST_F(SoapyRadioTest, AntennaNamesInlineUpTo15BytesElseByAddress)
{
    {
        std::lock_guard guard(module().lock);
        // One name on each side of the limit, 15 and 16 bytes, and an empty one, which must still
        // be announced as an inline text.
        module().antennas = {"FIFTEEN_BYTES_A", "SIXTEEN_BYTES_AB", ""};
    }
    makeRadio();
    bindEvents();
    connect();
    pool.runUpdates();
    std::lock_guard guard(seenLock);
    ASSERT_EQ(antennasSeen.size(), 3u);
    EXPECT_EQ(antennasSeen[0].name, "FIFTEEN_BYTES_A");
    EXPECT_EQ(antennasSeen[0].length, 15u);
    EXPECT_EQ(antennasSeen[0].capacity, 15u);
    EXPECT_EQ(antennasSeen[1].name, "SIXTEEN_BYTES_AB");
    EXPECT_EQ(antennasSeen[1].length, 16u);
    // Only the lower bound matters: a capacity above 15 is what marks the text as held by address.
    EXPECT_GT(antennasSeen[1].capacity, 15u);
    EXPECT_EQ(antennasSeen[2].name, "");
    EXPECT_EQ(antennasSeen[2].capacity, 15u);
    static_assert(sizeof(vc_textRecord) == 24);
}

TEST_F(SoapyRadioTest, UnknownLabelLogsFindFailedAndALaterRightOneConnects)
{
    connect("fakesdr", "Nope");
    EXPECT_FALSE(onStrand([&] { return radio->connected(); }));
    const auto lines = log.lines();
    EXPECT_EQ(std::count_if(lines.begin(), lines.end(),
                            [](const std::string& l) { return l.rfind("soapy find failed 1 ", 0) == 0; }),
              1);
    // Setting the label alone is enough for a new attempt, since the driver is still set from the
    // first one.
    onStrand([&] { radio->label.requestSet("Fake #0"); });
    EXPECT_TRUE(onStrand([&] { return radio->connected(); }));
}

TEST_F(SoapyRadioTest, DriverTextIsOneValueNotAnArgumentString)
{
    // Parsed as arguments, the text would name the fake driver plus a host.
    connect("fakesdr,remote=elsewhere", "Fake #0");
    EXPECT_FALSE(onStrand([&] { return radio->connected(); }));
    EXPECT_EQ(log.count("soapy make found Fake #0"), 0);
}

TEST_F(SoapyRadioTest, ChangeSettingOutsideTheTableChangesNothing)
{
    connect();
    onStrand([&] {
        // The table holds one setting, so 1 is just past its end and -1 lies before it. The valid
        // index comes last and shows that the refused calls did not block later ones.
        radio->ChangeSetting(1, "true");
        radio->ChangeSetting(-1, "true");
        radio->ChangeSetting(0, "true");
    });
    EXPECT_EQ(radio->settings(), (std::vector<std::pair<std::string, std::string>>{{"biastee", "true"}}));
    EXPECT_EQ(log.count("soapy ChangeSetting index 1 not in 1 settings"), 1);
    EXPECT_EQ(log.count("soapy ChangeSetting index -1 not in 1 settings"), 1);
}

// Discovers with the RTL driver let through; without that flag module("rtlsdr") is not prepared
// and the driver is not meant to be loaded.
struct SoapyRtlRadioTest : test::SoapyRadioFixture {
    SoapyRtlRadioTest() { discover(true); }
};

TEST_F(SoapyRtlRadioTest, RtlsdrTakesTheDiscreteRates)
{
    connect("rtlsdr", "Fake #0");
    ASSERT_TRUE(onStrand([&] { return radio->connected(); }));
    EXPECT_EQ(log.count("soapy srate 250000"), 1);
    EXPECT_EQ(log.count("soapy srate 2048000"), 1);
    std::vector<std::int32_t> got;
    for (const auto& item : radio->SampleRates.items()) got.push_back(item->Value.get());
    // The device's own rates are offered as they are, in order, where the other fake driver gets
    // doublings of 48000 and its maximum.
    EXPECT_EQ(got, (std::vector<std::int32_t>{250000, 2048000}));
}

} // namespace
} // namespace vc
