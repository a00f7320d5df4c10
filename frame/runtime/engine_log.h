#pragma once
// The logger the whole engine writes to, from any thread, for as long as the
// process lives. Pool workers, sound callbacks and MIDI threads run until the
// process ends, so they still log while exit() destroys static objects: neither
// this logger nor anything it writes through is ever destroyed.
//
// Engine code logs with engineLog().error(...) and engineLog().info(...), not
// with spdlog's free functions. Those reach the logger through spdlog's
// registry, a function-local static of the spdlog library that exit() destroys
// together with its references to the loggers (and so the sinks and the open
// file) while those threads log. No exit hook can keep the registry's members
// readable once its destructor has run, so the engine holds its own pointer.
// The registry still names the loggers, applies spdlog::set_level to them and
// flushes them every two seconds for as long as it lives.
#include <memory>

#include <spdlog/logger.h>

namespace vc {

// The current logger: spdlog's console logger (standard output) until `init`
// installs the engine's file logger. Lock-free; any thread.
spdlog::logger& engineLog() noexcept;

// Makes `logger` the one engineLog() returns; a null one is ignored. Every logger
// installed here stays alive until the process ends, because a thread may still
// be writing through the one it replaced.
void setEngineLogger(std::shared_ptr<spdlog::logger> logger);

// The current logger, shared (to put it back after a temporary one).
std::shared_ptr<spdlog::logger> engineLogger();

} // namespace vc
