/*
 * Checks how a shared library is opened, searched and released, using a small library built for
 * the purpose. Whether it is loaded is asked of the system loader through `stillMapped`, not of
 * the object under test. That works only while nothing else in the process holds the library, so
 * each test lets its own objects go before it ends.
 */
#include "platform/runtime_library.h"

#include <dlfcn.h>

#include <string>

#include <gtest/gtest.h>

#include "frame/runtime/engine_log.h"
#include "support/log_capture.h"

namespace vc::platform {
namespace {

using answerFn = int (*)();

bool stillMapped(const char* path)
{
    // RTLD_NOLOAD finds the library only if it is already loaded, but success still adds a
    // reference. Without the `dlclose` the check itself would keep the library mapped.
    void* h = dlopen(path, RTLD_NOW | RTLD_NOLOAD);
    if (h == nullptr) return false;
    dlclose(h);
    return true;
}

TEST(RuntimeLibrary, OpensResolvesAndUnloads)
{
    ASSERT_FALSE(stillMapped(VC_FAKE_LIBRARY));
    {
        std::string error;
        runtimeLibrary library = runtimeLibrary::open(VC_FAKE_LIBRARY, &error);
        ASSERT_TRUE(library) << error;
        EXPECT_TRUE(error.empty());
        auto answer = reinterpret_cast<answerFn>(library.symbol("vcFakeAnswer"));
        ASSERT_NE(answer, nullptr);
        EXPECT_EQ(answer(), 42);
        EXPECT_TRUE(stillMapped(VC_FAKE_LIBRARY));

        // A move hands the one reference over; the emptied object closes nothing.
        runtimeLibrary moved = std::move(library);
        EXPECT_FALSE(library);
        EXPECT_EQ(library.symbol("vcFakeAnswer"), nullptr);
        EXPECT_TRUE(stillMapped(VC_FAKE_LIBRARY));
    }
    // Both objects are gone here, and the single reference went with `moved`.
    EXPECT_FALSE(stillMapped(VC_FAKE_LIBRARY));
}

TEST(RuntimeLibrary, MissingLibraryGivesTheLoadersReason)
{
    std::string error;
    runtimeLibrary library = runtimeLibrary::open("libvcNoSuchLibrary.so.0", &error);
    EXPECT_FALSE(library);
    EXPECT_NE(error.find("libvcNoSuchLibrary.so.0"), std::string::npos) << error;
    EXPECT_EQ(library.symbol("anything"), nullptr);
    // A later try is a fresh open, not a remembered failure.
    EXPECT_TRUE(runtimeLibrary::open(VC_FAKE_LIBRARY));
}

TEST(RuntimeLibrary, MissingEntryIsLoggedAndNull)
{
    test::LogCapture log;
    runtimeLibrary library = runtimeLibrary::open(VC_FAKE_LIBRARY);
    ASSERT_TRUE(library);
    EXPECT_NE(loadDllFunction(library, "vcFakeAnswer", engineLog()), nullptr);
    EXPECT_EQ(loadDllFunction(library, "vcFakeMissing", engineLog()), nullptr);
    EXPECT_EQ(loadDllFunction(runtimeLibrary(), "vcFakeAnswer", engineLog()), nullptr);
    EXPECT_EQ(log.count("failed to load vcFakeMissing"), 1);
    // The one line comes from the empty library; the lookup that succeeded logged nothing.
    EXPECT_EQ(log.count("failed to load vcFakeAnswer"), 1);
    EXPECT_EQ(log.lines().size(), 2u);
}

} // namespace
} // namespace vc::platform
