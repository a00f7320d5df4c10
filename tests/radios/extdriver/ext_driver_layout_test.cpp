/*
 * Checks the pieces of the driver protocol that need no running driver: decoding messages and the
 * block header, accepting keys and programs, splitting settings, and converting sample pairs while
 * tracking their peak. The inputs are built by hand, often as raw bytes, so that lengths and
 * values can be tried which a well-behaved driver would not send. The launch checks also touch the
 * file system, where a temporary file without execute permission serves as a bad program.
 */
#include "radios/extdriver/ext_driver_layout.h"

#include <sys/stat.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <limits>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "radios/extdriver/driver_launch.h"
#include "radios/extdriver/ext_driver_converters.h"

namespace vc {
namespace {

using strings = std::vector<std::string>;

// Lays out a message by hand: type at byte 0, code at 4, text from 40, zeros elsewhere. What does
// not fit is dropped, so size 44 keeps four characters of the text.
std::vector<unsigned char> message(std::int32_t type, std::int32_t code, const std::string& text, std::size_t size)
{
    std::vector<unsigned char> m(size, 0);
    std::memcpy(m.data(), &type, std::min<std::size_t>(4, size));
    if (size >= 8) std::memcpy(m.data() + 4, &code, 4);
    for (std::size_t k = 0; k < text.size() && 40 + k < size; ++k) m[40 + k] = static_cast<unsigned char>(text[k]);
    return m;
}

TEST(ExtDriverMessages, ReadWithinWhatArrived)
{
    // Seven bytes are one short of the two 4-byte fields, so nothing is returned; eight are
    // enough.
    EXPECT_FALSE(readDriverMessage(message(0, 0, "", 7).data(), 7));
    const auto ready = readDriverMessage(message(0, 0, "", 8).data(), 8);
    ASSERT_TRUE(ready);
    EXPECT_EQ(ready->type, 0);
    EXPECT_EQ(ready->code, 0);
    // A reply cut short ends with what arrived; one without a terminator at the message's end.
    EXPECT_EQ(readDriverMessage(message(1, 0, "gain=40", 44).data(), 44)->text, "gain");
    EXPECT_EQ(readDriverMessage(message(1, 0, "gain=40", 172).data(), 172)->text, "gain=40");
    // 172 less 40 leaves 132 bytes, all of them text, so the length has to end the string.
    EXPECT_EQ(readDriverMessage(message(1, 0, std::string(132, 'u'), 172).data(), 172)->text, std::string(132, 'u'));
    EXPECT_EQ(readDriverMessage(message(1, 0, "", 8).data(), 8)->text, "");
    // Only a type-1 message carries a text.
    EXPECT_EQ(readDriverMessage(message(9, 9, "odd", 172).data(), 172)->text, "");
}

TEST(ExtDriverHeader, FieldsTheDriverWritesAreHeldToWhatTheRadioCanUse)
{
    // Zeroed bytes with the block's size and alignment take the place of shared memory; the header
    // is read without building the semaphores.
    alignas(ExtDriverBlock) unsigned char raw[sizeof(ExtDriverBlock)] = {};
    auto& h = *reinterpret_cast<ExtDriverBlock*>(raw);
    struct fieldCase {
        std::int32_t pairs, rate, wantPairs, wantRate;
    };
    // Pairs are held to 0..65536, so 65537 becomes 65536 and -1 becomes 0. A negative rate reads
    // as 0, but a large one passes unchanged.
    for (const fieldCase c : {fieldCase{16384, 2400000, 16384, 2400000}, fieldCase{65536, 1, 65536, 1},
                              fieldCase{65537, 0, 65536, 0}, fieldCase{-1, -5, 0, 0},
                              fieldCase{0x7fffffff, 0x7fffffff, 65536, 0x7fffffff}}) {
        h.pairsPerBlock = c.pairs;
        h.sampleRate = c.rate;
        h.sampleFormat = 7;
        const extDriverStream s = readDriverHeader(h);
        EXPECT_EQ(s.pairs, c.wantPairs) << c.pairs;
        EXPECT_EQ(s.sampleRate, c.wantRate) << c.rate;
        EXPECT_EQ(s.format, 7);
    }
    // A block takes 0x80000 bytes, which is 65536 pairs of two 4-byte floats, the largest count
    // the header check lets through.
    EXPECT_EQ(extDriverBlockOffset(9), 0x30u + 9u * 0x80000u);
}

TEST(ExtDriverLaunch, KeysAndPrograms)
{
    // The last key has 64 characters, the longest accepted; 65 are refused below.
    for (const char* good : {"a", "RTL_1-x", "0123456789012345678901234567890123456789012345678901234567890123"})
        EXPECT_TRUE(validDriverKey(good)) << good;
    for (const std::string& bad : {std::string(), std::string("a;touch x"), std::string("a b"), std::string("../k"),
                                  std::string("k/"), std::string(65, 'k'), std::string("k\n"), std::string("\xc3\xa9")})
        EXPECT_FALSE(validDriverKey(bad)) << bad;
    EXPECT_EQ(driverExeProblem("/bin/true"), "");
    EXPECT_EQ(driverExeProblem("true"), "not an absolute path");
    EXPECT_EQ(driverExeProblem(""), "not an absolute path");
    EXPECT_EQ(driverExeProblem("/nonexistent/driver"), "not an executable file");
    const std::string plain = ::testing::TempDir() + "/vc_plain_file";
    std::ofstream(plain) << "#!/bin/sh\n";
    ::chmod(plain.c_str(), 0644);
    EXPECT_EQ(driverExeProblem(plain), "not an executable file");
    std::remove(plain.c_str());
    // A directory usually carries execute bits, so permission alone would not rule it out.
    EXPECT_EQ(driverExeProblem("/tmp"), "not an executable file");
    EXPECT_EQ(driverArguments("/opt/d", "k"), (strings{"/opt/d", "Run", "k"}));
}

TEST(ExtDriverLaunch, SettingsSplitAtEveryComma)
{
    // An empty string gives no pieces at all, yet empty pieces beside commas are kept: "a,,b,"
    // gives four.
    EXPECT_TRUE(splitDeviceSettings("").empty());
    EXPECT_EQ(splitDeviceSettings("a,b"), (strings{"a", "b"}));
    EXPECT_EQ(splitDeviceSettings("a"), (strings{"a"}));
    EXPECT_EQ(splitDeviceSettings("a,,b,"), (strings{"a", "", "b", ""}));
}

} // namespace
} // namespace vc

namespace vc {
namespace {

TEST(ExtDriverConverters, PairsScaleAndThePeakReadsIAlone)
{
    // The filler keeps its place between calls: two pairs, then the third. The peak is the largest
    // unscaled |I|, here 200 from -200; the -32768 is a Q and does not count.
    const std::int16_t shorts[] = {100, -32768, -200, 5, 7, 9};
    complexf out[3];
    int16PairFiller a(shorts, 0.5f);
    a(out, 2);
    a(out + 2, 1);
    EXPECT_EQ(out[0], complexf(50.0f, -16384.0f));
    EXPECT_EQ(out[2], complexf(3.5f, 4.5f));
    EXPECT_EQ(a.peak(), 200.0);

    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float floats[] = {0.25f, 9.0f, -0.5f, 0.0f, nan, 1.0f, -std::numeric_limits<float>::infinity(), 0.0f};
    floatPairFiller b(floats, 2.0f);
    b(out, 3);
    EXPECT_EQ(out[0], complexf(0.5f, 18.0f));
    EXPECT_EQ(b.peak(), 0.5);
    b(out, 1);
    EXPECT_EQ(b.peak(), std::numeric_limits<double>::infinity());
}

} // namespace
} // namespace vc
