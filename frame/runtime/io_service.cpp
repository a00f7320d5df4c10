#include "frame/runtime/io_service.h"

#include <exception>

#include "frame/runtime/engine_log.h"
#include "platform/threading.h"

namespace vc {

ioService& ioService::instance()
{
    static auto& service = *new ioService;
    return service;
}

ioService::ioService() : work_(boost::asio::make_work_guard(context_))
{
    thread_ = std::thread([this] { run(); });
}

void ioService::run()
{
    platform::ProAudioRegistration registration;
    if (!registration.registered())
        engineLog().error("sothreadPool::worker() setmm priority failed {}", registration.error());
    // A handler that throws must not end the one thread every socket depends on:
    // log it and go back into the loop, which resumes with the next handler.
    while (!context_.stopped()) {
        try {
            context_.run();
        } catch (const std::exception& e) {
            engineLog().error("io handler {}", e.what());
        } catch (...) {
            engineLog().error("io handler ??");
        }
    }
}

} // namespace vc
