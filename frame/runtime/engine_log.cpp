#include "frame/runtime/engine_log.h"

#include <algorithm>
#include <atomic>
#include <mutex>
#include <vector>

#include <spdlog/spdlog.h>

namespace vc {

namespace {

struct installedLoggers {
    std::mutex lock;
    std::vector<std::shared_ptr<spdlog::logger>> kept; // only grows
    std::atomic<spdlog::logger*> current{nullptr};

    void install(std::shared_ptr<spdlog::logger> logger)
    {
        std::lock_guard guard(lock);
        if (std::find(kept.begin(), kept.end(), logger) == kept.end()) kept.push_back(logger);
        current.store(logger.get(), std::memory_order_release);
    }
};

installedLoggers& loggers()
{
    // Never destroyed, like every logger it keeps.
    static installedLoggers& made = []() -> installedLoggers& {
        auto* l = new installedLoggers;
        auto console = spdlog::default_logger();
        l->install(console ? std::move(console) : std::make_shared<spdlog::logger>(""));
        return *l;
    }();
    return made;
}

// Made when the library loads, before any engine thread exists, so that no first
// log line ever asks the registry for its console logger while exit() destroys it.
[[maybe_unused]] const installedLoggers& madeAtLoad = loggers();

} // namespace

spdlog::logger& engineLog() noexcept { return *loggers().current.load(std::memory_order_acquire); }

void setEngineLogger(std::shared_ptr<spdlog::logger> logger)
{
    if (logger) loggers().install(std::move(logger));
}

std::shared_ptr<spdlog::logger> engineLogger()
{
    auto& l = loggers();
    std::lock_guard guard(l.lock);
    const spdlog::logger* now = l.current.load(std::memory_order_relaxed);
    for (const auto& logger : l.kept)
        if (logger.get() == now) return logger;
    return nullptr;
}

} // namespace vc
