/*
 * Runs radio discovery against the real SoapySDR library with test modules, and against small
 * libraries that are old or lack an entry. A test builds a controller on an API object, calls
 * discover and compares the descriptors reported and the lines logged. Which modules really got
 * loaded is read from the dynamic loader, not from the controller. Modules stay in the process
 * once loaded, so tests of a first load skip themselves when one is already there. The log
 * handler's levels and its registration are checked as well.
 */
#include "radios/soapy/soapy_controller.h"

#include <dlfcn.h>
#include <algorithm>
#include <stdlib.h>

#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <spdlog/sinks/ringbuffer_sink.h>

#include "fakesdr_control.h"
#include "frame/objects/sync_task.h"
#include "frame/runtime/engine_log.h"
#include "frame/runtime/thread_pool.h"
#include "radios/soapy/soapy_log_handler.h"
#include "support/log_capture.h"

namespace vc {
namespace {

std::string modulePath(const std::string& driver) { return std::string(VC_SOAPY_MODULES) + "/" + driver + "Support.so"; }

// The module's control block, only when the library really loaded that copy.
fakesdr::control* loadedModule(const std::string& driver)
{
    // RTLD_NOLOAD gives a handle only if the file is already in the process, so asking does not
    // itself load the module.
    void* h = dlopen(modulePath(driver).c_str(), RTLD_NOW | RTLD_NOLOAD);
    if (h == nullptr) return nullptr;
    auto entry = reinterpret_cast<fakesdr::controlEntry>(dlsym(h, fakesdr::controlEntryName));
    fakesdr::control* c = entry != nullptr ? entry() : nullptr;
    // Gives back just the reference taken here; the library's own keeps the module, and with it
    // the returned block, in memory.
    dlclose(h);
    return c;
}

// The callback is a plain function without access to the fixture, so the notices collect in
// globals guarded by this lock.
std::mutex reportedLock;
std::vector<std::string> reported;
void onNewRadio(const char* text)
{
    std::lock_guard guard(reportedLock);
    reported.emplace_back(text);
}

// Each test starts with the module search path set, the loaded modules back at their defaults and
// no notices left over.
struct SoapyControllerTest : ::testing::Test {
    SoapyControllerTest()
    {
        // Only the test modules: no module installed on the machine is searched.
        setenv("SOAPY_SDR_ROOT", VC_SOAPY_ROOT, 1);
        setenv("SOAPY_SDR_PLUGIN_PATH", VC_SOAPY_MODULES, 1);
        // A listing set by an earlier test in the same process would otherwise still be in force.
        // Modules not loaded are passed over.
        for (const char* d : {"fakesdr", "rtlsdr", "airspy", "airspyhf"})
            if (fakesdr::control* m = loadedModule(d)) m->restore();
        std::lock_guard guard(reportedLock);
        reported.clear();
    }

    std::shared_ptr<SoapyController> makeController(SoapySdrApi& api = SoapySdrApi::instance(), bool bind = true)
    {
        auto c = std::make_shared<SoapyController>(std::make_shared<syncTask>(&pool), api);
        // Left unbound on request, to test a controller nobody listens to.
        if (bind) c->newRadio.bind(&onNewRadio, c.get());
        return c;
    }
    // Discover as its request runs, then the notices as the front end pumps them.
    std::vector<std::string> discover(SoapyController& c)
    {
        c.Discover();
        pool.runUpdates();
        std::lock_guard guard(reportedLock);
        std::vector<std::string> got;
        // Swapping empties the global list, so the next call returns only its own notices.
        got.swap(reported);
        return got;
    }

