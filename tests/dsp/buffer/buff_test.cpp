// The sample buffer: sharing, slicing, copying and their range errors (exact
// standard-output texts), and the size classes its storage is taken from.
#include "dsp/buffer/buff.h"
#include "dsp/buffer/pooled_allocator.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

namespace vc {
namespace {

template <class F>
std::string stdoutOf(F f)
{
    testing::internal::CaptureStdout();
    f();
    return testing::internal::GetCapturedStdout();
}

TEST(Buff, CountZeroHasNoStorage)
{
    const buff<float> b(0);
    EXPECT_EQ(b.size(), 0u);
    EXPECT_EQ(b.data(), nullptr);
    EXPECT_EQ(b.storage(), nullptr);
    const buff<complexf> d;
    EXPECT_EQ(d.data(), nullptr);
    EXPECT_EQ(d.storage(), nullptr);
}

TEST(Buff, FillValuesAndComplexParts)
{
    const buff<float> f(5, 2.5f);
    for (float v : f) EXPECT_EQ(v, 2.5f);
    const buff<complexf> c(3, 1.0f, -2.0f);
    for (const auto& v : c) EXPECT_EQ(v, complexf(1.0f, -2.0f));
    const buff<short> s(4, short{-7});
    for (short v : s) EXPECT_EQ(v, -7);
}

// The storage follows a shared-ownership header in the same block; every element
// type must still be naturally aligned there.
TEST(Buff, ElementsAreNaturallyAligned)
{
    EXPECT_EQ(reinterpret_cast<std::uintptr_t>(buff<double>(3).data()) % alignof(double), 0u);
    EXPECT_EQ(reinterpret_cast<std::uintptr_t>(buff<complexf>(3).data()) % alignof(complexf), 0u);
    EXPECT_EQ(reinterpret_cast<std::uintptr_t>(buff<float>(3).data()) % alignof(float), 0u);
}

TEST(Buff, CopiesAndSlicesShareElements)
{
    buff<float> a(8, 0.0f);
    const buff<float> copy = a;
    const buff<float> tail = a.slice(4, 4);
    buff<float> assigned;
    assigned = a;
    EXPECT_EQ(a.storage().use_count(), 4);
    copy[5] = 1.5f;
    EXPECT_EQ(a[5], 1.5f);
    EXPECT_EQ(tail[1], 1.5f);
    tail[3] = -1.0f;
    EXPECT_EQ(assigned[7], -1.0f);
    EXPECT_EQ(tail.data(), a.data() + 4);
}

// A moved-from buffer must not keep pointing at storage it no longer holds: a
// block moved out of would otherwise write through it after the new owner freed it.
TEST(Buff, MovingHandsTheViewOverAndEmptiesTheSource)
{
    buff<float> a(8, 1.0f);
    float* const data = a.data();
    buff<float> moved(std::move(a));
    EXPECT_EQ(moved.data(), data);
    EXPECT_EQ(moved.size(), 8u);
    EXPECT_EQ(moved.storage().use_count(), 1);
    EXPECT_EQ(a.data(), nullptr);
    EXPECT_EQ(a.size(), 0u);
    EXPECT_EQ(a.storage(), nullptr);

    buff<float> assigned(3, 0.0f);
    assigned = std::move(moved);
    EXPECT_EQ(assigned.data(), data);
    EXPECT_EQ(assigned.size(), 8u);
    EXPECT_TRUE(moved.empty());
    EXPECT_EQ(moved.data(), nullptr);
    a.fill(2.0f); // an empty view writes nothing
    for (float v : assigned) EXPECT_EQ(v, 1.0f);
}

struct sliceCase {
    std::uint32_t size, offset, count;
    bool valid;
};

TEST(Buff, SliceBounds)
{
    const sliceCase cases[] = {
        {10, 6, 4, true},            // ends exactly at the end
        {10, 7, 4, false},           // one element past
        {10, 10, 0, true},           // empty at the end, keeps the storage
        {10, 11, 0, false},          // starts past the end
        {10, 4294967295u, 2, false}, // offset + count wraps in 32 bits
        {10, 2, 4294967295u, false},
    };
    for (const auto& c : cases) {
        const buff<float> source(c.size, 1.0f);
        buff<float> s;
        const std::string out = stdoutOf([&] { s = source.slice(c.offset, c.count); });
        if (c.valid) {
            EXPECT_EQ(out, "") << c.offset << "+" << c.count;
            EXPECT_EQ(s.size(), c.count);
            EXPECT_EQ(s.storage(), source.storage());
            EXPECT_EQ(s.data(), source.data() + c.offset);
        } else {
            // A failed slice is empty: nothing a caller could write through.
            EXPECT_EQ(out, " buff slice error " + std::to_string(c.offset) + "  " + std::to_string(c.count) + "  " +
                               std::to_string(c.size) + " 4");
            EXPECT_EQ(s.size(), 0u);
            EXPECT_EQ(s.data(), nullptr);
            EXPECT_EQ(s.storage(), nullptr);
        }
    }
}

TEST(Buff, SliceErrorTextNamesTheElementSize)
{
    const buff<char> chars(10);
    EXPECT_EQ(stdoutOf([&] { (void)chars.slice(8, 4); }), " buff slice error 8  4  10 1");
    const buff<complexf> samples(10);
    EXPECT_EQ(stdoutOf([&] { (void)buff<complexf>(samples, 9, 2); }), " buff slice error 9  2  10 8");
}

TEST(Buff, CopyIntoLongerAndShorterDestinations)
{
    buff<float> src(512);
    for (std::uint32_t i = 0; i < 512; ++i) src[i] = float(i);
    buff<float> longer(600, -1.0f);
    EXPECT_EQ(stdoutOf([&] { src.copy(longer); }), "");
    EXPECT_EQ(longer[511], 511.0f);
    EXPECT_EQ(longer[512], -1.0f);

    buff<float> shorter(256, -1.0f);
    EXPECT_EQ(stdoutOf([&] { src.copy(shorter); }), " buff copy error512 > 256");
    for (float v : shorter) ASSERT_EQ(v, -1.0f);
}

struct copyToCase {
    std::uint32_t srcOffset, count, dstOffset;
    bool valid;
};

TEST(Buff, CopyToChecksBothRanges)
{
    const copyToCase cases[] = {
        {0, 8, 0, true},
        {4, 4, 4, true},
        {0, 0, 8, true},
        {0, 5, 4, false},          // destination too short
        {5, 4, 0, false},          // source too short: read past its end otherwise
        {4294967295u, 2, 0, false},
        {0, 2, 4294967295u, false},
    };
    for (const auto& c : cases) {
        buff<complexf> src(8);
        for (std::uint32_t i = 0; i < 8; ++i) src[i] = {float(i), 0.0f};
        buff<complexf> dst(8, -1.0f, 0.0f);
        const std::string out = stdoutOf([&] { src.copyTo(c.srcOffset, c.count, dst, c.dstOffset); });
        if (c.valid) {
            EXPECT_EQ(out, "");
            for (std::uint32_t i = 0; i < c.count; ++i) EXPECT_EQ(dst[c.dstOffset + i], src[c.srcOffset + i]);
        } else {
            EXPECT_EQ(out, "buff copyTo error ") << c.srcOffset << " " << c.count << " " << c.dstOffset;
            for (const auto& v : dst) ASSERT_EQ(v, complexf(-1.0f, 0.0f));
        }
    }
}

// The fast-convolution filter moves the second half of its block to the first
// half between two views of one storage.
TEST(Buff, CopyToBetweenViewsOfOneStorage)
{
    buff<float> block(8);
    for (std::uint32_t i = 0; i < 8; ++i) block[i] = float(i);
    block.copyTo(4, 4, block, 0);
    for (std::uint32_t i = 0; i < 4; ++i) EXPECT_EQ(block[i], float(i + 4));
    const buff<float> half = block.slice(4, 4);
    half.copyTo(0, 4, block, 0);
    EXPECT_EQ(block[0], 4.0f);
}

// The size classes of the allocator. The byte counts are those of a 32-bit build,
// where the ownership header in front of the elements is 20 bytes.
TEST(PooledAllocator, SizeClassesOfByteCounts)
{
    const struct {
        std::size_t bytes;
        unsigned sizeClass;
    } cases[] = {{1, 5},     {96, 5},    {97, 6},    {128, 6},    {129, 7},
                 {4116, 12}, {4160, 12}, {4161, 13}, {8212, 13},  {32788, 15},
                 {(std::size_t{1} << 32) + 64, 32}};
    for (const auto& c : cases) {
        EXPECT_EQ(pooledSizeClass(c.bytes), c.sizeClass) << c.bytes;
        EXPECT_GE(pooledBlockBytes(pooledSizeClass(c.bytes)), c.bytes);
    }
    EXPECT_EQ(pooledBlockBytes(5), 96u);
    EXPECT_EQ(pooledBlockBytes(13), 8256u);
}

TEST(PooledAllocator, FreedBlockIsTheNextOfItsClass)
{
    void* a = pooledAllocate(10);
    EXPECT_EQ(reinterpret_cast<std::uintptr_t>(a) % 32, 0u);
    pooledRelease(a, 10);
    void* b = pooledAllocate(96);
    EXPECT_EQ(b, a) << "1 and 96 bytes share class 5, last in first out";
    void* c = pooledAllocate(97);
    EXPECT_NE(c, a);
    pooledRelease(c, 97);
    pooledRelease(b, 96);
}

// The buffer gives its block back under the class it took it from: the next
// request of that class gets the same block, whatever header size this build has.
TEST(PooledAllocator, BufferBlockReturnsToItsClass)
{
    const struct {
        std::uint32_t samples;
        std::size_t classBytes; // a request in the class the table gives this buffer
    } cases[] = {{512, 4160}, {1024, 8256}, {4096, 32832}, {2, 96}};
    for (const auto& c : cases) {
        std::uintptr_t data = 0;
        {
            const buff<complexf> b(c.samples);
            data = reinterpret_cast<std::uintptr_t>(b.data());
        }
        void* block = pooledAllocate(c.classBytes);
        const auto start = reinterpret_cast<std::uintptr_t>(block);
        EXPECT_TRUE(start < data && data <= start + 64) << c.samples << " samples";
        pooledRelease(block, c.classBytes);
    }
}

} // namespace
} // namespace vc
