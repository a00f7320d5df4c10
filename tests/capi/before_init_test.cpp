// Creates and requests in a process that never calls `init`: classes of the
// global strand get an object without a strand, private-strand classes get no
// object at all, and a constructor that throws never crosses the interface.
#include <memory>
#include <stdexcept>

#include <gtest/gtest.h>

#include "capi/c_interface.h"
#include "capi/export_templates.h"
#include "support/log_capture.h"

namespace vc {
namespace {

struct OwnStrand : asyncObject {
    using asyncObject::asyncObject;
};

struct Throws : asyncObject {
    explicit Throws(std::shared_ptr<syncTask> strand) : asyncObject(std::move(strand))
    {
        throw std::runtime_error("no device");
    }
};

TEST(BeforeInit, APrivateStrandClassIsNotCreated)
{
    test::LogCapture log;
    EXPECT_EQ((capi::create<OwnStrand, capi::strandKind::own>("OwnStrand_create")), nullptr);
    EXPECT_EQ(log.count("OwnStrand_create before init"), 1);
}

TEST(BeforeInit, AGlobalStrandObjectHasNoStrandAndItsRequestsAreDropped)
{
    test::LogCapture log;
    objectHandle* object = asyncObject_create();
    ASSERT_NE(object, nullptr);
    EXPECT_FALSE(object->object->strand());
    asyncObject_Ping(object, 1);
    EXPECT_EQ(log.count("queueSetItem null taskgroup asyncObject.Ping()"), 1);
    objectHandle* item = ValueLabelItem_create();
    ValueLabelItem_setLabel(item, "x");
    EXPECT_EQ(log.count("queueSetItem null taskgroup ValueLabelItem.Label.set"), 1);
    getUpdates();
    ValueLabelItem_release(item);
    asyncObject_release(object);
}

TEST(BeforeInit, AConstructorThatThrowsGivesNullAndALogLine)
{
    test::LogCapture log;
    EXPECT_EQ((capi::create<Throws, capi::strandKind::global>("Throws_create")), nullptr);
    EXPECT_EQ(log.count("Throws_create no device"), 1);
}

} // namespace
} // namespace vc
