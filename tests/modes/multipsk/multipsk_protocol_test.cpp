// MultiPSK framing: bodies out of a stream cut anywhere, the frames the bridge
// writes byte for byte, and the streams that can no longer be framed.
#include "modes/multipsk/multipsk_protocol.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>


namespace vc {
namespace {

using multipsk::reader;

// A literal with NUL bytes must come in as a std::string of stated length; converted directly, it
// would end at the first NUL.
std::vector<char> bytes(std::string_view s) { return {s.begin(), s.end()}; }

std::vector<char> cat(std::initializer_list<std::vector<char>> parts)
{
    std::vector<char> all;
    for (const auto& p : parts) all.insert(all.end(), p.begin(), p.end());
    return all;
}

// The count field and the real number of payload bytes are set apart, so a test can make them
// disagree. The frame's own length follows the real size: 8 + 4 + payload.
std::vector<char> txData(std::uint32_t count, std::size_t payload)
{
    std::vector<char> p;
    multipsk::appendU32(p, count);
    p.resize(4 + payload, '\x11');
    return multipsk::frame("TXHWdata", p);
}

struct parsed {
    std::vector<std::vector<char>> bodies;
    reader::status last = reader::status::ok;
    std::string why;
};

// Feeds the stream to a new reader in pieces of `segment` bytes, the last one shorter, and stops
// at the first status other than ok. `segment` must be above 0, or the loop would not advance.
parsed parse(const std::vector<char>& stream, std::size_t segment)
{
    reader r;
    parsed out;
    for (std::size_t at = 0; at < stream.size() && out.last == reader::status::ok; at += segment) {
        const std::size_t n = std::min(segment, stream.size() - at);
        out.last = r.feed(std::span<const char>(stream.data() + at, n),
                          [&](std::vector<char> b) { out.bodies.push_back(std::move(b)); });
    }
    out.why = r.why();
    return out;
}

TEST(MultiPskFrames, RepliesAreByteForByte)
{
    const std::vector<char> capa = multipsk::capabilities(true);
    ASSERT_EQ(capa.size(), 56u);
    // 0x34 is 52, the body without its 4 length bytes. Each text follows its own length byte. The
    // literals are split so that a hex escape does not swallow the digits after it, and the final
    // empty text is added separately because a NUL would end the literal.
    const std::string expected = std::string("\x34\0\0\0HWMPcapa", 12) + "\x08VelkoSDR\x03" "2.0\x05Hello\x01" "5\x05" "48000\x0f" "24000..40000000" +
                                 std::string(1, '\0');
    EXPECT_EQ(std::string(capa.begin(), capa.end()), expected);
    const std::vector<char> three = multipsk::capabilities(false);
    // Skips the 12 bytes of length and tag, three texts with their length bytes (9, 4 and 6), and
    // the length byte of the fourth: index 32 is the only digit that tells the two answers apart.
    EXPECT_EQ(three[12 + 9 + 4 + 6 + 1], '3');
    const char v = 1;
    EXPECT_EQ(multipsk::frame("Pversion", std::span<const char>(&v, 1)), bytes(std::string("\x09\0\0\0Pversion\x01", 13)));
    EXPECT_EQ(multipsk::frame("Received"), bytes(std::string("\x08\0\0\0Received", 12)));
}

TEST(MultiPskReader, BodiesComeWholeHoweverTheStreamIsCut)
{
    const std::vector<char> stream = cat({multipsk::frame("HWMPcapa"), txData(2048, 2048),
                                          multipsk::frame("Pversion", bytes("abc1")), multipsk::frame("SwitchTX")});
    const parsed whole = parse(stream, stream.size());
    ASSERT_EQ(whole.bodies.size(), 4u);
    // 8 of tag, 4 of count and 2048 of samples.
    EXPECT_EQ(whole.bodies[1].size(), 2060u);
    EXPECT_EQ(std::string(whole.bodies[2].begin(), whole.bodies[2].end()), "Pversionabc1");
    // 1, 3 and 7 cut inside the length, tag and count; 12 ends exactly with the first frame and 13
    // takes one byte of the next; 4096 exceeds the whole stream of 2104 bytes.
    for (std::size_t segment : {1u, 3u, 7u, 12u, 13u, 4096u}) {
        const parsed cut = parse(stream, segment);
        EXPECT_EQ(cut.last, reader::status::ok) << segment;
        EXPECT_EQ(cut.bodies, whole.bodies) << segment;
    }
}

TEST(MultiPskReader, ATxCountShorterThanTheFrameEndsTheBodyAtTheCount)
{
    // N says 2060, the count 1024: the body is 1036 bytes and the rest reads as the next length.
    std::vector<char> stream = txData(1024, 1024);
    // 2060 is 0x080C, so only the two low bytes of the length change; the upper two are already 0.
    stream[0] = static_cast<char>(2060 & 0xff);
    stream[1] = static_cast<char>(2060 >> 8);
    stream = cat({stream, multipsk::frame("SwitchRX")});
    testing::internal::CaptureStdout();
    // Byte by byte, yet the mismatch must be printed just once.
    const parsed p = parse(stream, 1);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "2060 1024 xxxx\r\n");
    ASSERT_EQ(p.bodies.size(), 2u);
    EXPECT_EQ(p.bodies[0].size(), 1036u);
    EXPECT_EQ(std::string(p.bodies[1].begin(), p.bodies[1].end()), "SwitchRX");
}

// The name becomes part of the test's name, so it may hold only letters, digits and underscores.
struct droppedCase {
    const char* name;
    std::vector<char> stream;
    std::string line;
};

class MultiPskUnframeable : public ::testing::TestWithParam<droppedCase> {};

TEST_P(MultiPskUnframeable, SaysWhyAndDropsTheConnection)
{
    // The reason must be the same whether the bytes trickle in singly or arrive in one piece.
    for (std::size_t segment : {std::size_t{1}, GetParam().stream.size()}) {
        const parsed p = parse(GetParam().stream, segment);
        EXPECT_EQ(p.last, reader::status::dropped);
        EXPECT_TRUE(p.bodies.empty());
        EXPECT_EQ(p.why, GetParam().line);
    }
}

// Filler follows the length, so the length alone must cause the drop.
std::vector<char> lengthOnly(std::uint32_t n)
{
    std::vector<char> v;
    multipsk::appendU32(v, n);
    v.resize(64, 'x');
    return v;
}

// 200 bytes hold more than the 4 + 100 that the length announces, so only the count can be at
// fault. A count of 16373 makes a body of 16373 + 12 = 16385, one past the limit of 16384.
std::vector<char> txWithLength(std::uint32_t n, std::uint32_t count)
{
    std::vector<char> v;
    multipsk::appendU32(v, n);
    const std::string tag = "TXHWdata";
    v.insert(v.end(), tag.begin(), tag.end());
    multipsk::appendU32(v, count);
    v.resize(200, '\0');
    return v;
}

INSTANTIATE_TEST_SUITE_P(
    Streams, MultiPskUnframeable,
    ::testing::Values(
        droppedCase{"length_20000", lengthOnly(20000), "tcp bad len 20000"},
        droppedCase{"length_4G", lengthOnly(0xffffffffu), "tcp bad len 4294967295"},
        // c + 12 wraps in 32 bits to 8, under the 12 bytes already read.
        droppedCase{"count_wraps", txWithLength(100, 0xfffffffcu), "tcp bad TXHWdata count 4294967292 in a body of 100"},
        droppedCase{"count_past_16384", txWithLength(100, 16373), "tcp bad TXHWdata count 16373 in a body of 100"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(MultiPskText, PeerTextIsEscapedAndCut)
{
    // Three bytes need escaping, at four characters each; the backslash is one of them, so an
    // escape in the log cannot be confused with the peer's own text.
    const std::string raw = std::string("ok\x01\n\\") + std::string(100, 'a');
    const std::string e = multipsk::escaped(std::span<const char>(raw.data(), raw.size()));
    EXPECT_EQ(e.substr(0, 18), "ok\\x01\\x0a\\x5caaaa");
    // The cut counts raw bytes, not escaped characters: 2 + 3 + 59 = 64 bytes are kept and become
    // 73 characters.
    EXPECT_EQ(e.size(), 2u + 12u + 59u);
}

} // namespace
} // namespace vc
