// Every row of every interface table, round-tripped through the real exports on
// a real engine: a create makes the row's class on the promised strand; a bind
// reaches the member (an engine-side announced set is then sent), a set reaches
// it and is never echoed; a reference or item handle given to a set is taken;
// an event sent by the engine arrives. One test per row, named after it.
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <type_traits>
#include <vector>

#include <fmt/format.h>
#include <fmt/ranges.h>
#include <gtest/gtest.h>

#include "capi/c_interface.h"
#include "capi/define_exports.h"
#include "frame/runtime/engine.h"
#include "frontend_driver.h"
#include "vc_class_headers.h"

namespace wiring {

// Turns the rows of the class tables into googletest cases against the C exports. The macros at
// the end choose a template by row kind; the template creates the object, reaches the member
// through its handle, and compares what the engine holds with what the callback heard. Callbacks
// write to two global lists, so a test clears the text list before it counts entries and releases
// the delivered handles once it has checked them. Exports and engine code queue work on the
// object's strand, so a settle stands between such a step and the check that depends on it.
struct Engine : ::testing::Environment {
    void SetUp() override { vc::test::initEngineOnce("export-wiring"); }
};
// Registration has to happen during static initialisation, so that SetUp starts the engine before
// the first test. Googletest owns and deletes the environment; the pointer only gives the call a
// place to run.
const auto* engine = ::testing::AddGlobalTestEnvironment(new Engine);

// Global because the exports take plain function pointers, which cannot capture a list belonging
// to one test.
std::vector<std::string> seen;
// The recorder releases nothing: each handle delivered to it stays here until releaseDelivered
// gives it back.
std::vector<objectHandle*> handles;

std::string text(std::int32_t v) { return fmt::format("{}", v); }
std::string text(std::uint32_t v) { return fmt::format("{}", v); }
std::string text(float v) { return fmt::format("{}", v); }
std::string text(double v) { return fmt::format("{}", v); }
std::string text(std::int64_t v) { return fmt::format("{}", v); }
std::string text(std::uint64_t v) { return fmt::format("{}", v); }
std::string text(bool v) { return v ? "1" : "0"; }
std::string text(const std::string& v) { return v; }
std::string text(const char* v) { return v; }
// As an exact non-template match this overload beats the catch-all below, so a handle is stored
// for the identity checks and not just printed.
std::string text(objectHandle* h)
{
    handles.push_back(h);
    return "handle";
}
// Types without an overload of their own all print alike, so for them a comparison shows that a
// value arrived and how many did, not which value it was.
template <class T>
std::string text(const T&)
{
    return "value";
}

template <class... A>
void record(A... values)
{
    // A braced list is evaluated left to right, so the pieces follow the argument order: (3, 0,
    // handle) is recorded as "3 0 handle".
    std::vector<std::string> pieces{text(values)...};
    seen.push_back(fmt::format("{}", fmt::join(pieces, " ")));
}
// Uses its argument only for the type. Callers pass Callback{}, a null pointer that is never
// called, and get back the record instance with the same signature.
template <class... A>
constexpr auto recorderFor(void (*)(A...))
{
    return &record<A...>;
}

// Two distinct values of each type, mild enough that no change hook alters them.
template <class V>
V sample(int k)
{
    // For k = 1 and 2 this gives true and false, "wiring-1" and "wiring-2", 0.5 and 0.25, or 1 and
    // 2. The fractions are powers of two, exact in float and double, so the tests can compare with
    // plain equality.
    if constexpr (std::is_same_v<V, bool>)
        return k == 1;
    else if constexpr (std::is_same_v<V, std::string>)
        return fmt::format("wiring-{}", k);
    else if constexpr (std::is_floating_point_v<V>)
        return V(1) / V(1 << k);
    else
        return static_cast<V>(k);
}
// Members whose change hooks refuse or replace the two samples get a pair of their own.
template <auto M>
struct memberSamples {
    // The choice hangs on the member pointer, not on the value type, because two members of the
    // same type may accept different values.
    template <class V>
    static V get(int k)
    {
        return sample<V>(k);
    }
};
template <>
struct memberSamples<&vc::PskModDemod::mode> {
    template <class V>
    static V get(int k)
    {
        return k == 1 ? 8 : 16; // PSK63, PSK125: the hook refuses codes outside the variants
    }
};
template <>
struct memberSamples<&vc::FreeDVModDemod::Mode> {
    template <class V>
    static V get(int k)
    {
        return k == 1 ? 0 : 6; // 1600, 700C: the hook refuses modes the library does not open
    }
};

// Converts an engine value to the form its set export takes. For a string the result points into
// v, so the caller must keep v alive through the call; property passes a named local.
template <class V>
auto toC(const V& v)
{
    if constexpr (std::is_same_v<V, bool>)
        return static_cast<std::int32_t>(v ? 1 : 0);
    else if constexpr (std::is_same_v<V, std::string>)
        return v.c_str();
    else
        return v;
}

// Gives the created handle back on every way out, including the early return of a failed ASSERT.
// It is declared after the null check.
struct Owned {
    objectHandle* handle;
    ~Owned() { asyncObject_release(handle); }
};

// Throws std::bad_cast if the object is of another class. The reference is good only while the
// object lives, so callers hold the handle in an Owned.
template <class C>
C& as(objectHandle* handle)
{
    return dynamic_cast<C&>(*handle->object);
}

void releaseDelivered()
{
    for (objectHandle* h : handles) asyncObject_release(h);
    // Without this, later size checks would count old handles and the next call would release them
    // a second time.
    handles.clear();
}

// Runs `body` on the object's strand as engine code does, then lets its notices arrive.
void onStrand(objectHandle* handle, std::function<void()> body)
{
    // The queued closure shares the flag, so the flag still exists if the wait below gives up
    // before the strand gets to it.
    auto done = std::make_shared<std::atomic<bool>>(false);
    handle->object->queueSeq(vc::setItem(
        [body, done] {
            body();
            done->store(true);
        },
        "wiring"));
    ASSERT_TRUE(vc::test::pumpUntil([&] { return done->load(); }));
    ASSERT_TRUE(vc::test::settle(handle));
}

template <class C, vc::capi::strandKind kind>
void create(objectHandle* handle)
{
    ASSERT_NE(handle, nullptr);
    Owned owned{handle};
    ASSERT_NE(dynamic_cast<C*>(handle->object.get()), nullptr);
    ASSERT_TRUE(handle->object->strand());
    // A global row must sit on the one shared strand; any other kind is only checked for not being
    // on it.
    if constexpr (kind == vc::capi::strandKind::global)
        EXPECT_EQ(handle->object->strand(), vc::globalStrand());
    else
        EXPECT_NE(handle->object->strand(), vc::globalStrand());
    // An echo shows that the strand really runs work, which the pointer checks above cannot.
    EXPECT_TRUE(vc::test::settle(handle));
}

template <class C, auto M, class Callback, class Argument>
void property(objectHandle* handle, void (*bind)(objectHandle*, Callback), void (*set)(objectHandle*, Argument))
{
    ASSERT_NE(handle, nullptr);
    Owned owned{handle};
    auto& member = as<C>(handle).*M;
    using V = typename std::remove_cvref_t<decltype(member)>::value_type;
    seen.clear();
    const V announced = memberSamples<M>::template get<V>(1);
    // Has to differ from the announced sample: if the set did nothing, the member would still hold
    // the first value and the check on get would fail.
    const V requested = memberSamples<M>::template get<V>(2);
    // Done before the bind, so no recorder is attached yet and the entry expected below comes from
    // what the bind sends for the stored value.
    onStrand(handle, [&] { member.set(announced, true); });
    bind(handle, recorderFor(Callback{}));
    ASSERT_TRUE(vc::test::settle(handle));
    EXPECT_EQ(seen, std::vector<std::string>{text(announced)});
    set(handle, toC(requested));
    ASSERT_TRUE(vc::test::settle(handle));
    EXPECT_EQ(member.get(), requested);
    EXPECT_EQ(seen.size(), 1u) << "a set is never echoed";
    // Unbinds before Owned releases the object, so that nothing sent later lands in the lists the
    // next test reads.
    bind(handle, nullptr);
}

template <class C, auto M, class Callback>
void reference(objectHandle* handle, objectHandle* target, void (*bind)(objectHandle*, Callback),
               void (*set)(objectHandle*, objectHandle*))
{
    ASSERT_NE(handle, nullptr);
    ASSERT_NE(target, nullptr);
    Owned owned{handle};
    // Kept for identity comparison only and never dereferenced, since the test gives up its own
    // handle to the target below.
    auto* raw = target->object.get();
    set(handle, target);
    // Released before the settle, so the request and then the member must keep the target alive
    // without the caller's handle.
    asyncObject_release(target);
    ASSERT_TRUE(vc::test::settle(handle));
    EXPECT_EQ((as<C>(handle).*M).get().get(), raw);
    seen.clear();
    bind(handle, recorderFor(Callback{}));
    ASSERT_TRUE(vc::test::settle(handle));
    // The bind hands out a handle for the stored object. The count of one also relies on earlier
    // tests having emptied the list.
    ASSERT_EQ(handles.size(), 1u);
    EXPECT_EQ(handles[0]->object.get(), raw);
    releaseDelivered();
    bind(handle, nullptr);
}

template <class C, auto M, class Callback>
void collection(objectHandle* handle, objectHandle* item, void (*bind)(objectHandle*, Callback),
                void (*set)(objectHandle*, std::uint32_t, std::uint32_t, objectHandle*), void (*reset)(objectHandle*))
{
    ASSERT_NE(handle, nullptr);
    ASSERT_NE(item, nullptr);
    Owned owned{handle};
    auto& list = as<C>(handle).*M;
    ASSERT_TRUE(vc::test::settle(handle));
    // A class may fill its list while it is being created, so the checks are relative. With six
    // entries at the start, the new item is at index 6, the size becomes 7 and the bind delivers
    // seven handles.
    const auto before = list.size();
    auto* raw = item->object.get();
    set(handle, vc::opAppend, 0, item);
    asyncObject_release(item);
    ASSERT_TRUE(vc::test::settle(handle));
    ASSERT_EQ(list.size(), before + 1);
    EXPECT_EQ(list.at(before).get(), raw);
    seen.clear();
    bind(handle, recorderFor(Callback{}));
    ASSERT_TRUE(vc::test::settle(handle));
    ASSERT_EQ(handles.size(), before + 1) << "a bind announces every entry";
    EXPECT_EQ(handles.back()->object.get(), raw);
    // The appended item is announced last. The text is the append operation, 3, then a zero and
    // the item, the same form in which the set passed it in.
    EXPECT_EQ(seen.back(), "3 0 handle");
    releaseDelivered();
    bind(handle, nullptr);
    reset(handle);
    ASSERT_TRUE(vc::test::settle(handle));
    // Reset removes the entries the class started with as well, so the expected size is zero and
    // not the earlier count.
    EXPECT_EQ(list.size(), 0u);
}

// Binds first and sends afterwards, the reverse of property: an event announces nothing at bind,
// so only a send made after it can be seen here.
template <class C, auto M, class Callback>
void event(objectHandle* handle, void (*bind)(objectHandle*, Callback))
{
    ASSERT_NE(handle, nullptr);
    Owned owned{handle};
    auto& member = as<C>(handle).*M;
    using V = typename std::remove_cvref_t<decltype(member)>::value_type;
    seen.clear();
    bind(handle, recorderFor(Callback{}));
    ASSERT_TRUE(vc::test::settle(handle));
    EXPECT_TRUE(seen.empty()) << "an event sends nothing at bind";
    onStrand(handle, [&] { member.send(sample<V>(1)); });
    EXPECT_EQ(seen, std::vector<std::string>{text(sample<V>(1))});
    bind(handle, nullptr);
}

// No settle here: the slot is read straight after the bind, so the export must store the pointer
// before it returns. The callback itself is not called.
template <class C, auto M, class Callback>
void callbackSlot(objectHandle* handle, void (*bind)(objectHandle*, Callback))
{
    ASSERT_NE(handle, nullptr);
    Owned owned{handle};
    auto& slot = as<C>(handle).*M;
    const auto recorder = recorderFor(Callback{});
    bind(handle, recorder);
    EXPECT_EQ(slot.get(), recorder);
    bind(handle, nullptr);
    EXPECT_EQ(slot.get(), nullptr);
}

} // namespace wiring

