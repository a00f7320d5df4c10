#include "frame/runtime/engine.h"

#include <atomic>
#include <exception>
#include <mutex>
#include <string>

#include <spdlog/sinks/basic_file_sink.h>
#include <spdlog/spdlog.h>

#include "frame/objects/sync_task.h"
#include "frame/runtime/dump_file.h"
#include "frame/runtime/engine_log.h"
#include "frame/runtime/startup_steps.h"
#include "frame/runtime/thread_pool.h"

namespace vc {

namespace {

std::atomic<sothreadPool*> pool{nullptr};

struct GlobalStrand {
    std::mutex lock;
    std::shared_ptr<syncTask> strand;
};

// Never destroyed, like the pool: create exports and workers may still take the
// strand while exit() tears the static objects down.
GlobalStrand& global()
{
    static auto& value = *new GlobalStrand;
    return value;
}

} // namespace

sothreadPool* enginePool() noexcept { return pool.load(std::memory_order_acquire); }

std::shared_ptr<syncTask> globalStrand()
{
    auto& g = global();
    std::lock_guard guard(g.lock);
    return g.strand;
}

std::shared_ptr<syncTask> makePrivateStrand()
{
    sothreadPool* p = enginePool();
    return p != nullptr ? std::make_shared<syncTask>(p) : nullptr;
}

void initEngine(const char* logPath, int level) noexcept
{
    const std::string path = logPath != nullptr ? logPath : "";
    setDumpPath(path + ".dump.txt");

    try {
        // Appends; the registry refuses a second logger named "vc", which is what
        // makes a repeated init stop here with the first one's state intact.
        auto logger = spdlog::basic_logger_mt("vc", path, false);
        logger->flush_on(spdlog::level::err);
        spdlog::flush_every(std::chrono::seconds(2));
        spdlog::set_level(level == 1 ? spdlog::level::info : spdlog::level::err);
        setEngineLogger(std::move(logger));
    } catch (const std::exception& e) {
        engineLog().error("init stopped at the log {}: {}", path, e.what());
        return;
    }

    try {
        // Never destroyed: workers run until the process ends.
        auto* created = new sothreadPool();
        pool.store(created, std::memory_order_release);
        auto& g = global();
        std::lock_guard guard(g.lock);
        g.strand = std::make_shared<syncTask>(created);
    } catch (const std::exception& e) {
        engineLog().error("init stopped at the pool: {}", e.what());
        return;
    } catch (...) {
        engineLog().error("init stopped at the pool");
        return;
    }

    runStartupSteps();
}

} // namespace vc
