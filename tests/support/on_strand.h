#pragma once
// Runs a body on an object's strand from a test thread and waits for it, as a
// front end's call would land there; the body's value comes back.
#include <future>
#include <memory>
#include <type_traits>

#include "frame/objects/async_object.h"
#include "frame/objects/set_item.h"

namespace vc::test {

template <class F>
auto onStrandOf(asyncObject& object, F body) -> decltype(body())
{
    using R = decltype(body());
    auto done = std::make_shared<std::promise<R>>();
    auto result = done->get_future();
    object.queueSeq(setItem(
        [done, body]() mutable {
            if constexpr (std::is_void_v<R>) {
                body();
                done->set_value();
            } else {
                done->set_value(body());
            }
        },
        "test.onStrand"));
    return result.get();
}

} // namespace vc::test