// Pastes the row's first field onto WIRE_, so a new kind of row needs a macro of that name here.
#define WIRE_ROW(kind, ...) WIRE_##kind(__VA_ARGS__)
#define WIRE_object(Class, strand, line) \
    TEST(Wiring_##Class, create) { wiring::create<::vc::Class, VC_STRAND_##strand>(Class##_create()); }
// VC_MEMBER supplies the class and member template arguments; the callback and argument types are
// deduced from the two export addresses, so a signature that does not fit the template fails to
// compile.
#define WIRE_property(Class, Member, type, line)                                                \
    TEST(Wiring_##Class, Member)                                                                \
    {                                                                                           \
        wiring::property<VC_MEMBER(Class, Member)>(Class##_create(), &Class##_bind##Member,     \
                                                   &Class##_set##Member);                      \
    }
#define WIRE_reference(Class, Member, Target, line)                                                 \
    TEST(Wiring_##Class, Member)                                                                    \
    {                                                                                               \
        wiring::reference<VC_MEMBER(Class, Member)>(Class##_create(), Target##_create(),            \
                                                    &Class##_bind##Member, &Class##_set##Member);   \
    }
#define WIRE_collection(Class, Member, Item, line)                                                    \
    TEST(Wiring_##Class, Member)                                                                      \
    {                                                                                                 \
        wiring::collection<VC_MEMBER(Class, Member)>(Class##_create(), Item##_create(),               \
                                                     &Class##_bind##Member, &Class##_set##Member,     \
                                                     &Class##_reset##Member);                        \
    }
#define WIRE_event(Class, Member, type, line) \
    TEST(Wiring_##Class, Member) { wiring::event<VC_MEMBER(Class, Member)>(Class##_create(), &Class##_bind##Member); }
#define WIRE_callback(Class, Member, shape, line)                                                \
    TEST(Wiring_##Class, Member)                                                                 \
    {                                                                                            \
        wiring::callbackSlot<VC_MEMBER(Class, Member)>(Class##_create(), &Class##_bind##Member); \
    }
// Methods act on the class's own state: their classes' tests cover them. Ping,
// the one every class shares, is the barrier of every test here.
#define WIRE_method(Class, Method, ...)

#define WIRE_CLASS(Class) VC_CLASS_##Class(WIRE_ROW)
// Each class's table is expanded with WIRE_ROW, so a row added to a table gets its test without a
// change here.
VC_CLASS_LIST(WIRE_CLASS)
