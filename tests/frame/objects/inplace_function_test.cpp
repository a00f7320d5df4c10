/*
 * Checks inplaceFunction, a copyable holder of one closure, by what its closures do. Counted
 * tracks its live objects and its calls, which shows whether copies, moves and assignments destroy
 * just what they should. The other tests call an empty holder, fill the capacity to the last byte
 * and let captured text outlive its source.
 */
#include "frame/objects/inplace_function.h"
#include "frame/objects/set_item.h"

#include <functional>
#include <memory>
#include <string>

#include <gtest/gtest.h>

namespace vc {
namespace {

struct Counted {
    static inline int live = 0;
    static inline int copies = 0;
    int* calls;
    explicit Counted(int* c) : calls(c) { ++live; }
    Counted(const Counted& o) : calls(o.calls) { ++live; ++copies; }
    Counted(Counted&& o) noexcept : calls(o.calls) { ++live; }
    // Also runs for moved-from objects, so `live` balances only if the holder destroys those too.
    ~Counted() { --live; }
    void operator()() const { ++*calls; }
};

TEST(InplaceFunction, EmptyInvokeThrowsBadFunctionCall)
{
    inplaceFunction empty;
    EXPECT_FALSE(empty);
    EXPECT_THROW(empty(), std::bad_function_call);
    setItem item;
    EXPECT_STREQ(item.name, "");
    EXPECT_THROW(item.fn(), std::bad_function_call);
}

TEST(InplaceFunction, CopiesAndMovesKeepExactlyTheLiveClosures)
{
    int calls = 0;
    {
        inplaceFunction a{Counted(&calls)};
        EXPECT_EQ(Counted::live, 1);
        inplaceFunction b = a;
        EXPECT_EQ(Counted::live, 2);
        inplaceFunction c = std::move(a);
        // The move makes a third closure and destroys the one in `a`, which is left empty.
        EXPECT_EQ(Counted::live, 2);
        EXPECT_FALSE(a);
        b = c;
        b = b; // self-assignment keeps the closure
        EXPECT_EQ(Counted::live, 2);
        b();
        c();
        // Refills the emptied `a` from `c`, so `b` and `a` hold the two closures; calls through b,
        // c and a make 3.
        a = std::move(c);
        a();
        EXPECT_EQ(Counted::live, 2);
    }
    EXPECT_EQ(calls, 3);
    EXPECT_EQ(Counted::live, 0);
}

TEST(InplaceFunction, HoldsAClosureOfTheFullCapacity)
{
    struct Big {
        std::shared_ptr<int> ref;
        char payload[inplaceFunction::capacity - sizeof(std::shared_ptr<int>)];
        void operator()() const { ++*ref; }
    };
    static_assert(sizeof(Big) == inplaceFunction::capacity);
    auto counter = std::make_shared<int>(0);
    inplaceFunction f{Big{counter, {}}};
    inplaceFunction g = f;
    f();
    g();
    EXPECT_EQ(*counter, 2);
    // The local pointer and the closures in `f` and `g` each own a share.
    EXPECT_EQ(counter.use_count(), 3);
}

TEST(InplaceFunction, TextCapturedByValueSurvivesTheCaller)
{
    std::string seen;
    inplaceFunction f;
    {
        std::string text = "a text much longer than the small string buffer of the library";
        f = inplaceFunction{[&seen, copy = text] { seen = copy; }};
    }
    inplaceFunction moved = std::move(f);
    moved();
    EXPECT_EQ(seen, "a text much longer than the small string buffer of the library");
}

} // namespace
} // namespace vc
