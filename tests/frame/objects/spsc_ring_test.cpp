#include "frame/objects/spsc_ring.h"

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

#include <gtest/gtest.h>

#include "frame/objects/set_item.h"

namespace vc {
namespace {

// Fills the ring to its capacity and drains it, several times over, with the
// backlog changing each round so the fill edge falls at a different place in the
// segments every time: the count must stay exact and the items in order.
// make(i) builds the i-th item, numberOf(item) tells which one it is.
template <class Ring, class Make, class NumberOf>
void capacityIsExact(Make make, NumberOf numberOf)
{
    auto ring = std::make_unique<Ring>();
    const std::uint32_t capacity = Ring::capacity();
    std::uint32_t pushed = 0;
    std::uint32_t popped = 0;
    std::uint32_t segmentFill = 0;
    // False once the ring has failed, so the loops below end.
    const auto takeOne = [&] {
        auto* head = ring->front();
        if (head == nullptr) {
            ADD_FAILURE() << "empty with " << pushed - popped << " items in it";
            return false;
        }
        const auto number = numberOf(*head);
        ring->popFront();
        EXPECT_EQ(number, popped) << "out of order";
        return number == popped++;
    };
    for (int round = 0; round < 5; ++round) {
        while (pushed - popped < capacity) ASSERT_TRUE(ring->push(make(pushed++)));
        ASSERT_FALSE(ring->push(make(pushed))) << "round " << round << " took more than " << capacity;
        ASSERT_TRUE(takeOne());
        ASSERT_TRUE(ring->push(make(pushed++)));
        ASSERT_FALSE(ring->push(make(pushed)));
        // Leave a different backlog behind each round.
        segmentFill = (segmentFill + Ring::segmentItems / 2 + 1) % capacity;
        while (pushed - popped > segmentFill)
            if (!takeOne()) return;
    }
    while (pushed != popped)
        if (!takeOne()) return;
    EXPECT_EQ(ring->front(), nullptr);
    EXPECT_TRUE(ring->empty());
}

TEST(SpscRing, CapacityIsAnExactCountWhateverTheSegmentSize)
{
    const auto number = [](std::uint32_t i) { return i; };
    const auto same = [](std::uint32_t i) { return i; };
    capacityIsExact<spscRing<std::uint32_t, 1, 1>>(number, same);
    capacityIsExact<spscRing<std::uint32_t, 8, 4>>(number, same);   // a whole number of segments
    capacityIsExact<spscRing<std::uint32_t, 10, 4>>(number, same);  // the last segment partly used
    capacityIsExact<spscRing<std::uint32_t, 10, 32>>(number, same); // one segment, cut to the capacity
    capacityIsExact<spscRing<std::uint32_t, 1024>>(number, same);   // a page holds fewer than 1024
    // The engine's shapes: a strand's rings (1024 items of 128 bytes), the update
    // and render queues' rings (65536 and 64 items of 64 bytes).
    std::uint32_t ran = 0;
    capacityIsExact<spscRing<setItem, 1024>>([&ran](std::uint32_t i) { return setItem([&ran, i] { ran = i; }, "ring"); },
                                             [&ran](setItem& item) {
                                                 item.fn();
                                                 return ran;
                                             });
    using Notice = std::array<std::uint32_t, 16>;
    const auto notice = [](std::uint32_t i) { return Notice{i, ~i}; };
    const auto noticeNumber = [](const Notice& n) { return n[0]; };
    capacityIsExact<spscRing<Notice, 65536>>(notice, noticeNumber);
    capacityIsExact<spscRing<Notice, 64>>(notice, noticeNumber);
}

TEST(SpscRing, AStreamThatStaysWithinASegmentAllocatesNothingMore)
{
    spscRing<int, 64, 4> ring;
    EXPECT_EQ(ring.segmentsHeld(), 1u);
    int out = 0;
    for (int i = 0; i < 1000; ++i) {
        ASSERT_TRUE(ring.push(i));
        ASSERT_TRUE(ring.pop(out));
        ASSERT_EQ(out, i);
    }
    // The segment being filled, and the one drained before it kept as a spare.
    EXPECT_EQ(ring.segmentsHeld(), 2u);
}

// A burst that starts where the last one ended needs its own segments and the
// drained one the consumer still stands in: 17 for 64 items in segments of 4.
// The ring grows to that once, and from then on a burst allocates nothing.
TEST(SpscRing, ABacklogMetOnceIsMetAgainFromTheSpareList)
{
    spscRing<int, 64, 4> ring;
    int out = 0;
    for (int round = 0; round < 4; ++round) {
        for (int i = 0; i < 64; ++i) ASSERT_TRUE(ring.push(i));
        const std::uint32_t held = round == 0 ? 16u : 17u;
        EXPECT_EQ(ring.segmentsHeld(), held) << "round " << round << ": memory follows the backlog";
        for (int i = 0; i < 64; ++i) {
            ASSERT_TRUE(ring.pop(out));
            ASSERT_EQ(out, i);
        }
        EXPECT_FALSE(ring.pop(out));
        EXPECT_EQ(ring.segmentsHeld(), held) << "drained segments are kept for the next burst";
    }
}

// An update ring at its full 65536 notices of 64 bytes is 4 MiB; drained, it
// keeps only what the spare list may hold and frees the rest.
TEST(SpscRing, DrainingABacklogBeyondWhatIsKeptFreesTheRest)
{
    using Notice = std::array<std::uint32_t, 16>;
    using Ring = spscRing<Notice, 65536>;
    auto ring = std::make_unique<Ring>();
    for (std::uint32_t i = 0; i < Ring::capacity(); ++i) ASSERT_TRUE(ring->push(Notice{i}));
    const std::uint32_t full = (Ring::capacity() + Ring::segmentItems - 1) / Ring::segmentItems;
    ASSERT_GT(full, Ring::keptSegments());
    EXPECT_EQ(ring->segmentsHeld(), full);
    Notice out{};
    for (std::uint32_t i = 0; i < Ring::capacity(); ++i) ASSERT_TRUE(ring->pop(out));
    EXPECT_EQ(ring->segmentsHeld(), Ring::keptSegments());
    EXPECT_LE(Ring::keptSegments() * sizeof(Notice) * Ring::segmentItems, Ring::keptBytes);
    // Refilled, it takes the kept segments first and allocates only the difference.
    for (std::uint32_t i = 0; i < Ring::capacity(); ++i) ASSERT_TRUE(ring->push(Notice{i}));
    EXPECT_EQ(ring->segmentsHeld(), full);
}

TEST(SpscRing, DestroyingTheRingDestroysWhatItHoldsAcrossSegmentsUnrun)
{
    auto held = std::make_shared<int>(0);
    {
        spscRing<std::shared_ptr<int>, 64, 4> ring;
        for (int i = 0; i < 11; ++i) ASSERT_TRUE(ring.push(held));
        std::shared_ptr<int> out;
        for (int i = 0; i < 6; ++i) ASSERT_TRUE(ring.pop(out)); // the head is now mid-segment
        out.reset();
        // The last of these fill a segment taken back from the spare list: it is
        // the tail now, and the walk that frees the ring must end there.
        for (int i = 0; i < 5; ++i) ASSERT_TRUE(ring.push(held));
        EXPECT_EQ(held.use_count(), 1 + 10);
    }
    EXPECT_EQ(held.use_count(), 1);
}

} // namespace
} // namespace vc
