/*
 * Runs real programs through the child process functions and checks what becomes of them.
 * `startChild` gives a pid, or -1 with a reason; `waitChild` collects the status within a time
 * limit, and `describeWaitStatus` puts it into words. A child that outlasts its wait goes to
 * `reapLater`, and calls to `reapEnded` then collect it.
 */
#include "platform/child_process.h"

#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <fstream>
#include <string>

#include <gtest/gtest.h>

namespace vc::platform {
namespace {

using namespace std::chrono_literals;

TEST(ChildProcess, ArgumentsReachTheChildAsTheyAreWithoutAShell)
{
    const std::string out = ::testing::TempDir() + "/vc_child_args";
    std::remove(out.c_str());
    // A shell would run the "; touch" part; as one argument it is just text.
    const int pid = startChild({"/bin/sh", "-c", "printf '%s|' \"$@\" > " + out, "sh", "a;touch vc_child_x", "b c"});
    ASSERT_GT(pid, 0);
    int status = 0;
    ASSERT_TRUE(waitChild(pid, 10s, &status));
    EXPECT_EQ(describeWaitStatus(status), "exit 0");
    std::string got;
    std::getline(std::ifstream(out), got);
    // The "sh" after the script is $0 and is not printed. The bar after each argument shows that
    // "b c" stayed one.
    EXPECT_EQ(got, "a;touch vc_child_x|b c|");
    EXPECT_NE(::access("vc_child_x", F_OK), 0);
    std::remove(out.c_str());
}

TEST(ChildProcess, OutputGoesNowhereAndAChattyChildEnds)
{
    // 20 MB is far more than a pipe holds, so a child writing to an unread pipe would block until
    // the wait ran out.
    const int pid = startChild({"/bin/sh", "-c", "head -c 20000000 /dev/zero; exit 4"});
    ASSERT_GT(pid, 0);
    int status = 0;
    ASSERT_TRUE(waitChild(pid, 30s, &status));
    EXPECT_EQ(describeWaitStatus(status), "exit 4");
}

TEST(ChildProcess, ALingeringChildIsReapedOnceItEnds)
{
    const int pid = startChild({"/bin/sleep", "0.3"});
    ASSERT_GT(pid, 0);
    EXPECT_FALSE(waitChild(pid, 0ms));
    reapLater(pid);
    const auto end = std::chrono::steady_clock::now() + 30s;
    while (reapEnded() != 0 && std::chrono::steady_clock::now() < end) std::this_thread::sleep_for(10ms);
    EXPECT_EQ(reapEnded(), 0);
    int status = 0;
    // A running child would give 0 and an uncollected one its pid; -1 with ECHILD means it has
    // already been reaped.
    EXPECT_EQ(::waitpid(pid, &status, WNOHANG), -1);
    EXPECT_EQ(errno, ECHILD);
}

TEST(ChildProcess, AMissingProgramIsRefused)
{
    std::string why;
    EXPECT_EQ(startChild({"/nonexistent/program"}, &why), -1);
    EXPECT_FALSE(why.empty());
    EXPECT_FALSE(isExecutableFile("/nonexistent/program"));
    // A directory usually has execute permission too, so the permission bit alone is not enough.
    EXPECT_FALSE(isExecutableFile("/tmp"));
    EXPECT_TRUE(isExecutableFile("/bin/sh"));
}

} // namespace
} // namespace vc::platform
