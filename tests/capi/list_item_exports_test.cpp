// The list items' exports driven as a front end drives them.
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "frame/runtime/calib_line.h"
#include "frame/runtime/engine.h"
#include "frame/runtime/value_label_item.h"
#include "support/log_capture.h"
#include "frontend_driver.h"

namespace vc {
namespace {

// These tests call the C exports of the list items, then compare what the callbacks received with
// what the engine object holds. The callbacks append to the three vectors in arrival order, so a
// comparison checks both the number of notices and their order. The fixture empties the vectors
// before each test, and results are read after settle has returned. Some tests also act on the
// object behind the handle directly, which plays the engine's side.
std::vector<int> values;
std::vector<std::string> labels;
std::vector<double> doubles;
void onValue(int32_t v) { values.push_back(v); }
void onLabel(const char* text) { labels.emplace_back(text); }
void onDouble(double v) { doubles.push_back(v); }

struct ListItemExports : ::testing::Test {
    void SetUp() override
    {
        test::initEngineOnce("list-item-exports");
        values.clear();
        labels.clear();
        doubles.clear();
    }
    template <class T>
    static T& object(objectHandle* handle)
    {
        // A cast to a reference throws std::bad_cast when the handle holds another class, so a
        // wrong T fails the test at once. The handle must be non-null and hold an object.
        return dynamic_cast<T&>(*handle->object);
    }
};

TEST_F(ListItemExports, CreateRunsOnTheGlobalStrandAndAnyReleaseFreesIt)
{
    objectHandle* item = ValueLabelItem_create();
    objectHandle* point = calibLine_create();
    ASSERT_NE(item, nullptr);
    ASSERT_NE(point, nullptr);
    EXPECT_EQ(object<ValueLabelItem>(item).strand(), globalStrand());
    EXPECT_EQ(object<calibLine>(point).strand(), globalStrand());
    // Each handle goes to a release that is not its own class's. Release accepts this, unlike the
    // sets and binds, which refuse a foreign handle in the last test.
    calibLine_release(item);
    asyncObject_release(point);
}

TEST_F(ListItemExports, AFrontEndItemSendsNothingUntilTheEngineAnnounces)
{
    objectHandle* item = ValueLabelItem_create();
    ValueLabelItem_bindValue(item, onValue);
    ValueLabelItem_setValue(item, 48000);
    ASSERT_TRUE(test::settle(item));
    EXPECT_TRUE(values.empty()) << "a front-end set is never echoed";
    EXPECT_EQ(object<ValueLabelItem>(item).Value.get(), 48000);

    // With true as second argument the engine's set announces the value. The bind at the start
    // sent nothing, but from here on a bind sends the current value too, hence 96000 twice.
    object<ValueLabelItem>(item).Value.set(96000, true);
    ValueLabelItem_bindValue(item, onValue);
    ASSERT_TRUE(test::settle(item));
    EXPECT_EQ(values, (std::vector<int>{96000, 96000})) << "the announcing set, then the bind";
    ValueLabelItem_release(item);
}

TEST_F(ListItemExports, AnEngineMadeItemSendsValueAndLabelAtEveryBind)
{
    auto made = std::make_shared<ValueLabelItem>(globalStrand(), 192000, "192 kHz");
    objectHandle* item = makeHandle(made);
    for (int bind = 0; bind < 2; ++bind) {
        ValueLabelItem_bindValue(item, onValue);
        ValueLabelItem_bindLabel(item, onLabel);
    }
    ASSERT_TRUE(test::settle(item));
    EXPECT_EQ(values, (std::vector<int>{192000, 192000}));
    EXPECT_EQ(labels, (std::vector<std::string>{"192 kHz", "192 kHz"}));
    ValueLabelItem_release(item);
}

TEST_F(ListItemExports, TextIsCopiedWhenTheExportIsCalledAndNullReadsAsEmpty)
{
    objectHandle* item = ValueLabelItem_create();
    const std::string text(300, 'x');
    char* owned = static_cast<char*>(std::malloc(text.size() + 1));
    std::memcpy(owned, text.c_str(), text.size() + 1);
    ValueLabelItem_setLabel(item, owned);
    // Overwriting the buffer before freeing it makes a kept pointer show up as y's instead of
    // leftover x's that would still compare equal.
    std::memset(owned, 'y', text.size());
    std::free(owned);
    ASSERT_TRUE(test::settle(item));
    EXPECT_EQ(object<ValueLabelItem>(item).Label.get(), text);

    ValueLabelItem_setLabel(item, nullptr);
    ASSERT_TRUE(test::settle(item));
    EXPECT_EQ(object<ValueLabelItem>(item).Label.get(), "");
    ValueLabelItem_release(item);
}

TEST_F(ListItemExports, PointSetsRunTheOwnersHookOnlyOnChangeAndAlwaysForNaN)
{
    objectHandle* point = calibLine_create();
    auto& line = object<calibLine>(point);
    int hooks = 0; // runs on the strand; read after settle's barrier
    line.inp.onSet([&hooks] { ++hooks; });

    const double nan = std::numeric_limits<double>::quiet_NaN();
    struct Step {
        double value;
        int hooksAfter;
    };
    // The first 0.0 equals the starting value, so no hook runs. 2.5 counts once and its repeat not
    // at all. NaN is unequal even to itself, so both NaN steps count, giving 2 and 3, and -1.0
    // makes 4.
    const Step steps[] = {{0.0, 0}, {2.5, 1}, {2.5, 1}, {nan, 2}, {nan, 3}, {-1.0, 4}};
    for (const auto& step : steps) {
        calibLine_setinp(point, step.value);
        ASSERT_TRUE(test::settle(point));
        EXPECT_EQ(hooks, step.hooksAfter) << "after setting " << step.value;
    }
    calibLine_setoutp(point, 7.0);
    calibLine_bindoutp(point, onDouble);
    ASSERT_TRUE(test::settle(point));
    EXPECT_EQ(line.outp.get(), 7.0);
    EXPECT_TRUE(doubles.empty());
    // The hook holds a reference to the local counter, so it is removed before the test gives up
    // the point.
    line.inp.onSet(nullptr);
    calibLine_release(point);
}

TEST_F(ListItemExports, NullEmptyAndForeignHandlesDoNothing)
{
    test::LogCapture log;
    ValueLabelItem_setValue(nullptr, 1);
    ValueLabelItem_bindLabel(nullptr, onLabel);
    objectHandle empty{};
    calibLine_setinp(&empty, 1.0);
    calibLine_bindinp(&empty, onDouble);
    ValueLabelItem_release(nullptr);

    objectHandle* point = calibLine_create();
    ValueLabelItem_setValue(point, 5);
    ValueLabelItem_bindValue(point, onValue);
    ASSERT_TRUE(test::settle(point));
    // A count of one also shows that the earlier setValue on a null handle did not log this
    // message.
    EXPECT_EQ(log.count("ValueLabelItem.Value.set handle of another class"), 1);
    EXPECT_EQ(log.count("ValueLabelItem_bindValue handle of another class"), 1);
    calibLine_release(point);
}

} // namespace
} // namespace vc
