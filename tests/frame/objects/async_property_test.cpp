// The rules of exported properties and events as a table of cases: each case is
// a script of engine-side sets, front-end requests and binds on a fresh object,
// and the notices the front end then receives, in order.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <functional>
#include <limits>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "frame/objects/async_event.h"
#include "frame/objects/async_object.h"
#include "frame/objects/async_property.h"
#include "frame/objects/object_handle.h"
#include "frame/objects/sync_task.h"
#include "frame/runtime/thread_pool.h"

namespace vc {
namespace {

struct Probe : asyncObject {
    using asyncObject::asyncObject;
    asyncProperty<std::int32_t> i;
    asyncProperty<bool> b;
    asyncProperty<float> f;
    asyncProperty<double> d;
    asyncProperty<std::int64_t> l;
    asyncProperty<std::uint64_t> u;
    asyncProperty<std::string> s;
    asyncProperty<std::shared_ptr<asyncObject>> r;
    asyncEvent<std::string> text;
    asyncEvent<std::int32_t> number;
};

// What the front end received, one entry per callback call.
std::vector<std::string> notices;
// Kept raw because the receiver owns them; the Cases test checks and deletes them after each pump.
std::vector<objectHandle*> handles;
// Each callback puts its type before the value, so one list shows both the order across properties
// and which callback was called.
void onInt(std::int32_t v) { notices.push_back(fmt::format("int {}", v)); }
void onBool(std::int32_t v) { notices.push_back(fmt::format("bool {}", v)); }
void onFloat(float v) { notices.push_back(fmt::format("float {}", v)); }
void onDouble(double v) { notices.push_back(fmt::format("double {}", v)); }
void onInt64(std::int64_t v) { notices.push_back(fmt::format("int64 {}", v)); }
void onUint64(std::uint64_t v) { notices.push_back(fmt::format("uint64 {}", v)); }
void onText(const char* t) { notices.push_back(fmt::format("text {}", t)); }
void onHandle(objectHandle* h)
{
    handles.push_back(h);
    notices.push_back("handle");
}

struct Case {
    const char* name;
    // Gets a fresh probe and a second object to use as a reference value.
    std::function<void(Probe&, std::shared_ptr<asyncObject>&)> script;
    std::vector<std::string> expected;
    // The total over all eight properties of the probe, as their hooks share one counter.
    int hookRuns = 0;
};

// NaN compares unequal to itself, so a NaN never counts as the value already held.
constexpr float nanF = std::numeric_limits<float>::quiet_NaN();
constexpr double nanD = std::numeric_limits<double>::quiet_NaN();

const std::vector<Case> cases = {
    {"an announced set of the value held sends nothing, a later bind sends it once",
     [](Probe& p, auto&) {
         p.i.bind(onInt, &p);
         // A new property holds 0, so this is no change: no notice and no hook. It still marks the
         // value as announced, which is why the second bind sends it and the first did not.
         p.i.set(0, true);
         p.i.bind(onInt, &p);
     },
     {"int 0"}},
    {"an announced change reaches a bound callback; each later bind resends it",
     [](Probe& p, auto&) {
         p.i.bind(onInt, &p);
         p.i.set(5, true);
         p.i.bind(onInt, &p);
         p.i.bind(onInt, &p);
     },
     {"int 5", "int 5", "int 5"},
     1},
    {"a quiet set changes the value and runs the hook; a bind then sends nothing",
     [](Probe& p, auto&) {
         // Without the announced flag the value is stored but a later bind has nothing to send.
         p.i.set(9, false);
         p.i.bind(onInt, &p);
         EXPECT_EQ(p.i.get(), 9);
     },
     {},
     1},
    {"a front-end request is never echoed and does not announce",
     [](Probe& p, auto&) {
         p.d.bind(onDouble, &p);
         // The first request changes 0 to 2.5 and runs the hook; the second finds 2.5 already
         // there and does not.
         p.d.requestSet(2.5);
         p.d.requestSet(2.5);
         p.d.bind(onDouble, &p);
         EXPECT_EQ(p.d.get(), 2.5);
     },
     {},
     1},
    {"a NaN request always stores and runs the hook",
     [](Probe& p, auto&) {
         // 3 float and 2 double requests make the 5 hook runs expected; with equal ordinary values
         // it would be 2.
         for (int k = 0; k < 3; ++k) p.f.requestSet(nanF);
         for (int k = 0; k < 2; ++k) p.d.requestSet(nanD);
         EXPECT_TRUE(std::isnan(p.f.get()));
     },
     {},
     5},
    {"an announced NaN is sent every time",
     [](Probe& p, auto&) {
         p.d.bind(onDouble, &p);
         p.d.set(nanD, true);
         p.d.set(nanD, true);
     },
     {"double nan", "double nan"},
     2},
    {"a bool travels as 0 or 1, 64-bit values whole",
     [](Probe& p, auto&) {
         p.b.bind(onBool, &p);
         p.l.bind(onInt64, &p);
         p.u.bind(onUint64, &p);
         p.b.set(true, true);
         p.b.set(false, true);
         // -(2^40) is -1099511627776, whose low 32 bits are all zero, so a value cut to 32 bits
         // would arrive as 0. The unsigned one below is 2^64 - 1.
         p.l.set(-(std::int64_t{1} << 40), true);
         p.u.set(~std::uint64_t{0}, true);
     },
     {"bool 1", "bool 0", "int64 -1099511627776", "uint64 18446744073709551615"},
     4},
    {"two text sets queued before a pump arrive in order",
     [](Probe& p, auto&) {
         p.s.bind(onText, &p);
         p.s.set("first", true);
         p.s.set("second", true);
         // Equal to the text just set, so it adds neither a notice nor a hook run, although the
         // earlier notices are still queued.
         p.s.set("second", true);
     },
     {"text first", "text second"},
     2},
    {"a text notice calls the callback bound when it runs",
     [](Probe& p, auto&) {
         p.s.bind(onText, &p);
         p.s.set("lost", true);
         // The notice for "lost" is still queued here, as the pump comes after the script; when it
         // runs, it finds no callback.
         p.s.bind(nullptr, &p);
     },
     {},
     1},
    {"binding a null callback to an announced property queues nothing",
     [](Probe& p, auto&) {
         // Announced with no callback bound, so a bind of a real callback would send 3 at once.
         // Both sets still run the hook.
         p.i.set(3, true);
         p.i.bind(nullptr, &p);
         p.i.set(4, true);
     },
     {},
     2},
    {"a reference set by the front end is sent at the next bind, each time in a fresh handle",
     [](Probe& p, std::shared_ptr<asyncObject>& other) {
         // Unlike a number's request, a reference's request marks the property as announced. The
         // repeat brings no second hook run.
         p.r.requestSet(other);
         p.r.requestSet(other);
         p.r.bind(onHandle, &p);
         p.r.bind(onHandle, &p);
     },
     {"handle", "handle"},
     1},
    {"a reference already held still announces",
     [](Probe& p, std::shared_ptr<asyncObject>&) {
         // Null is what the property starts with, so no hook runs, yet the bind sends a handle,
         // one that holds null.
         p.r.requestSet(nullptr);
         p.r.bind(onHandle, &p);
     },
     {"handle"},
     0},
    {"events send nothing at bind and carry each value",
     [](Probe& p, auto&) {
         // Lost for good: an event keeps no value, so the bind on the next line has nothing to
         // send.
         p.text.send("unbound");
         p.text.bind(onText, &p);
         p.number.bind(onInt, &p);
         p.text.send("K1ABC FN42");
         // Sent although it is 0, since an event does not compare with an earlier value.
         p.number.send(0);
     },
     {"text K1ABC FN42", "int 0"},
     0},
};

struct PropertyRules : ::testing::Test {
    sothreadPool pool{1};
    std::shared_ptr<syncTask> strand = std::make_shared<syncTask>(&pool);
};

TEST_F(PropertyRules, Cases)
{
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        notices.clear();
        handles.clear();
        auto probe = std::make_shared<Probe>(strand);
        auto other = std::make_shared<asyncObject>(strand);
        int hooks = 0;
        probe->i.onSet([&] { ++hooks; });
        probe->b.onSet([&] { ++hooks; });
        probe->f.onSet([&] { ++hooks; });
        probe->d.onSet([&] { ++hooks; });
        probe->l.onSet([&] { ++hooks; });
        probe->u.onSet([&] { ++hooks; });
        probe->s.onSet([&] { ++hooks; });
        probe->r.onSet([&] { ++hooks; });

        c.script(*probe, other);
        // The whole script is done before anything is delivered, so notices queued by several
        // calls are checked in one go.
        pool.runUpdates();
        EXPECT_EQ(notices, c.expected);
        EXPECT_EQ(hooks, c.hookRuns);
        for (objectHandle* h : handles) {
            // Compared with the final value, so a script that sends handles must leave the
            // reference it sent in place.
            EXPECT_EQ(h->object, probe->r.get()) << "a handle of the object the property holds";
            EXPECT_EQ(std::count(handles.begin(), handles.end(), h), 1) << "every notice brings its own handle";
            delete h;
        }
    }
}

TEST_F(PropertyRules, AHookThatThrowsKeepsTheValueAndSkipsTheNoticeAndTheAnnouncement)
{
    notices.clear();
    auto probe = std::make_shared<Probe>(strand);
    probe->i.onSet([] { throw std::runtime_error("hook"); });
    probe->i.bind(onInt, probe.get());
    // The order inside set() shows here: the value is stored, then the hook runs, and only then
    // come the announcement and the notice. The exception reaches the caller.
    EXPECT_THROW(probe->i.set(8, true), std::runtime_error);
    pool.runUpdates();
    EXPECT_EQ(probe->i.get(), 8);
    EXPECT_FALSE(probe->i.announced());
    EXPECT_TRUE(notices.empty());
}

TEST_F(PropertyRules, AnOwnerWithoutAStrandStoresAndAnnouncesButSendsNothing)
{
    notices.clear();
    auto probe = std::make_shared<Probe>(nullptr);
    probe->s.bind(onText, probe.get());
    probe->s.set("kept", true);
    // The property is announced by now, so this bind would resend "kept" if the owner had a
    // strand.
    probe->s.bind(onText, probe.get());
    pool.runUpdates();
    EXPECT_EQ(probe->s.get(), "kept");
    EXPECT_TRUE(probe->s.announced());
    EXPECT_TRUE(notices.empty());
}

TEST_F(PropertyRules, ANoticeKeepsItsOwnerAliveUntilItHasRun)
{
    notices.clear();
    auto probe = std::make_shared<Probe>(strand);
    std::weak_ptr<Probe> watch = probe;
    probe->s.bind(onText, probe.get());
    probe->s.set("last words", true);
    // Drops the test's only owning reference; what keeps the probe alive until the pump is the
    // queued notice.
    probe.reset();
    EXPECT_FALSE(watch.expired());
    pool.runUpdates();
    EXPECT_TRUE(watch.expired());
    EXPECT_EQ(notices, std::vector<std::string>{"text last words"});
}

TEST_F(PropertyRules, InitialValuesMayBeAnnouncedFromTheStart)
{
    notices.clear();
    auto owner = std::make_shared<asyncObject>(strand);
    // These properties are not members of the owner; the object passed to bind supplies the
    // strand. The flag makes the first bind send the initial value, which `quiet`, built without
    // it, does not do.
    asyncProperty<std::int32_t> rate(48000, true);
    asyncProperty<std::string> label("48 kHz", true);
    asyncProperty<float> quiet(1.5f);
    rate.bind(onInt, owner.get());
    label.bind(onText, owner.get());
    quiet.bind(onFloat, owner.get());
    pool.runUpdates();
    EXPECT_EQ(notices, (std::vector<std::string>{"int 48000", "text 48 kHz"}));
}

} // namespace
} // namespace vc
