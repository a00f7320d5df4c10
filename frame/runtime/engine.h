#pragma once
// Process-wide state that `init` sets up: the worker pool and the global strand.
// Before `init` both are absent; objects created then have no strand.
#include <memory>

namespace vc {

class sothreadPool;
class syncTask;

// Brings the engine up: dump path, the "vc" file logger, log level (1 = info,
// else errors only), pool, global strand, then the registered startup steps.
// Never throws; a step that fails stops it with a log line, and a later call
// with a usable path can still succeed. A second successful call stops at the
// logger and keeps the first call's pool and strand.
void initEngine(const char* logPath, int level) noexcept;

// Null before `init`.
sothreadPool* enginePool() noexcept;
// Empty before `init`.
std::shared_ptr<syncTask> globalStrand();
// A new strand on the engine's pool; empty before `init`.
std::shared_ptr<syncTask> makePrivateStrand();

} // namespace vc
