#pragma once
// The bodies of the class exports. Each export of a class table is a one-line
// call of one of these templates, keyed by the class and the member pointer, so
// the behaviour of every bind, set, reset, method, create and release lives
// here once:
//
// - A null or empty object handle makes an export do nothing; a handle of
//   another class is caught by a checked cast, logged and the call dropped.
// - Binds run on the caller's thread and take no reference.
// - Sets, resets and methods build their request closure in the setItem's inline
//   storage: a reference to the object and the arguments converted at call time
//   (text copied, a null text read as "", object handles turned into references),
//   so the front end may free or release every argument once the call returns.
//   Nothing but the copy of a text is allocated.
// - Nothing thrown inside the engine leaves an export: it is logged with the
//   export's task or export name.
#include <concepts>
#include <cstdint>
#include <memory>
#include <string>
#include <tuple>
#include <type_traits>
#include <typeinfo>
#include <utility>

#include "capi/guarded.h"
#include "frame/objects/async_object.h"
#include "frame/objects/object_handle.h"
#include "frame/objects/set_item.h"
#include "frame/runtime/engine.h"
#include "frame/runtime/engine_log.h"

namespace vc::capi {

enum class strandKind { global, own };

// The object a handle names, as class C; null when there is none or it is another class.
template <class C>
C* target(objectHandle* handle, const char* context)
{
    if (handle == nullptr || !handle->object) return nullptr;
    asyncObject* object = handle->object.get();
    if constexpr (std::is_same_v<C, asyncObject>) {
        return object;
    } else {
        // Most handles are of exactly the export's class: a type comparison then
        // spares the walk of the class hierarchy.
        if (typeid(*object) == typeid(C)) return static_cast<C*>(object);
        C* typed = dynamic_cast<C*>(object);
        if (typed == nullptr) engineLog().error("{} handle of another class", context);
        return typed;
    }
}

// The same, as a shared reference that shares the handle's ownership.
template <class C>
std::shared_ptr<C> targetRef(objectHandle* handle, const char* context)
{
    C* typed = target<C>(handle, context);
    return typed != nullptr ? std::shared_ptr<C>(handle->object, typed) : nullptr;
}

// An object handle's argument type. A concept, so that a type without
// element_type (a sample buffer) is simply not one instead of an error.
template <class P>
concept objectReference = requires { typename P::element_type; } &&
                          std::is_same_v<P, std::shared_ptr<typename P::element_type>>;

// Turns an argument as the front end passes it into the value the request keeps.
// `ok` becomes false for an argument that must drop the call.
template <class P, class A>
P fromC(A argument, const char* context, bool& ok)
{
    if constexpr (std::is_same_v<P, bool>) {
        // A bool arrives in a 32-bit slot of which only the low byte is defined.
        return (static_cast<std::uint32_t>(argument) & 0xffu) != 0;
    } else if constexpr (std::is_arithmetic_v<P>) {
        static_assert(std::is_same_v<P, A>, "a scalar crosses the interface as its own type");
        return argument;
    } else if constexpr (std::is_same_v<P, std::string>) {
        return argument != nullptr ? std::string(argument) : std::string();
    } else if constexpr (objectReference<P>) {
        // A null or empty handle stands for the empty reference.
        using X = typename P::element_type;
        if (argument == nullptr || !argument->object) return nullptr;
        auto typed = std::dynamic_pointer_cast<X>(argument->object);
        if (!typed) {
            engineLog().error("{} argument handle of another class", context);
            ok = false;
        }
        return typed;
    } else {
        // Other argument kinds (sample arrays) bring their own conversion,
        // found by argument-dependent lookup: P vcFromC(std::type_identity<P>, A, const char*, bool&).
        return vcFromC(std::type_identity<P>{}, argument, context, ok);
    }
}

// Queues `body(object)` on the object's strand under the task name.
template <class C, class Body>
void queueRequest(std::shared_ptr<C> object, const char* task, Body body)
{
    C* raw = object.get();
    raw->queueSetItem(setItem([object = std::move(object), body = std::move(body)]() mutable { body(*object); }, task));
}

template <class C, strandKind kind>
objectHandle* create(const char* exportName) noexcept
{
    return guarded<objectHandle*>(exportName, nullptr, [&]() -> objectHandle* {
        std::shared_ptr<syncTask> strand;
        if constexpr (kind == strandKind::own) {
            // A class with a strand of its own needs the engine's pool, which `init` makes.
            strand = makePrivateStrand();
            if (!strand) {
                engineLog().error("{} before init", exportName);
                return nullptr;
            }
        } else {
            strand = globalStrand();
        }
        // A class that must finish its set-up once it is shared-owned offers createExported.
        if constexpr (requires { C::createExported(strand); })
            return makeHandle(C::createExported(std::move(strand)));
        else
            return makeHandle(std::make_shared<C>(std::move(strand)));
    });
}

// Any class's release frees any handle.
inline void release(objectHandle* handle) noexcept { delete handle; }

// Binds a property, collection, event (callback and owner) or plain callback slot.
template <class C, auto M, class Callback>
void bindMember(objectHandle* handle, Callback callback, const char* exportName) noexcept
{
    guarded(exportName, [&] {
        C* object = target<C>(handle, exportName);
        if (object == nullptr) return;
        auto& member = object->*M;
        if constexpr (requires { member.bind(callback, object); })
            member.bind(callback, object);
        else
            member.bind(callback);
    });
}

// The front end's set of a property: runs its requestSet on the strand.
template <class C, auto M, class A>
void setProperty(objectHandle* handle, A value, const char* task) noexcept
{
    guarded(task, [&] {
        auto object = targetRef<C>(handle, task);
        if (!object) return;
        using V = typename std::remove_cvref_t<decltype(object.get()->*M)>::value_type;
        bool ok = true;
        V stored = fromC<V>(value, task, ok);
        if (!ok) return;
        queueRequest(std::move(object), task,
                     [stored = std::move(stored)](C& o) mutable { (o.*M).requestSet(std::move(stored)); });
    });
}

template <class C, auto M>
void setCollection(objectHandle* handle, std::uint32_t op, std::uint32_t index, objectHandle* item,
                   const char* task) noexcept
{
    guarded(task, [&] {
        auto object = targetRef<C>(handle, task);
        if (!object) return;
        using Item = typename std::remove_cvref_t<decltype(object.get()->*M)>::pointer;
        bool ok = true;
        Item stored = fromC<Item>(item, task, ok);
        if (!ok) return;
        queueRequest(std::move(object), task,
                     [op, index, stored = std::move(stored)](C& o) mutable { (o.*M).set(op, index, std::move(stored)); });
    });
}

template <class C, auto M>
void resetCollection(objectHandle* handle, const char* task) noexcept
{
    guarded(task, [&] {
        if (auto object = targetRef<C>(handle, task)) queueRequest(std::move(object), task, [](C& o) { (o.*M).reset(); });
    });
}

template <class Method>
struct methodTraits;
template <class C, class... P>
struct methodTraits<void (C::*)(P...)> {
    using stored = std::tuple<std::decay_t<P>...>;
};

// A requested method: the arguments converted now, the call made on the strand.
template <class C, auto M, class... A>
void callMethod(objectHandle* handle, const char* task, A... arguments) noexcept
{
    guarded(task, [&] {
        auto object = targetRef<C>(handle, task);
        if (!object) return;
        using Stored = typename methodTraits<decltype(M)>::stored;
        static_assert(std::tuple_size_v<Stored> == sizeof...(A), "the table's arguments are the method's");
        bool ok = true;
        Stored stored = [&]<std::size_t... I>(std::index_sequence<I...>) {
            return Stored{fromC<std::tuple_element_t<I, Stored>>(arguments, task, ok)...};
        }(std::index_sequence_for<A...>{});
        if (!ok) return;
        queueRequest(std::move(object), task, [stored = std::move(stored)](C& o) mutable {
            std::apply([&o](auto&... values) { (o.*M)(std::move(values)...); }, stored);
        });
    });
}

} // namespace vc::capi
