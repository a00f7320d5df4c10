// Requests as the exports build them: what a set allocates, what it copies and
// converts at call time, and that it outlives the handles it was given.
#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <new>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "capi/export_templates.h"
#include "frame/objects/async_collection.h"
#include "frame/objects/async_property.h"
#include "frame/runtime/calib_line.h"
#include "frame/runtime/engine.h"
#include "frame/runtime/value_label_item.h"
#include "frontend_driver.h"
#include "support/log_capture.h"

namespace {

// Heap blocks allocated by the test thread while counting is on.
thread_local bool counting = false;
thread_local long allocations = 0;

} // namespace

// Out of line, so the compiler never pairs an inlined free() with an operator new call.
__attribute__((noinline)) void* operator new(std::size_t bytes)
{
    if (counting) ++allocations;
    if (void* block = std::malloc(bytes == 0 ? 1 : bytes)) return block;
    throw std::bad_alloc();
}
__attribute__((noinline)) void operator delete(void* block) noexcept { std::free(block); }
__attribute__((noinline)) void operator delete(void* block, std::size_t) noexcept { std::free(block); }

namespace vc {
namespace {

// A class with the member kinds the list items lack, driven through the export templates.
struct Shelf : asyncObject {
    using asyncObject::asyncObject;
    asyncCollection<ValueLabelItem> items;
    asyncProperty<std::shared_ptr<calibLine>> point;
    std::string lastText;
    std::shared_ptr<calibLine> lastPoint;
    std::int64_t lastNumber = 0;
    bool lastFlag = false;
    void take(std::string text, std::shared_ptr<calibLine> p, std::int64_t number, bool flag)
    {
        lastText = std::move(text);
        lastPoint = std::move(p);
        lastNumber = number;
        lastFlag = flag;
    }
};

std::vector<objectHandle*> delivered;
void onHandle(objectHandle* h) { delivered.push_back(h); }

struct ExportRequests : ::testing::Test {
    void SetUp() override { test::initEngineOnce("export-requests"); }
    template <class T>
    static T& object(objectHandle* handle)
    {
        return dynamic_cast<T&>(*handle->object);
    }
};

// Counts the test thread's allocations over `batches` of `perBatch` calls,
// settling between batches (uncounted) so the ring never fills.
template <class Call>
long allocationsOver(objectHandle* handle, int batches, int perBatch, Call call)
{
    long total = 0;
    for (int b = 0; b < batches; ++b) {
        allocations = 0;
        counting = true;
        for (int i = 0; i < perBatch; ++i) call(b * perBatch + i);
        counting = false;
        total += allocations;
        EXPECT_TRUE(test::settle(handle));
    }
    return total;
}

// The first call of a thread may set up its producer state in the pool's job
// queue, and a strand's rings take memory as their backlog first grows. This
// burst, queued while the strand is held busy, meets a backlog larger than any
// counted batch can reach, so what is counted afterwards is the steady state.
template <class Call>
void warmUp(objectHandle* handle, Call call)
{
    std::atomic<bool> release{false};
    handle->object->queueSetItem(setItem(
        [&release] {
            while (!release.load()) std::this_thread::yield();
        },
        "test.hold"));
    for (int i = 0; i < 600; ++i) call(i);
    release.store(true);
    EXPECT_TRUE(test::settle(handle));
}

TEST_F(ExportRequests, SetsAndMethodsWithoutTextAllocateNothing)
{
    objectHandle* point = calibLine_create();
    objectHandle* item = ValueLabelItem_create();
    warmUp(point, [&](int i) { calibLine_setinp(point, i); });
    warmUp(item, [&](int i) { ValueLabelItem_setValue(item, i); });

    EXPECT_EQ(allocationsOver(point, 20, 500, [&](int i) { calibLine_setinp(point, i * 0.5); }), 0);
    EXPECT_EQ(allocationsOver(item, 20, 500, [&](int i) { ValueLabelItem_setValue(item, i); }), 0);
    EXPECT_EQ(allocationsOver(item, 4, 500, [&](int i) { asyncObject_Ping(item, -i); }), 0);
    EXPECT_EQ(object<calibLine>(point).inp.get(), 9999 * 0.5);
    calibLine_release(point);
    ValueLabelItem_release(item);
}

TEST_F(ExportRequests, ATextSetAllocatesOnlyItsCopy)
{
    objectHandle* item = ValueLabelItem_create();
    const std::string longText(100, 'k');
    warmUp(item, [&](int) { ValueLabelItem_setLabel(item, longText.c_str()); });
    EXPECT_EQ(allocationsOver(item, 2, 500, [&](int) { ValueLabelItem_setLabel(item, longText.c_str()); }), 1000);
    EXPECT_EQ(allocationsOver(item, 2, 500, [&](int) { ValueLabelItem_setLabel(item, "short"); }), 0);
    ValueLabelItem_release(item);
}

std::atomic<int> deletedCalls{0};
void onDeleted(int32_t) { deletedCalls.fetch_add(1); }

TEST_F(ExportRequests, ReleasingRightAfterASetStillLetsItRunThenTheObjectDies)
{
    objectHandle* item = ValueLabelItem_create();
    auto& value = object<ValueLabelItem>(item).Value;
    std::atomic<int> seen{0};
    value.onSet([&] { seen.store(value.get()); });
    deletedCalls = 0;
    asyncObject_bindDeleted(item, onDeleted);
    ValueLabelItem_setValue(item, 12);
    ValueLabelItem_release(item);
    ASSERT_TRUE(test::pumpUntil([] { return deletedCalls.load() == 1; }));
    EXPECT_EQ(seen.load(), 12);
}

TEST_F(ExportRequests, AnItemReleasedRightAfterACollectionSetStillJoinsTheList)
{
    objectHandle* shelf = makeHandle(std::make_shared<Shelf>(globalStrand()));
    objectHandle* item = ValueLabelItem_create();
    auto* raw = item->object.get();
    capi::setCollection<Shelf, &Shelf::items>(shelf, opAppend, 0, item, "Shelf.items.set");
    ValueLabelItem_release(item);
    ASSERT_TRUE(test::settle(shelf));
    ASSERT_EQ(object<Shelf>(shelf).items.size(), 1u);
    EXPECT_EQ(object<Shelf>(shelf).items.at(0).get(), raw);

    test::LogCapture log;
    objectHandle* foreign = calibLine_create();
    capi::setCollection<Shelf, &Shelf::items>(shelf, opAppend, 0, foreign, "Shelf.items.set");
    capi::setCollection<Shelf, &Shelf::items>(shelf, opAppend, 0, nullptr, "Shelf.items.set");
    capi::resetCollection<Shelf, &Shelf::items>(nullptr, "Shelf.items.reset");
    ASSERT_TRUE(test::settle(shelf));
    EXPECT_EQ(log.count("Shelf.items.set argument handle of another class"), 1);
    EXPECT_EQ(object<Shelf>(shelf).items.size(), 2u) << "a null item handle puts an empty entry";
    capi::resetCollection<Shelf, &Shelf::items>(shelf, "Shelf.items.reset");
    ASSERT_TRUE(test::settle(shelf));
    EXPECT_EQ(object<Shelf>(shelf).items.size(), 0u);
    calibLine_release(foreign);
    asyncObject_release(shelf);
}

TEST_F(ExportRequests, AReferenceSetTakesItsOwnReferenceAndIsSentInFreshHandles)
{
    objectHandle* shelf = makeHandle(std::make_shared<Shelf>(globalStrand()));
    objectHandle* point = calibLine_create();
    auto* raw = point->object.get();
    capi::setProperty<Shelf, &Shelf::point>(shelf, point, "Shelf.point.set");
    calibLine_release(point);
    // A front-end reference set marks the property announced once it has run.
    ASSERT_TRUE(test::settle(shelf));
    delivered.clear();
    capi::bindMember<Shelf, &Shelf::point>(shelf, onHandle, "Shelf_bindpoint");
    capi::bindMember<Shelf, &Shelf::point>(shelf, onHandle, "Shelf_bindpoint");
    ASSERT_TRUE(test::settle(shelf));
    ASSERT_EQ(delivered.size(), 2u);
    EXPECT_NE(delivered[0], delivered[1]);
    for (objectHandle* h : delivered) {
        EXPECT_EQ(h->object.get(), raw);
        calibLine_release(h);
    }
    asyncObject_release(shelf);
}

TEST_F(ExportRequests, MethodArgumentsAreConvertedWhenTheExportIsCalled)
{
    objectHandle* shelf = makeHandle(std::make_shared<Shelf>(globalStrand()));
    objectHandle* point = calibLine_create();
    auto* raw = point->object.get();
    char text[] = "CQ DX";
    // 0x100 has a clear low byte: the bool is false.
    capi::callMethod<Shelf, &Shelf::take>(shelf, "Shelf.take()", static_cast<const char*>(text), point,
                                          std::int64_t{1} << 40, std::int32_t{0x100});
    text[0] = 'X';
    calibLine_release(point);
    ASSERT_TRUE(test::settle(shelf));
    auto& s = object<Shelf>(shelf);
    EXPECT_EQ(s.lastText, "CQ DX");
    EXPECT_EQ(s.lastPoint.get(), raw);
    EXPECT_EQ(s.lastNumber, std::int64_t{1} << 40);
    EXPECT_FALSE(s.lastFlag);

    capi::callMethod<Shelf, &Shelf::take>(shelf, "Shelf.take()", static_cast<const char*>(nullptr),
                                          static_cast<objectHandle*>(nullptr), std::int64_t{-1}, std::int32_t{1});
    ASSERT_TRUE(test::settle(shelf));
    EXPECT_EQ(s.lastText, "");
    EXPECT_EQ(s.lastPoint, nullptr);
    EXPECT_TRUE(s.lastFlag);

    test::LogCapture log;
    objectHandle* foreign = ValueLabelItem_create();
    capi::callMethod<Shelf, &Shelf::take>(shelf, "Shelf.take()", static_cast<const char*>("dropped"), foreign,
                                          std::int64_t{5}, std::int32_t{1});
    ASSERT_TRUE(test::settle(shelf));
    EXPECT_EQ(log.count("Shelf.take() argument handle of another class"), 1);
    EXPECT_EQ(s.lastNumber, -1);
    ValueLabelItem_release(foreign);
    asyncObject_release(shelf);
}

TEST_F(ExportRequests, ARequestBeforeInitIsLoggedAndDropped)
{
    test::LogCapture log;
    auto early = std::make_shared<ValueLabelItem>(nullptr);
    objectHandle* handle = makeHandle(early);
    ValueLabelItem_setValue(handle, 3);
    EXPECT_EQ(log.count("queueSetItem null taskgroup ValueLabelItem.Value.set"), 1);
    EXPECT_EQ(early->Value.get(), 0);
    ValueLabelItem_release(handle);
}

} // namespace
} // namespace vc
