#pragma once
// The engine's one network event loop: a single asio context and the thread that
// runs it. Every completion handler of every socket runs on that one thread, so
// handlers never race each other. Created on first use, stopped and joined at
// process exit.
#include <thread>

#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>

namespace vc {

class ioService {
public:
    static ioService& instance();

    boost::asio::io_context& context() noexcept { return context_; }
    std::thread::id threadId() const noexcept { return thread_.get_id(); }

    ioService(const ioService&) = delete;
    ioService& operator=(const ioService&) = delete;
    ~ioService();

private:
    ioService();
    void run();

    boost::asio::io_context context_;
    std::thread thread_;
    boost::asio::executor_work_guard<boost::asio::io_context::executor_type> work_;
};

} // namespace vc
