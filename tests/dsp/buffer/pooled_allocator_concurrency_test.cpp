// Many threads taking and returning blocks of the same classes at once: no block
// is ever handed to two owners while live, and blocks freed on one thread are
// reused by others.
#include "dsp/buffer/buff.h"
#include "dsp/buffer/pooled_allocator.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <thread>
#include <vector>

namespace vc {
namespace {

constexpr int threadCount = 16;
constexpr int rounds = 2000;
constexpr int liveBlocks = 8;

struct stamp {
    std::uint64_t owner;
    std::uint64_t serial;
};

TEST(PooledAllocatorConcurrency, NoBlockIsLiveTwice)
{
    const std::size_t sizes[] = {40, 96, 200, 4116};
    std::atomic<long> overwritten{0};
    std::atomic<long> duplicates{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < threadCount; ++t) {
        threads.emplace_back([&, t] {
            std::uint64_t serial = 0;
            for (int r = 0; r < rounds; ++r) {
                const std::size_t bytes = sizes[(r + t) % 4];
                void* blocks[liveBlocks];
                stamp stamps[liveBlocks];
                for (int i = 0; i < liveBlocks; ++i) {
                    blocks[i] = pooledAllocate(bytes);
                    stamps[i] = {static_cast<std::uint64_t>(t), ++serial};
                    std::memcpy(blocks[i], &stamps[i], sizeof(stamp));
                    // The last bytes of the request too: a block too small for it would overlap the next one.
                    std::memcpy(static_cast<char*>(blocks[i]) + bytes - sizeof(stamp), &stamps[i], sizeof(stamp));
                }
                for (int i = 0; i < liveBlocks; ++i)
                    for (int j = 0; j < i; ++j)
                        if (blocks[i] == blocks[j]) ++duplicates;
                std::this_thread::yield();
                for (int i = 0; i < liveBlocks; ++i) {
                    stamp head{}, tail{};
                    std::memcpy(&head, blocks[i], sizeof(stamp));
                    std::memcpy(&tail, static_cast<char*>(blocks[i]) + bytes - sizeof(stamp), sizeof(stamp));
                    if (head.owner != stamps[i].owner || head.serial != stamps[i].serial ||
                        tail.owner != stamps[i].owner || tail.serial != stamps[i].serial)
                        ++overwritten;
                    pooledRelease(blocks[i], bytes);
                }
            }
        });
    }
    for (auto& th : threads) th.join();
    EXPECT_EQ(duplicates.load(), 0);
    EXPECT_EQ(overwritten.load(), 0);
}

// Buffers made on one thread and dropped on another (the receive thread hands
// blocks to the strands): the reference count and the block's return are safe.
TEST(PooledAllocatorConcurrency, BuffersDroppedOnOtherThreads)
{
    constexpr int perThread = 500;
    std::vector<std::vector<buff<float>>> handed(threadCount);
    for (int t = 0; t < threadCount; ++t)
        for (int i = 0; i < perThread; ++i) handed[t].emplace_back(256, float(t));

    std::atomic<long> wrong{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < threadCount; ++t) {
        threads.emplace_back([&, t] {
            // Each thread drops the copies of another thread's buffers and makes its own.
            auto mine = std::move(handed[(t + 1) % threadCount]);
            for (auto& b : mine) {
                if (b[255] != float((t + 1) % threadCount)) ++wrong;
                b = buff<float>();
                const buff<float> fresh(256, float(t));
                if (fresh[0] != float(t)) ++wrong;
            }
        });
    }
    for (auto& th : threads) th.join();
    EXPECT_EQ(wrong.load(), 0);
}

} // namespace
} // namespace vc
