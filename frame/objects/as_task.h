#pragma once
// One queued notice for the front end: the work, and the object it concerns,
// kept alive until the notice has run.
#include <functional>
#include <memory>

namespace vc {

class asyncObject;

struct asTask {
    std::function<void()> fn;
    // Empty for notices about an object that is being destroyed.
    std::shared_ptr<asyncObject> owner;

    asTask() = default;
    asTask(std::function<void()> f, std::shared_ptr<asyncObject> o) : fn(std::move(f)), owner(std::move(o)) {}
    virtual ~asTask() = default; // members go in reverse: the owner is released before fn
    asTask(const asTask&) = default;
    asTask(asTask&&) = default;
    asTask& operator=(const asTask&) = default;
    asTask& operator=(asTask&&) = default;
};

} // namespace vc
