#pragma once
// The engine's one network event loop: a single asio context and the thread that
// runs it. Every completion handler of every socket runs on that one thread, so
// handlers never race each other. Created on first use and never destroyed, like
// the worker pool: sockets belong to objects that workers still use while exit()
// tears the static objects down, and a join at exit would wait on a handler that
// may itself wait on a worker. The thread runs until the process ends.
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

private:
    ioService();
    void run();

    boost::asio::io_context context_;
    std::thread thread_;
    boost::asio::executor_work_guard<boost::asio::io_context::executor_type> work_;
};

} // namespace vc
