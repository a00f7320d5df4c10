#include "frame/objects/mpsc_queue.h"

#include <atomic>
#include <barrier>
#include <cstdint>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "support/log_capture.h"

namespace vc {
namespace {

// Rings of 8 entries in segments of 3: every test below crosses segment
// boundaries, and the capacity is no whole number of segments.
using Queue = mpscQueue<int, 8, 3>;

template <class Q>
void pushFromNewThread(Q& q, int value, bool* accepted = nullptr)
{
    std::thread([&] {
        const bool ok = q.push(value);
        if (accepted != nullptr) *accepted = ok;
    }).join();
}

TEST(MpscQueue, EmptyPopLeavesTheQueueAlone)
{
    Queue q;
    int out = -1;
    EXPECT_FALSE(q.pop(out));
    EXPECT_EQ(out, -1);
    EXPECT_FALSE(q.hasWaiting());
}

TEST(MpscQueue, FirstEntryIsTakenThoughItCarriesNumberTwo)
{
    Queue q;
    ASSERT_TRUE(q.push(10));
    int out = 0;
    ASSERT_TRUE(q.pop(out));
    EXPECT_EQ(out, 10);
}

TEST(MpscQueue, FullRingRefusesAndTheGapIsSkipped)
{
    Queue q;
    for (int i = 0; i < 8; ++i) ASSERT_TRUE(q.push(i));
    EXPECT_FALSE(q.push(99)); // a ring holds 8
    pushFromNewThread(q, 100); // another thread is unaffected
    std::vector<int> got;
    for (int v; q.pop(v);) got.push_back(v);
    EXPECT_EQ(got, (std::vector<int>{0, 1, 2, 3, 4, 5, 6, 7, 100}));
}

// Entries of two threads pushed alternately come out in push order, also when the
// 32-bit numbers pass the sign boundary and the unsigned wrap.
class MpscQueueWrap : public ::testing::TestWithParam<std::int64_t> {};

TEST_P(MpscQueueWrap, OrderHoldsAcrossTheCounterBoundary)
{
    Queue q;
    const auto start = static_cast<std::int32_t>(static_cast<std::uint32_t>(GetParam()));
    q.setCounterForTest(start);
    q.setExpectedNextForTest(static_cast<std::uint32_t>(start) + 1);
    std::vector<int> expected;
    for (int i = 0; i < 6; ++i) {
        if (i % 2 == 0) {
            ASSERT_TRUE(q.push(i));
        } else {
            pushFromNewThread(q, i);
        }
        expected.push_back(i);
    }
    std::vector<int> got;
    for (int v; q.pop(v);) got.push_back(v);
    // Pushes from distinct short-lived threads may share a reused ring, which is still FIFO.
    EXPECT_EQ(got, expected);
}

INSTANTIATE_TEST_SUITE_P(Boundaries, MpscQueueWrap,
                         ::testing::Values(0x7FFFFFFDLL, 0xFFFFFFFDLL, 0x7FFFFFFFLL, 0xFFFFFFFFLL));

// Two long-lived threads push in turns, each far past its ring's capacity, while
// the consumer takes entries as they come: the merge by number holds while both
// heads move across segments, and each ring's capacity stays exact.
TEST(MpscQueue, TurnsOfTwoThreadsComeOutInPushOrderAcrossSegments)
{
    Queue q;
    constexpr int turns = 60;
    constexpr int backlog = 14; // 7 per ring, spread over three segments
    std::atomic<int> turn{0};
    std::atomic<int> taken{0};
    auto producer = [&](int parity) {
        for (int t = parity; t < turns; t += 2) {
            while (turn.load() != t || t - taken.load() >= backlog) std::this_thread::yield();
            EXPECT_TRUE(q.push(t));
            turn.store(t + 1);
        }
    };
    std::thread even(producer, 0);
    std::thread odd(producer, 1);
    std::vector<int> got;
    // The consumer lets the backlog build up before each pop, so both heads sit
    // mid-ring while the other ring's tail moves on into fresh segments.
    while (taken.load() < turns) {
        const int pushed = turn.load();
        if (pushed - taken.load() < backlog && pushed != turns) continue;
        int v = 0;
        if (!q.pop(v)) continue;
        got.push_back(v);
        taken.fetch_add(1);
    }
    even.join();
    odd.join();
    std::vector<int> expected(turns);
    for (int i = 0; i < turns; ++i) expected[i] = i;
    EXPECT_EQ(got, expected);
}

TEST(MpscQueue, LatePublishedEntryIsTakenBeforeYoungerOnes)
{
    Queue q;
    // The counter is moved by hand to stand for producers that took numbers and
    // published them late.
    q.setCounterForTest(10);
    ASSERT_TRUE(q.push(11));
    int v = 0;
    ASSERT_TRUE(q.pop(v));
    EXPECT_EQ(v, 11); // expected-next is now 12
    q.setCounterForTest(9);
    pushFromNewThread(q, 10); // numbered 10, visible only now
    q.setCounterForTest(11);
    ASSERT_TRUE(q.push(12));
    q.setCounterForTest(13);
    ASSERT_TRUE(q.push(14));
    std::vector<int> got;
    while (q.pop(v)) got.push_back(v);
    EXPECT_EQ(got, (std::vector<int>{12, 10, 14}));
}

TEST(MpscQueue, ThirtyThirdLiveProducerIsRefusedAndEndedThreadsFreeTheirSlots)
{
    test::LogCapture log;
    mpscQueue<int, 3> q;
    std::barrier pushed(33);
    std::barrier release(33);
    std::vector<std::thread> threads;
    for (int i = 0; i < 32; ++i)
        threads.emplace_back([&, i] {
            EXPECT_TRUE(q.push(i));
            pushed.arrive_and_wait();
            release.arrive_and_wait();
        });
    pushed.arrive_and_wait();
    bool accepted = true;
    pushFromNewThread(q, 32, &accepted);
    EXPECT_FALSE(accepted);
    EXPECT_EQ(log.count("Too many threads accessing mpsc queue"), 1);
    release.arrive_and_wait();
    for (auto& t : threads) t.join();

    // Ended threads whose rings still hold entries keep their slots...
    pushFromNewThread(q, 33, &accepted);
    EXPECT_FALSE(accepted);
    // ...until the consumer has drained them.
    int drained = 0;
    for (int v; q.pop(v);) ++drained;
    EXPECT_EQ(drained, 32);
    pushFromNewThread(q, 34, &accepted);
    EXPECT_TRUE(accepted);
    int v = 0;
    ASSERT_TRUE(q.pop(v));
    EXPECT_EQ(v, 34);
}

} // namespace
} // namespace vc
