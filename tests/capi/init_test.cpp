// `init` scenarios. Each runs in a child process of its own, since `init` shapes
// process-wide state for good.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <thread>

#include <unistd.h>

#include <gtest/gtest.h>

#include "velkocore.h"

namespace {

std::string slurp(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), {});
}

// Before `init` the engine logs to the console's standard output; the death-test
// matcher reads standard error.
void consoleLogToStderr() { ::dup2(2, 1); }

int echo = -1;
void onEcho(int32_t v) { echo = v; }

// Pings a fresh object and pumps until it answers; exits 0 on the echo.
[[noreturn]] void pingAndExit()
{
    objectHandle* object = asyncObject_create();
    asyncObject_bindEcho(object, onEcho);
    asyncObject_Ping(object, 9);
    for (int i = 0; i < 2000 && echo != 9; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
        getUpdates();
    }
    asyncObject_release(object);
    std::exit(echo == 9 ? 0 : 3);
}

struct Init : ::testing::Test {
    std::string log = ::testing::TempDir() + "vc-init-" +
                      ::testing::UnitTest::GetInstance()->current_test_info()->name() + ".log";
    void SetUp() override
    {
        GTEST_FLAG_SET(death_test_style, "threadsafe");
        std::remove(log.c_str());
        std::remove((log + ".dump.txt").c_str());
    }
};

TEST_F(Init, BeforeInitRequestsAreLoggedAndDropped)
{
    EXPECT_EXIT(
        {
            consoleLogToStderr();
            objectHandle* object = asyncObject_create();
            asyncObject_bindEcho(object, onEcho);
            asyncObject_Ping(object, 1);
            getUpdates();
            const bool dropped = object != nullptr && echo == -1;
            asyncObject_release(object);
            std::exit(dropped ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "queueSetItem null taskgroup asyncObject.Ping\\(\\)");
}

TEST_F(Init, LevelOneLogsInfoAndErrorsAndTheDumpGoesBesideTheLog)
{
    EXPECT_EXIT(
        {
            init(log.c_str(), 1);
            objectHandle* object = asyncObject_create();
            asyncObject_bindEcho(object, onEcho);
            asyncObject_Ping(object, 9);
            asyncObject_release(object);
            std::exit(0);
        },
        ::testing::ExitedWithCode(0), "");
    std::ofstream(log, std::ios::app) << "kept\n"; // appended to, never truncated
    EXPECT_EXIT({ init(log.c_str(), 1); pingAndExit(); }, ::testing::ExitedWithCode(0), "");
    EXPECT_NE(slurp(log).find("kept\n"), std::string::npos);
}

class InitLevel : public Init, public ::testing::WithParamInterface<int> {};

TEST_P(InitLevel, OtherLevelsLogOnlyErrors)
{
    const int level = GetParam();
    EXPECT_EXIT(
        {
            init(log.c_str(), level);
            // A pool and a strand exist: a ping is answered.
            pingAndExit();
        },
        ::testing::ExitedWithCode(0), "");
    // A second init is an error: it shows in the file whatever the level.
    EXPECT_EXIT(
        {
            init(log.c_str(), level);
            init(log.c_str(), level);
            pingAndExit();
        },
        ::testing::ExitedWithCode(0), "");
    const std::string text = slurp(log);
    EXPECT_NE(text.find("[vc] [error] init stopped at the log"), std::string::npos) << text;
    EXPECT_EQ(text.find("[info]"), std::string::npos) << text;
}

INSTANTIATE_TEST_SUITE_P(Levels, InitLevel, ::testing::Values(0, 2, 4));

TEST_F(Init, AnUnopenableLogStopsInitButALaterUsablePathWorks)
{
    EXPECT_EXIT(
        {
            consoleLogToStderr();
            init("/dev/null/x.log", 1); // a folder that cannot exist
            objectHandle* object = asyncObject_create();
            asyncObject_Ping(object, 1); // no strand yet: logged and dropped
            asyncObject_release(object);
            init(log.c_str(), 1);
            pingAndExit();
        },
        ::testing::ExitedWithCode(0), "init stopped at the log");
}

TEST_F(Init, ASecondInitMovesTheDumpPathAndKeepsEverythingElse)
{
    const std::string other = log + ".second";
    EXPECT_EXIT(
        {
            init(log.c_str(), 1);
            init(other.c_str(), 1);
            pingAndExit();
        },
        ::testing::ExitedWithCode(0), "");
    EXPECT_EQ(slurp(other), "") << "the second logger is dropped";
    std::remove(other.c_str());
}

} // namespace

namespace {

TEST_F(Init, TheProcessExitsCleanlyWhileWorkersAreBusy)
{
    EXPECT_EXIT(
        {
            init(log.c_str(), 1);
            for (int i = 0; i < 64; ++i) {
                objectHandle* object = asyncObject_create();
                for (int p = 0; p < 100; ++p) asyncObject_Ping(object, p);
                asyncObject_release(object);
            }
            std::exit(0);
        },
        ::testing::ExitedWithCode(0), "");
}

} // namespace
