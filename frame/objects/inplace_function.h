#pragma once
// A no-argument callable stored entirely inside the object. Requests travel
// through fixed-size rings, so their closures must never touch the heap: every
// closure type fits the inline storage, and copying or moving goes through a
// static table of operations kept per closure type.
#include <cstddef>
#include <functional>
#include <new>
#include <type_traits>
#include <utility>

namespace vc {

struct inplaceFunctionOps {
    void (*invoke)(void* storage);
    void (*copy)(void* destination, const void* source);
    void (*relocate)(void* destination, void* source);
    void (*destroy)(void* storage);
};

class inplaceFunction {
public:
    static constexpr std::size_t capacity = 112;
    static constexpr std::size_t alignment = 8;

    inplaceFunction() noexcept = default;

    template <class F>
        requires(!std::is_same_v<std::decay_t<F>, inplaceFunction> && std::is_invocable_v<std::decay_t<F>&>)
    inplaceFunction(F&& f) // NOLINT(google-explicit-constructor): closures convert like std::function
    {
        using Closure = std::decay_t<F>;
        static_assert(sizeof(Closure) <= capacity, "request closure does not fit the inline storage");
        static_assert(alignof(Closure) <= alignment, "request closure is over-aligned");
        ::new (static_cast<void*>(storage_)) Closure(std::forward<F>(f));
        ops_ = &opsFor<Closure>;
    }

    inplaceFunction(const inplaceFunction& other) : ops_(other.ops_) { ops_->copy(storage_, other.storage_); }

    inplaceFunction(inplaceFunction&& other) noexcept : ops_(other.ops_)
    {
        ops_->relocate(storage_, other.storage_);
        other.ops_ = &emptyOps;
    }

    // Copy the source aside first, so assigning a function to itself (or to one it owns) is safe.
    inplaceFunction& operator=(const inplaceFunction& other)
    {
        if (this == &other) return *this;
        alignas(alignment) std::byte temporary[capacity];
        other.ops_->copy(temporary, other.storage_);
        ops_->destroy(storage_);
        ops_ = other.ops_;
        ops_->relocate(storage_, temporary);
        return *this;
    }

    inplaceFunction& operator=(inplaceFunction&& other) noexcept
    {
        if (this == &other) return *this;
        ops_->destroy(storage_);
        ops_ = other.ops_;
        ops_->relocate(storage_, other.storage_);
        other.ops_ = &emptyOps;
        return *this;
    }

    ~inplaceFunction() { ops_->destroy(storage_); }

    // Invoking the empty function throws std::bad_function_call.
    void operator()() { ops_->invoke(storage_); }

    explicit operator bool() const noexcept { return ops_ != &emptyOps; }
    const inplaceFunctionOps* ops() const noexcept { return ops_; }

private:
    static void emptyInvoke(void*) { throw std::bad_function_call(); }
    static void emptyCopy(void*, const void*) {}
    static void emptyRelocate(void*, void*) {}
    static void emptyDestroy(void*) {}
    static constexpr inplaceFunctionOps emptyOps{&emptyInvoke, &emptyCopy, &emptyRelocate, &emptyDestroy};

    template <class Closure>
    static constexpr inplaceFunctionOps opsFor{
        [](void* s) { (*static_cast<Closure*>(s))(); },
        [](void* d, const void* s) { ::new (d) Closure(*static_cast<const Closure*>(s)); },
        [](void* d, void* s) {
            auto* source = static_cast<Closure*>(s);
            ::new (d) Closure(std::move(*source));
            source->~Closure();
        },
        [](void* s) { static_cast<Closure*>(s)->~Closure(); },
    };

    const inplaceFunctionOps* ops_ = &emptyOps;
    alignas(alignment) std::byte storage_[capacity];
};

} // namespace vc
