#include "frame/objects/spsc_ring.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <thread>

#include <gtest/gtest.h>

namespace vc {
namespace {

#if defined(__SANITIZE_THREAD__)
constexpr std::uint32_t items = 50000;
#else
constexpr std::uint32_t items = 1000000;
#endif

// Segments of 3 items under a capacity of 16: the producer takes and links
// segments, the consumer leaves and recycles them, and both hand spares back and
// forth while the other side works, with the backlog swinging between empty and full.
TEST(SpscRingConcurrency, SegmentsChangeHandsWithoutLosingOrReorderingAnItem)
{
    spscRing<std::uint32_t, 16, 3> ring;
    std::atomic<std::uint32_t> refused{0};
    std::thread producer([&] {
        std::uint32_t local = 0;
        for (std::uint32_t i = 0; i < items;) {
            if (ring.push(i)) {
                ++i;
            } else {
                ++local;
                std::this_thread::yield();
            }
        }
        refused.store(local);
    });
    std::uint32_t next = 0;
    for (std::uint32_t out = 0; next < items;) {
        if (!ring.pop(out)) continue;
        ASSERT_EQ(out, next) << "lost, doubled or reordered";
        ++next;
        // Now and then let the producer run the ring full.
        if (next % 4096 == 0) std::this_thread::yield();
    }
    producer.join();
    EXPECT_TRUE(ring.empty());
    // No more than a full ring's worth (16 items over 3-item segments, starting
    // anywhere in one) and the drained segment the consumer may still hold.
    EXPECT_LE(ring.segmentsHeld(), 7u + 1u);
}

// Items that own memory: every one is destroyed exactly once, whether the
// consumer took it or the ring was destroyed with it still inside.
TEST(SpscRingConcurrency, ItemsLeftBehindAreDestroyedWithTheRing)
{
    auto token = std::make_shared<int>(0);
    constexpr std::uint32_t toTake = items / 20;
    constexpr std::uint32_t leftBehind = 41; // fits the ring once the consumer stops
    {
        spscRing<std::shared_ptr<int>, 64, 5> ring;
        std::thread producer([&] {
            for (std::uint32_t i = 0; i < toTake + leftBehind; ++i)
                while (!ring.push(token)) std::this_thread::yield();
        });
        std::shared_ptr<int> out;
        for (std::uint32_t taken = 0; taken < toTake;)
            if (ring.pop(out)) ++taken;
        producer.join();
        out.reset();
        EXPECT_EQ(token.use_count(), 1 + static_cast<long>(leftBehind));
    }
    EXPECT_EQ(token.use_count(), 1);
}

} // namespace
} // namespace vc
