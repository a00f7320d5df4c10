#pragma once
// The front end's callback shapes as the engine stores them, one alias per row of
// the shape table (vc::intCallback, vc::stringCallback, vc::itemCallback, ...),
// and the callback a property of value type T reports through.
#include <cstdint>
#include <memory>
#include <string>

#include "frame/objects/c_tokens.h"
#include "frame/objects/callback_shapes.h"
#include "frame/objects/object_handle.h"
#include "frame/objects/text_record.h"

namespace vc {

// A sample array crossing the interface; defined with the array exports.
struct arrayHandle;

namespace detail {
// callbackOf<void, A...>: the shape table's rows all start with the result type.
template <class Result, class... Args>
struct callbackOf {
    using type = Result (*)(Args...);
};
} // namespace detail

#define VC_SHAPE_PARAM_TYPE(type, name) , VC_CTYPE_##type
#define VC_SHAPE_ALIAS(shape, description, ...) \
    using shape = detail::callbackOf<void VC_PAIRS(VC_SHAPE_PARAM_TYPE, __VA_ARGS__)>::type;
VC_CALLBACK_SHAPES(VC_SHAPE_ALIAS)
#undef VC_SHAPE_ALIAS
#undef VC_SHAPE_PARAM_TYPE

// The callback a property (or event) holding T reports through.
template <class T>
struct valueCallbackOf;
template <>
struct valueCallbackOf<std::int32_t> {
    using type = intCallback;
};
template <>
struct valueCallbackOf<bool> {
    using type = boolCallback; // called with 0 or 1
};
template <>
struct valueCallbackOf<float> {
    using type = floatCallback;
};
template <>
struct valueCallbackOf<double> {
    using type = doubleCallback;
};
template <>
struct valueCallbackOf<std::int64_t> {
    using type = int64Callback;
};
template <>
struct valueCallbackOf<std::uint64_t> {
    using type = uint64Callback;
};
template <>
struct valueCallbackOf<std::string> {
    using type = stringCallback;
};
template <class X>
struct valueCallbackOf<std::shared_ptr<X>> {
    using type = handleCallback;
};

} // namespace vc
