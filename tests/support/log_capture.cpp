/*
 * Swaps a capturing logger in for both the engine's logger and spdlog's default, and puts the
 * earlier two back on destruction. Loggers write to the sink while a test reads copies of its
 * messages, so one lock covers both sides. Captures that overlap must end in reverse order, or an
 * outdated logger is restored.
 */
#include "support/log_capture.h"

#include <algorithm>

#include <spdlog/sinks/base_sink.h>
#include <spdlog/spdlog.h>

#include "frame/runtime/engine_log.h"

namespace vc::test {

struct LogCapture::Sink : spdlog::sinks::base_sink<std::mutex> {
    std::vector<std::string> messages;
    mutable std::mutex read;

protected:
    void sink_it_(const spdlog::details::log_msg& msg) override
    {
        // The payload is a view that lasts only for this call, so its text is copied.
        std::lock_guard guard(read);
        messages.emplace_back(msg.payload.begin(), msg.payload.end());
    }
    void flush_() override {}
};

LogCapture::LogCapture()
    : sink_(std::make_shared<Sink>()), previous_(engineLogger()), previousDefault_(spdlog::default_logger())
{
    auto logger = std::make_shared<spdlog::logger>("capture", sink_);
    // At trace level the logger itself filters nothing out.
    logger->set_level(spdlog::level::trace);
    // Also spdlog's default, which registers it: a test's spdlog::set_level then
    // reaches the capture as it reaches the engine's own logger.
    spdlog::set_default_logger(logger);
    setEngineLogger(std::move(logger));
}

LogCapture::~LogCapture()
{
    setEngineLogger(previous_);
    spdlog::set_default_logger(previousDefault_);
}

std::vector<std::string> LogCapture::lines() const
{
    std::lock_guard guard(sink_->read);
    return sink_->messages;
}

int LogCapture::count(const std::string& text) const
{
    const auto all = lines();
    return static_cast<int>(std::count(all.begin(), all.end(), text));
}

void LogCapture::clear()
{
    std::lock_guard guard(sink_->read);
    sink_->messages.clear();
}

} // namespace vc::test
