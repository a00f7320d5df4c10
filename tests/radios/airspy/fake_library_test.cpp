// The fake itself, as far as the radios' tests lean on it: a stream ends when
// the callback returns non-zero or the device vanishes, and a call on a closed
// handle is caught.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "fake_library.h"

namespace vc::test {
namespace {

TEST(FakeLibrary, StreamsEndAsTheLibrariesDoAndMisuseIsCaught)
{
    fakeLibrary lib({"fake", 4, 0.0, 32768.0, -32768, 32767});
    lib.addDevice({9, {1000}});
    void* h = nullptr;
    ASSERT_EQ(lib.open(&h, 9), 0);
    void* again = nullptr;
    EXPECT_EQ(lib.open(&again, 9), -6) << "an open device is busy";

    int left = 3;
    ASSERT_EQ(lib.start(h, [&](void*, const float*, int n, std::uint64_t) { return n == 4 && --left == 0 ? 1 : 0; }), 0);
    lib.deliver(10);
    ASSERT_TRUE(lib.waitCalls(3));
    lib.stop(h);
    EXPECT_EQ(lib.calls(), 3u) << "a non-zero return ends the stream";
    EXPECT_EQ(lib.isStreaming(h), 0);

    ASSERT_EQ(lib.start(h, [](void*, const float*, int, std::uint64_t) { return 0; }), 0);
    lib.deliver(1);
    ASSERT_TRUE(lib.waitCalls(4));
    EXPECT_EQ(lib.isStreaming(h), 1);
    lib.vanish(9);
    EXPECT_EQ(lib.isStreaming(h), 0);
    EXPECT_EQ(lib.close(h), 0);
    EXPECT_EQ(lib.liveThreads(), 0);

    EXPECT_TRUE(lib.takeViolations().empty());
    lib.setting(h, "set_freq", 1);
    EXPECT_EQ(lib.takeViolations(), std::vector<std::string>{"fake: set_freq on a handle that is not open"});
}

} // namespace
} // namespace vc::test