    // Controllers made in a test body hold a task pointing at this pool; as locals they are
    // released before the fixture's members.
    sothreadPool pool{1};
    test::LogCapture log;
};

using strings = std::vector<std::string>;

// Modules stay loaded for the life of the process: tests about what a first
// load does need a process of their own, as CTest gives each test.
#define SKIP_UNLESS_NOTHING_LOADED()                                                               \
    do {                                                                                            \
        for (const char* d : {"fakesdr", "audio", "sdrPlay", "airspy", "airspyhf", "rtlsdr"})       \
            if (loadedModule(d) != nullptr) GTEST_SKIP() << "a module is loaded already in this process"; \
    } while (false)

// The two entries that do not resolve are the two logged below, and load still succeeds without
// them.
TEST_F(SoapyControllerTest, DebiansLibraryResolves58Of60Entries)
{
    SoapySdrApi api;
    ASSERT_TRUE(api.load());
    EXPECT_EQ(api.resolvedEntries(), 58);
    EXPECT_TRUE(api.hasHelpers());
    EXPECT_EQ(log.count("soapy loaded dll libSoapySDR.so.0.8"), 1);
    EXPECT_EQ(log.count("failed to load SoapySDRDevice_getSettingInfoWithKey"), 1);
    EXPECT_EQ(log.count("failed to load SoapySDRDevice_getChannelSettingInfoWithKey"), 1);
    // The old setupStream and the second loadModule are the same addresses under other types.
    EXPECT_EQ(reinterpret_cast<void*>(api.setupStream), reinterpret_cast<void*>(api.setupStreamOld));
    EXPECT_EQ(reinterpret_cast<void*>(api.loadModule), reinterpret_cast<void*>(api.loadModuleAgain));
    // Loaded once: a second load resolves nothing again.
    log.clear();
    EXPECT_TRUE(api.load());
    // An empty log after the second call shows that the failed entries were not looked up again
    // either.
    EXPECT_TRUE(log.lines().empty());
}

// A failed load is not remembered: the second run tries again and logs the failure again.
TEST_F(SoapyControllerTest, MissingLibraryEndsDiscoveryAndIsTriedAgain)
{
    SoapySdrApi api("libvcNoSoapySDR.so.0");
    auto c = makeController(api);
    EXPECT_TRUE(discover(*c).empty());
    EXPECT_TRUE(discover(*c).empty());
    EXPECT_EQ(log.count("soapy discover"), 2);
    EXPECT_EQ(log.count("soapy failed to load dll libvcNoSoapySDR.so.0"), 2);
    EXPECT_EQ(log.count("soapy ABIVersion 0.8"), 0);
}

TEST_F(SoapyControllerTest, OldLibraryLogsItsVersionsOnly)
{
    SoapySdrApi api(VC_FAKE_SOAPY_OLD);
    auto c = makeController(api);
    EXPECT_TRUE(discover(*c).empty());
    EXPECT_EQ(log.count("soapy ABIVersion 0.5-2"), 1);
    EXPECT_EQ(log.count("soapy APIVersion 00.05.00"), 1);
    EXPECT_EQ(log.count("soapy RootPath /fake"), 1);
    void* h = dlopen(VC_FAKE_SOAPY_OLD, RTLD_NOW | RTLD_NOLOAD);
    ASSERT_NE(h, nullptr);
    // Zero means that discovery stopped at the version texts, before listing or loading modules or
    // enumerating devices.
    EXPECT_EQ(*static_cast<int*>(dlsym(h, "fakeSoapyCalls")), 0);
    dlclose(h);
}

// Unlike a missing library, this refusal is remembered, so two runs log it once. It comes before
// the versions are read, hence no ABI line.
TEST_F(SoapyControllerTest, LibraryLackingANeededEntryIsRefusedAndLoggedOnce)
{
    SoapySdrApi api(VC_FAKE_SOAPY_LACKING);
    auto c = makeController(api);
    EXPECT_TRUE(discover(*c).empty());
    EXPECT_TRUE(discover(*c).empty());
    EXPECT_EQ(log.count("failed to load SoapySDRDevice_enumerate"), 1);
    EXPECT_EQ(log.count(std::string("soapy discover: ") + VC_FAKE_SOAPY_LACKING + " lacks an entry discovery needs"), 1);
    EXPECT_EQ(log.count("soapy ABIVersion 0.8-3"), 0);
}

TEST_F(SoapyControllerTest, ReportsTheFakeDeviceInEveryRun)
{
    auto c = makeController();
    EXPECT_EQ(discover(*c), strings{"fakesdr~Fake #0~F1"});
    EXPECT_EQ(discover(*c), strings{"fakesdr~Fake #0~F1"});
    EXPECT_EQ(log.count("soapy ABIVersion 0.8"), 2);
    // Counts the modules listed, before the filter: the default flags let only one of the six be
    // loaded.
    EXPECT_EQ(log.count("soapy modules 6"), 2);
    EXPECT_EQ(log.count("module loaded " + modulePath("fakesdr")), 2) << "the second load answers already loaded";
    EXPECT_EQ(log.count("soapy found label Fake #0"), 2);
    for (const char* filtered : {"audio", "sdrPlay", "airspy", "airspyhf", "rtlsdr"})
        EXPECT_EQ(loadedModule(filtered), nullptr) << filtered;
    EXPECT_NE(loadedModule("fakesdr"), nullptr);
}

// The device is still found and logged. Binding afterwards and pumping the updates shows that no
// notice was held back for a later listener.
TEST_F(SoapyControllerTest, UnboundControllerListsButSendsNothing)
{
    auto c = makeController(SoapySdrApi::instance(), false);
    EXPECT_TRUE(discover(*c).empty());
    c->newRadio.bind(&onNewRadio, c.get());
    pool.runUpdates();
    std::lock_guard guard(reportedLock);
    EXPECT_TRUE(reported.empty());
    EXPECT_EQ(log.count("soapy found serial F1"), 1);
}

TEST_F(SoapyControllerTest, EveryModuleFilteredMeansNoEnumeration)
{
    // Without a module of its own loaded, the library's enumeration would load
    // every installed module itself, the audio one included.
    SKIP_UNLESS_NOTHING_LOADED();
    // The search now goes to a directory from which no module gets loaded, as the log line below
    // confirms.
    setenv("SOAPY_SDR_PLUGIN_PATH", VC_SOAPY_ROOT, 1);
    auto c = makeController();
    EXPECT_TRUE(discover(*c).empty());
    EXPECT_EQ(log.count("soapy no module loaded, devices not listed"), 1);
    setenv("SOAPY_SDR_PLUGIN_PATH", VC_SOAPY_MODULES, 1);
    for (const char* any : {"fakesdr", "audio", "sdrPlay", "airspy", "airspyhf", "rtlsdr"})
        EXPECT_EQ(loadedModule(any), nullptr) << any;
}

TEST_F(SoapyControllerTest, ModuleThatFailsToLoadIsLoggedWithTheLibrarysReason)
{
    SKIP_UNLESS_NOTHING_LOADED();
    setenv("SOAPY_SDR_PLUGIN_PATH", VC_SOAPY_BROKEN_MODULES, 1);
    auto c = makeController();
    EXPECT_TRUE(discover(*c).empty());
    setenv("SOAPY_SDR_PLUGIN_PATH", VC_SOAPY_MODULES, 1);
    // The trailing space matters: the library's own reason follows it, and its wording is not
    // fixed here.
    const std::string prefix = std::string("module load failed ") + VC_SOAPY_BROKEN_MODULES + "/brokenSupport.so ";
    const auto lines = log.lines();
    // A line counts only if it starts with the prefix and goes on after it, so a failure logged
    // without a reason does not pass.
    EXPECT_EQ(std::count_if(lines.begin(), lines.end(),
                            [&](const std::string& l) { return l.rfind(prefix, 0) == 0 && l.size() > prefix.size(); }),
              1);
    EXPECT_EQ(log.count("module loaded " + std::string(VC_SOAPY_BROKEN_MODULES) + "/brokenSupport.so"), 0);
    EXPECT_EQ(log.count("soapy no module loaded, devices not listed"), 1);
}

struct flagCase {
    const char* name;
    bool rtl, airspy, airspyhf;
    // Drivers that must be loaded, spelled as in the file names. The "fakesdr" copy is not
    // checked, so it is left out.
    strings loaded;
};

struct SoapyModuleFilter : SoapyControllerTest, ::testing::WithParamInterface<flagCase> {};

// For each filtered driver three things must agree: the module is in the process, its load was
// logged once, and its device was reported once.
TEST_P(SoapyModuleFilter, LoadsWhatTheFlagsLetThrough)
{
    SKIP_UNLESS_NOTHING_LOADED();
    const flagCase& f = GetParam();
    auto c = makeController();
    c->UseRTL.set(f.rtl, false);
    c->UseAirspy.set(f.airspy, false);
    c->UseAirspyHF.set(f.airspyhf, false);
    const strings got = discover(*c);
    for (const char* driver : {"audio", "sdrPlay", "airspy", "airspyhf", "rtlsdr"}) {
        const bool want = std::find(f.loaded.begin(), f.loaded.end(), driver) != f.loaded.end();
        EXPECT_EQ(loadedModule(driver) != nullptr, want) << driver;
        EXPECT_EQ(log.count("module loaded " + modulePath(driver)), want ? 1 : 0) << driver;
        const std::string descriptor = std::string(driver) + "~Fake #0~F1";
        // The module registers its name in lower case. Looking for "sdrPlay~" would find nothing
        // even if the device had been reported, and the expected 0 would prove nothing.
        const std::string lower = driver == std::string("sdrPlay") ? "sdrplay~Fake #0~F1" : descriptor;
        EXPECT_EQ(std::count(got.begin(), got.end(), lower), want ? 1 : 0) << driver;
    }
}

// Airspy HF needs both flags: alone its flag loads nothing, while together with the Airspy flag
// both modules load.
INSTANTIATE_TEST_SUITE_P(Flags, SoapyModuleFilter,
                         ::testing::Values(flagCase{"none", false, false, false, {}},
                                           flagCase{"rtl", true, false, false, {"rtlsdr"}},
                                           flagCase{"airspy", false, true, false, {"airspy"}},
                                           flagCase{"airspyhfAlone", false, false, true, {}},
                                           flagCase{"airspyAndHf", false, true, true, {"airspy", "airspyhf"}},
                                           flagCase{"all", true, true, true, {"rtlsdr", "airspy", "airspyhf"}}),
                         [](const auto& info) { return std::string(info.param.name); });

// After the first run the module stays loaded and its driver registered, so not loading it is no
// longer enough. The second run shows that the flag filters the devices found as well.
TEST_F(SoapyControllerTest, RtlDevicesFollowUseRtlOnceTheModuleIsLoaded)
{
    auto c = makeController();
    c->UseRTL.set(true, false);
    strings got = discover(*c);
    EXPECT_EQ(std::count(got.begin(), got.end(), "rtlsdr~Fake #0~F1"), 1);
    c->UseRTL.set(false, false);
    got = discover(*c);
    EXPECT_EQ(std::count(got.begin(), got.end(), "rtlsdr~Fake #0~F1"), 0);
    EXPECT_EQ(std::count(got.begin(), got.end(), "fakesdr~Fake #0~F1"), 1);
}

struct listingCase {
    const char* name;
    fakesdr::args device;
    // Empty when the device must not be reported.
    std::string descriptor;
};

struct SoapyDescriptor : SoapyControllerTest, ::testing::WithParamInterface<listingCase> {};

TEST_P(SoapyDescriptor, BuildsDriverLabelSerial)
{
    auto c = makeController();
    // The first run is what loads the module; before it there is no control block to fill.
    ASSERT_TRUE(discover(*c).size() >= 1);
    fakesdr::control* m = loadedModule("fakesdr");
    ASSERT_NE(m, nullptr);
    {
        // The lock has to be released before discover runs, because the module's find takes it.
        std::lock_guard guard(m->lock);
        m->useListing = true;
        m->listing = {GetParam().device};
    }
    const strings got = discover(*c);
    if (GetParam().descriptor.empty()) EXPECT_TRUE(got.empty());
    else EXPECT_EQ(got, strings{GetParam().descriptor});
}

// A descriptor needs a name and an identifier: the label is preferred to the device key and the
// serial to the URI. With either half missing nothing is reported.
INSTANTIATE_TEST_SUITE_P(
    Listings, SoapyDescriptor,
    ::testing::Values(listingCase{"deviceAlone", {{"device", "D"}}, ""},
                      listingCase{"deviceAndUri", {{"device", "D"}, {"uri", "U"}}, "fakesdr~D~U"},
                      listingCase{"labelAndSerial", {{"label", "HackRF One #0"}, {"serial", "1234"}}, "fakesdr~HackRF One #0~1234"},
                      listingCase{"labelWinsSerialWins", {{"device", "D"}, {"label", "L"}, {"serial", "S"}, {"uri", "U"}}, "fakesdr~L~S"},
                      listingCase{"noLabel", {{"serial", "S"}}, ""}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(SoapyLogHandler, ErrorsAsErrorsTheRestAsInfo)
{
    auto ring = std::make_shared<spdlog::sinks::ringbuffer_sink_mt>(16);
    auto logger = std::make_shared<spdlog::logger>("soapy-levels", ring);
    logger->set_level(spdlog::level::trace);
    // The engine logger is global, so it is put back below, ahead of the ASSERT that could leave
    // the test early.
    const auto previous = engineLogger();
    setEngineLogger(logger);
    for (int level = SOAPY_SDR_FATAL; level <= SOAPY_SDR_SSI; ++level)
        soapyLogHandler(static_cast<SoapySDRLogLevel>(level), "m");
    soapyLogHandler(SOAPY_SDR_INFO, nullptr);
    // The engine's logger is at trace here, yet the library is asked for no more than info.
    EXPECT_EQ(soapyLibraryLevel(), SOAPY_SDR_INFO);
    logger->set_level(spdlog::level::err);
    EXPECT_EQ(soapyLibraryLevel(), SOAPY_SDR_ERROR);
    setEngineLogger(previous);
    const auto got = ring->last_raw();
    // Nine levels plus the null message, which still produces an entry.
    ASSERT_EQ(got.size(), 10u);
    // Levels 1 to 3 are fatal, critical and error; warnings and the rest come out as info.
    for (int i = 0; i < 9; ++i)
        EXPECT_EQ(got[i].level, i < 3 ? spdlog::level::err : spdlog::level::info) << "soapy level " << i + 1;
}

// Reads a counter exported by a library that is already loaded. The reference stays valid only
// while another handle keeps that library in memory, as this one is closed before returning.
int& fakeInt(const char* library, const char* name)
{
    void* h = dlopen(library, RTLD_NOW | RTLD_NOLOAD);
    EXPECT_NE(h, nullptr);
    int* value = static_cast<int*>(dlsym(h, name));
    dlclose(h);
    return *value;
}

TEST_F(SoapyControllerTest, EachControllerRegistersTheHandlerOnceAtTheEnginesLevel)
{
    SoapySdrApi api(VC_FAKE_SOAPY_OLD);
    auto first = makeController(api);
    discover(*first);
    discover(*first);
    // Two runs, one registration. The counter starts at 0 when the library is loaded, so an exact
    // 1 needs a process where nothing registered before.
    EXPECT_EQ(fakeInt(VC_FAKE_SOAPY_OLD, "fakeHandlerRegistrations"), 1);
    EXPECT_EQ(fakeInt(VC_FAKE_SOAPY_OLD, "fakeLogLevel"), SOAPY_SDR_INFO);
    // The handler and the level are the library's, the flag the controller's.
    const auto level = engineLog().level();
    engineLog().set_level(spdlog::level::err);
    auto second = makeController(api);
    discover(*second);
    // Restored before the checks, so the level does not leak into other tests.
    engineLog().set_level(level);
    // The second controller shares the same API object and still registers once more, now passing
    // on the stricter level.
    EXPECT_EQ(fakeInt(VC_FAKE_SOAPY_OLD, "fakeHandlerRegistrations"), 2);
    EXPECT_EQ(fakeInt(VC_FAKE_SOAPY_OLD, "fakeLogLevel"), SOAPY_SDR_ERROR);
}

} // namespace
} // namespace vc
