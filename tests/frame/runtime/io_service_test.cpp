/*
 * Checks that the io service is one shared instance with one thread, that its loop survives
 * throwing handlers, and that the process can exit while handlers are queued. The tests post work
 * to its context. Where they need an answer, a helper carries it back through a future.
 */
#include "frame/runtime/io_service.h"

#include <atomic>
#include <chrono>
#include <future>
#include <stdexcept>
#include <thread>

#include <boost/asio/post.hpp>
#include <gtest/gtest.h>

#include "support/log_capture.h"

namespace vc {
namespace {

template <class F>
auto runOnService(F f)
{
    std::promise<decltype(f())> done;
    auto result = done.get_future();
    boost::asio::post(ioService::instance().context(), [&] { done.set_value(f()); });
    // A timeout only records a failure; get() below still blocks until the handler has delivered
    // its value.
    EXPECT_EQ(result.wait_for(std::chrono::seconds(5)), std::future_status::ready);
    return result.get();
}

TEST(IoService, OneServiceAndOneThreadForEveryUser)
{
    auto& first = ioService::instance();
    auto& second = ioService::instance();
    EXPECT_EQ(&first, &second);
    const auto serviceThread = runOnService([] { return std::this_thread::get_id(); });
    EXPECT_EQ(serviceThread, first.threadId());
    EXPECT_NE(serviceThread, std::this_thread::get_id());
}

TEST(IoService, AThrowingHandlerIsLoggedAndTheLoopGoesOn)
{
    test::LogCapture log;
    boost::asio::post(ioService::instance().context(), [] { throw std::runtime_error("boom"); });
    boost::asio::post(ioService::instance().context(), [] { throw 7; });
    // Posted last to a single-threaded loop, so its answer means both throwing handlers have
    // already run and the log can be counted.
    EXPECT_EQ(runOnService([] { return 42; }), 42);
    EXPECT_EQ(log.count("io handler boom"), 1);
    // An int carries no what() text, hence the question marks.
    EXPECT_EQ(log.count("io handler ??"), 1);
}

TEST(IoService, TheProcessExitsCleanlyWithTheServiceAndWorkersBusy)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            auto& service = ioService::instance();
            // Handlers still queued at exit hold nothing up: the thread is never joined.
            for (int i = 0; i < 100; ++i)
                boost::asio::post(service.context(), [] { std::this_thread::sleep_for(std::chrono::milliseconds(1)); });
            std::exit(0);
        },
        ::testing::ExitedWithCode(0), "");
}

} // namespace
} // namespace vc
