// Fifty runs of the driver, stops at every stage among them: what each run
// made (names, the child, descriptors) is gone once the last stop returns.
#include <dirent.h>
#include <sys/wait.h>

#include <cerrno>
#include <string>

#include <gtest/gtest.h>

#include "ext_driver_fixture.h"
#include "platform/child_process.h"

namespace vc::test {
namespace {

int openDescriptors()
{
    int n = 0;
    if (DIR* d = ::opendir("/proc/self/fd")) {
        while (::readdir(d) != nullptr) ++n;
        ::closedir(d);
    }
    return n;
}

using ExtDriverCycles = ExtDriverFixture;

TEST_F(ExtDriverCycles, FiftyRunsLeaveNoNameChildOrDescriptor)
{
    configure("fast");
    // The first run makes what stays for the process (the pool's, the logger's).
    startStreaming();
    stop();
    const int descriptors = openDescriptors();
    for (int cycle = 0; cycle < 50; ++cycle) {
        switch (cycle % 3) {
        case 0:
            // Stopped while the driver starts up, before its ready notice.
            onStrand([&] {
                radio->start();
                radio->stop();
            });
            break;
        case 1:
            startStreaming();
            stop();
            break;
        default:
            startStreaming();
            EXPECT_TRUE(eventually([&] { return radio->receivers[0].blocksCompleted.load() > 0; }));
            stop();
            break;
        }
        ASSERT_FALSE(radio->commsRunning());
        for (const std::string& name : shmNames(key)) ASSERT_FALSE(exists(name)) << name << " cycle " << cycle;
    }
    EXPECT_TRUE(eventually([] { return platform::reapEnded() == 0; }));
    int status = 0;
    EXPECT_EQ(::waitpid(-1, &status, WNOHANG), -1);
    EXPECT_EQ(errno, ECHILD);
    EXPECT_EQ(openDescriptors(), descriptors);
}

} // namespace
} // namespace vc::test
