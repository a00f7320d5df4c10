// The keyboard modes' transmit text: edits of the unsent tail, the sent count, a full ring.
#include "modes/keyboard/text_queue.h"

#include <gtest/gtest.h>

#include <string>

#include "support/log_capture.h"

namespace vc {
namespace {

// Drains the queue until take() comes back empty; each character taken here also counts into
// sent().
std::string takeAll(textQueue& q)
{
    std::string out;
    while (const auto c = q.take()) out.push_back(static_cast<char>(*c));
    return out;
}

struct queueCase {
    const char* name;
    int takenBefore; // of "hello", before the second call
    const char* text;
    // Position of the text's first character on the scale of sent(). Appending starts at sent() -
    // base: with 2 sent and base 0, "hello there" loses its first two characters.
    std::int32_t base;
    const char* rest;
};

TEST(TextQueue, UnsentTextIsReplacedFromTheSentCount)
{
    // Where nothing is appended, the old unsent tail still goes: after one take and base 5, "ello"
    // is gone too. In the last row the start is 2147483648, one more than 32 bits signed can hold.
    const queueCase cases[] = {
        {"base at the sent count replaces all unsent text", 2, "world", 2, "world"},
        {"the whole text again after two went: the rest of it", 2, "hello there", 0, "llo there"},
        {"a base above the sent count appends nothing", 1, "xyz", 5, ""},
        {"a start at the text's end appends nothing", 3, "abc", 0, ""},
        {"a base far below: the start is past the text", 0, "abc", -2147483647 - 1, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        textQueue q;
        q.replaceUnsent("hello", 0, "test");
        for (int i = 0; i < c.takenBefore; ++i) q.take();
        q.replaceUnsent(c.text, c.base, "test");
        EXPECT_EQ(takeAll(q), c.rest);
        EXPECT_EQ(q.sent(), c.takenBefore + static_cast<std::int64_t>(std::string(c.rest).size()));
    }
}

TEST(TextQueue, AFullRingKeepsWhatItHoldsAndLogs)
{
    test::LogCapture log;
    textQueue q;
    std::string text;
    // The letters repeat every 26, so a lost or shifted character would show in the comparison.
    for (int i = 0; i < 2000; ++i) text.push_back(static_cast<char>('a' + i % 26));
    EXPECT_EQ(q.replaceUnsent(text, 0, "test"), 1023u);
    EXPECT_EQ(log.lines().size(), 1u);
    EXPECT_EQ(takeAll(q), text.substr(0, 1023));
}

TEST(TextQueue, HighBytesComeOutUnsigned)
{
    textQueue q;
    std::string text;
    for (int b = 0x80; b <= 0xFF; ++b) text.push_back(static_cast<char>(b));
    q.replaceUnsent(text, 0, "test");
    // Where char is signed, an unconverted 0x80 would come out as -128.
    for (int b = 0x80; b <= 0xFF; ++b) EXPECT_EQ(*q.take(), b);
}

} // namespace
} // namespace vc
