// The sample-array and raw-memory exports as the front end calls them,
// including sizes and handles it should not pass.
#include "dsp/buffer/array_handle.h"
#include "capi/c_interface.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <numeric>



namespace {

struct arrayType {
    const char* name;
    arrayHandle* (*create)(std::int32_t);
    void* (*data)(arrayHandle*);
    std::uint32_t (*size)(arrayHandle*);
    void (*destroy)(arrayHandle*);
    std::size_t elementBytes;
};

const arrayType arrayTypes[] = {
    {"complex", complexArray_create, complexArray_data, complexArray_size, complexArray_delete, 8},
    {"float", floatArray_create, floatArray_data, floatArray_size, floatArray_delete, 4},
    {"double", doubleArray_create, doubleArray_data, doubleArray_size, doubleArray_delete, 8},
};

TEST(ArrayExports, CreateSizesTable)
{
    const struct {
        std::int32_t n;
        std::uint32_t size;
    } cases[] = {{0, 0}, {-1, 0}, {-2147483647 - 1, 0}, {1, 1}, {1024, 1024}, {4097, 4097}};
    for (const auto& type : arrayTypes) {
        for (const auto& c : cases) {
            arrayHandle* h = type.create(c.n);
            ASSERT_NE(h, nullptr) << type.name << " " << c.n;
            EXPECT_EQ(type.size(h), c.size) << type.name << " " << c.n;
            if (c.size == 0) {
                EXPECT_EQ(type.data(h), nullptr) << type.name << " " << c.n;
            } else {
                ASSERT_NE(type.data(h), nullptr);
                // Every element is writable.
                std::memset(type.data(h), 0x5a, c.size * type.elementBytes);
            }
            type.destroy(h);
        }
    }
}

// The data, size and delete functions do not care about the element type.
TEST(ArrayExports, AccessorsServeEveryElementType)
{
    arrayHandle* h = complexArray_create(1024);
    EXPECT_EQ(floatArray_size(h), 1024u);
    EXPECT_EQ(doubleArray_size(h), 1024u);
    EXPECT_EQ(floatArray_data(h), complexArray_data(h));
    doubleArray_delete(h);
}

TEST(ArrayExports, NullHandlesDoNothing)
{
    for (const auto& type : arrayTypes) {
        EXPECT_EQ(type.data(nullptr), nullptr);
        EXPECT_EQ(type.size(nullptr), 0u);
        type.destroy(nullptr);
    }
}

// A handle the engine made from its own buffer shares the samples: deleting the
// handle leaves the engine's buffer intact, and the front end's writes are seen.
TEST(ArrayExports, HandlesShareStorageWithEngineBuffers)
{
    vc::buff<float> engineSide(16, 1.0f);
    arrayHandle* h = vc::makeArrayHandle(engineSide);
    static_cast<float*>(floatArray_data(h))[3] = 7.0f;
    EXPECT_EQ(engineSide[3], 7.0f);
    floatArray_delete(h);
    EXPECT_EQ(engineSide[3], 7.0f);
    EXPECT_EQ(engineSide.storage().use_count(), 1);

    arrayHandle* fromFront = floatArray_create(8);
    const vc::buff<float> kept = vc::arrayBuff<float>(fromFront);
    static_cast<float*>(floatArray_data(fromFront))[0] = 2.0f;
    floatArray_delete(fromFront);
    EXPECT_EQ(kept[0], 2.0f);
    EXPECT_EQ(kept.size(), 8u);
}

TEST(MemExports, AlignedBlocksAndCopies)
{
    void* block = mem_malloc(1000);
    ASSERT_NE(block, nullptr);
    EXPECT_EQ(reinterpret_cast<std::uintptr_t>(block) % 32, 0u);
    std::uint8_t source[1000];
    std::iota(source, source + 1000, std::uint8_t{0});
    EXPECT_EQ(mem_memcpy(block, source, 1000), block);
    EXPECT_EQ(std::memcmp(block, source, 1000), 0);
    mem_free(block);
    mem_free(nullptr);

    void* empty = mem_malloc(0);
    EXPECT_NE(empty, nullptr) << "a zero-byte request still gives a block to free";
    mem_free(empty);

    // Overlapping areas are copied as if through a temporary.
    std::uint8_t overlap[8] = {0, 1, 2, 3, 4, 5, 6, 7};
    mem_memcpy(overlap + 2, overlap, 6);
    const std::uint8_t expected[8] = {0, 1, 0, 1, 2, 3, 4, 5};
    EXPECT_EQ(std::memcmp(overlap, expected, 8), 0);

    std::uint8_t untouched[2] = {9, 9};
    EXPECT_EQ(mem_memcpy(untouched, nullptr, 2), untouched);
    EXPECT_EQ(mem_memcpy(nullptr, source, 2), nullptr);
    EXPECT_EQ(mem_memcpy(untouched, source, 0), untouched);
    EXPECT_EQ(untouched[0], 9);
}

} // namespace
