#pragma once
// Routes the engine's log into memory for the lifetime of the object, so tests
// can assert on the exact lines the engine writes.
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <spdlog/logger.h>

namespace vc::test {

class LogCapture {
public:
    LogCapture();
    ~LogCapture();

    // Every message logged so far (text only, no prefix).
    std::vector<std::string> lines() const;
    // How many messages equal `text` exactly.
    int count(const std::string& text) const;
    void clear();

private:
    struct Sink;
    std::shared_ptr<Sink> sink_;
    std::shared_ptr<spdlog::logger> previous_;
    std::shared_ptr<spdlog::logger> previousDefault_;
};

} // namespace vc::test
