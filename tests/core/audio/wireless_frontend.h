#pragma once
// What the Wireless tests do as a front end: record the item notices of a
// bound list, read list items back through their own exports, and release the
// object and wait until it is gone.
#include "core/audio/wireless.h"
#include "capi/c_interface.h"
#include "capi/frontend_driver.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace vc::test {

inline void initWirelessEngine() { initEngineOnce("wireless"); }

struct itemNotice {
    std::uint32_t op;
    std::uint32_t index;
    objectHandle* item;
};

// One recorder per list bound at the same time (notices run on the test's own
// thread, inside getUpdates). The handles it collects are released by `clear`.
template <int Tag>
struct itemRecorder {
    static inline std::vector<itemNotice> got;
    static void on(std::uint32_t op, std::uint32_t index, objectHandle* item) { got.push_back({op, index, item}); }
    static void clear()
    {
        for (const auto& n : got) asyncObject_release(n.item);
        got.clear();
    }
};

namespace detail {
inline std::vector<std::int32_t> ints;
inline std::vector<std::string> texts;
inline std::vector<double> doubles;
inline void onInt(std::int32_t v) { ints.push_back(v); }
inline void onText(const char* t) { texts.emplace_back(t); }
inline void onDouble(double v) { doubles.push_back(v); }
} // namespace detail

// The announced value and label of a list item.
inline std::pair<std::int32_t, std::string> valueLabel(objectHandle* item)
{
    detail::ints.clear();
    detail::texts.clear();
    ValueLabelItem_bindValue(item, detail::onInt);
    ValueLabelItem_bindLabel(item, detail::onText);
    EXPECT_TRUE(settle(item));
    ValueLabelItem_bindValue(item, nullptr);
    ValueLabelItem_bindLabel(item, nullptr);
    EXPECT_EQ(detail::ints.size(), 1u);
    EXPECT_EQ(detail::texts.size(), 1u);
    if (detail::ints.size() != 1 || detail::texts.size() != 1) return {-1, ""};
    return {detail::ints[0], detail::texts[0]};
}

// The announced inp and outp of a curve point.
inline std::pair<double, double> inpOutp(objectHandle* point)
{
    detail::doubles.clear();
    calibLine_bindinp(point, detail::onDouble);
    EXPECT_TRUE(settle(point));
    calibLine_bindinp(point, nullptr);
    calibLine_bindoutp(point, detail::onDouble);
    EXPECT_TRUE(settle(point));
    calibLine_bindoutp(point, nullptr);
    EXPECT_EQ(detail::doubles.size(), 2u);
    if (detail::doubles.size() != 2) return {-1, -1};
    return {detail::doubles[0], detail::doubles[1]};
}

// A point made by the front end, its values set through its own exports.
inline objectHandle* makePoint(double hz, double gain)
{
    objectHandle* p = calibLine_create();
    calibLine_setinp(p, hz);
    calibLine_setoutp(p, gain);
    EXPECT_TRUE(settle(p));
    return p;
}

inline Wireless& wirelessOf(objectHandle* handle) { return dynamic_cast<Wireless&>(*handle->object); }

// Releases the handle and waits until nothing holds the object any more (a
// worker may drop the last reference a moment after its task).
inline bool releaseAndWait(objectHandle* handle)
{
    std::weak_ptr<asyncObject> object = handle->object;
    Wireless_release(handle);
    return pumpUntil([&] { return object.expired(); });
}

} // namespace vc::test
