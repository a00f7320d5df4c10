#pragma once
// What the radio and an external driver program share: the header of the
// shared-memory block, the ten sample blocks after it, and the messages of the
// two queues. Both sides are separate programs built apart, so every offset is
// fixed and checked here at compile time.
//
// The readers below take what the driver wrote (a message of any length, a
// header whose fields it may set to anything) and give only values the radio
// can use. Pure; any thread.
#include <boost/interprocess/sync/spin/semaphore.hpp>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

namespace vc {

using extDriverSemaphore = boost::interprocess::ipcdetail::spin_semaphore;

struct ExtDriverBlock {
    extDriverSemaphore lockSem;   // guards the block being read
    extDriverSemaphore freeSem;   // blocks free for the driver
    extDriverSemaphore filledSem; // blocks filled by the driver
    std::uint8_t active;          // 1 while the radio runs
    std::uint8_t reserved0[3];
    std::int32_t sampleFormat; // 3: int16 pairs, 7: float pairs; the driver's
    std::int32_t pairsPerBlock;
    std::int32_t sampleRate;
    std::int32_t reserved1;
    std::uint64_t loFrequency; // Hz, the radio's
    std::int32_t reserved2;
    std::uint8_t reserved3;
    std::uint8_t reserved4; // 1
    std::uint16_t reserved5;
};

inline constexpr std::size_t extDriverHeaderBytes = 0x30;
inline constexpr std::size_t extDriverBlockBytes = 0x80000;
inline constexpr int extDriverBlocks = 10;
inline constexpr std::size_t extDriverSharedBytes = extDriverHeaderBytes + extDriverBlocks * extDriverBlockBytes;
// The most pairs a block holds in either format (float pairs: 8 bytes each).
inline constexpr std::int32_t extDriverMaxPairs = 65536;

static_assert(sizeof(extDriverSemaphore) == 4, "each semaphore is one 32-bit count");
static_assert(offsetof(ExtDriverBlock, lockSem) == 0x00);
static_assert(offsetof(ExtDriverBlock, freeSem) == 0x04);
static_assert(offsetof(ExtDriverBlock, filledSem) == 0x08);
static_assert(offsetof(ExtDriverBlock, active) == 0x0C);
static_assert(offsetof(ExtDriverBlock, sampleFormat) == 0x10);
static_assert(offsetof(ExtDriverBlock, pairsPerBlock) == 0x14);
static_assert(offsetof(ExtDriverBlock, sampleRate) == 0x18);
static_assert(offsetof(ExtDriverBlock, loFrequency) == 0x20);
static_assert(offsetof(ExtDriverBlock, reserved4) == 0x2D);
static_assert(sizeof(ExtDriverBlock) == extDriverHeaderBytes);
static_assert(extDriverSharedBytes == 0x500030);
static_assert(extDriverMaxPairs * 8 == extDriverBlockBytes);

// Offset of sample block b (0-9) in the shared memory.
constexpr std::size_t extDriverBlockOffset(int b) noexcept
{
    return extDriverHeaderBytes + static_cast<std::size_t>(b) * extDriverBlockBytes;
}

enum class extDriverCommand : std::int32_t { start = 1, refresh = 2, stop = 4, showGui = 10, pause = 11 };

struct ExtDriverCommandMessage {
    std::int32_t type; // 0
    std::int32_t code;
};
struct ExtDriverSettingMessage {
    std::int32_t type; // 2
    std::int32_t index;
    char text[128];
};
struct ExtDriverMessage {
    std::int32_t type;
    std::int32_t code;
    char unused[32];
    char text[132];
};
static_assert(sizeof(ExtDriverCommandMessage) == 8);
static_assert(sizeof(ExtDriverSettingMessage) == 136);
static_assert(sizeof(ExtDriverMessage) == 172);
static_assert(offsetof(ExtDriverMessage, text) == 40);

inline constexpr std::size_t extDriverQueueMessages = 100;
inline constexpr std::size_t extDriverQueueMessageBytes = sizeof(ExtDriverMessage);
// The longest setting piece the text field holds with its terminator.
inline constexpr std::size_t extDriverSettingMaxBytes = sizeof(ExtDriverSettingMessage::text) - 1;

// A driver message as the radio reads it.
struct extDriverNotice {
    std::int32_t type = 0;
    std::int32_t code = 0;
    // Type 1: the text, up to its NUL or the end of what was received.
    std::string text;
};

// Null for fewer than 8 bytes; bytes beyond the 172 of a message are ignored.
std::optional<extDriverNotice> readDriverMessage(const void* data, std::size_t received);

// The header fields the driver writes, each checked.
struct extDriverStream {
    std::int32_t format = 0;
    // 0-65536: a larger count is held to what a block can hold.
    std::int32_t pairs = 0;
    // 0 when the driver's value is outside 1 to 2^31 - 1.
    std::int32_t sampleRate = 0;
};
extDriverStream readDriverHeader(const volatile ExtDriverBlock& header) noexcept;

} // namespace vc
