// The two recording forms byte for byte, their conversions, and a file that
// cannot be written reported as such.
#include "modes/jt/recording_writers.h"
#include "modes/ft8/wav_reader.h"
#include "tests/support/log_capture.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <limits>

#include <unistd.h>

namespace vc::jt {
namespace {

namespace fs = std::filesystem;

// Writes small captures with the .wav and .c2 writers into a folder of the test's own, then reads
// the files back as raw bytes through this helper, so header fields and stored values are compared
// as they lie on disk. One test reads a file with the decoder's own reader instead, and the last
// gives the writers paths that must fail. The expected bytes are in little-endian order.
std::vector<unsigned char> bytesOf(const fs::path& p)
{
    std::ifstream f(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(f), {}};
}

buff<float> values(std::initializer_list<float> v)
{
    buff<float> b(static_cast<std::uint32_t>(v.size()));
    std::uint32_t i = 0;
    for (float x : v) b[i++] = x;
    return b;
}

class RecordingWriters : public ::testing::Test {
protected:
    void SetUp() override
    {
        dir_ = fs::temp_directory_path() / ("vc-writers-" + std::to_string(::getpid()));
        fs::create_directories(dir_);
    }
    void TearDown() override { fs::remove_all(dir_); }
    fs::path dir_;
};

TEST_F(RecordingWriters, WavHeaderAndSamplesByteForByte)
{
    const auto p = dir_ / "a.wav";
    ASSERT_TRUE(writeWavFile(p.string(), values({1.0f, -2.0f}), 100.0f, false));
    // The size at offset 4 is 36 + 4 data bytes = 40. 0x2EE0 is the rate of 12000 and 0x5DC0 the
    // 24000 bytes per second of 16-bit mono. The gain of 100 turns 1 into 100 and -2 into -200,
    // stored as 0xFF38.
    const std::vector<unsigned char> expected = {
        'R', 'I', 'F', 'F', 40, 0, 0, 0, 'W', 'A', 'V', 'E', 'f', 'm', 't', ' ', 16, 0, 0, 0, 1, 0, 1, 0,
        0xE0, 0x2E, 0, 0, 0xC0, 0x5D, 0, 0, 2, 0, 16, 0, 'd', 'a', 't', 'a', 4, 0, 0, 0,
        100, 0, 0x38, 0xFF};
    EXPECT_EQ(bytesOf(p), expected);
}

TEST_F(RecordingWriters, WavConversionClipsTruncatesAndZeroesWhatIsNotFinite)
{
    struct {
        float value;
        bool clip;
        std::int16_t stored;
    } cases[] = {
        {40000.7f, true, 32766},  {-40000.7f, true, -32766}, {123.9f, true, 123},   {-123.9f, true, -123},
        {123.9f, false, 123},     {-123.9f, false, -123},    {32766.9f, true, 32766}, {-0.9f, false, 0},
        {std::numeric_limits<float>::quiet_NaN(), true, 0},  {std::numeric_limits<float>::infinity(), false, 0},
        {-std::numeric_limits<float>::infinity(), true, 0}, {40000.7f, false, 0}, {std::numeric_limits<float>::quiet_NaN(), false, 0},
    };
    for (const auto& c : cases) {
        const auto p = dir_ / "c.wav";
        ASSERT_TRUE(writeWavFile(p.string(), values({c.value}), 1.0f, c.clip));
        const auto b = bytesOf(p);
        ASSERT_EQ(b.size(), 46u);
        EXPECT_EQ(static_cast<std::int16_t>(b[44] | b[45] << 8), c.stored) << c.value << " clip " << c.clip;
    }
    // A silent period's gain (1 / peak 0) times its zeros: zeros, not NaN cast to int16.
    const float gain = 32000.0f / 0.0f;
    const auto p = dir_ / "silent.wav";
    ASSERT_TRUE(writeWavFile(p.string(), values({0.0f, 0.0f, 0.0f}), gain, false));
    const auto b = bytesOf(p);
    EXPECT_TRUE(std::all_of(b.begin() + 44, b.end(), [](unsigned char x) { return x == 0; }));
}

TEST_F(RecordingWriters, EmptyCapturesGiveBareHeaders)
{
    const auto wav = dir_ / "e.wav";
    const auto c2 = dir_ / "e.c2";
    ASSERT_TRUE(writeWavFile(wav.string(), buff<float>(), 1.0f, true));
    ASSERT_TRUE(writeC2File(c2.string(), buff<float>(), 1.0f, 14.074));
    const auto w = bytesOf(wav);
    ASSERT_EQ(w.size(), 44u);
    // The size field leaves out the first 8 bytes of the file, so a bare 44-byte header states 36.
    EXPECT_EQ(w[4], 36);
    EXPECT_EQ(w[40] | w[41] | w[42] | w[43], 0);
    EXPECT_EQ(bytesOf(c2).size(), 26u);
}

// The header is 14 zero bytes, a 4-byte integer and an 8-byte frequency, 26 bytes in all. Values
// follow as floats with the gain applied: 0.25 * 4 is 1, and the last is (6 - 3) * 4 = 12 because
// 151199 % 7 is 6.
TEST_F(RecordingWriters, C2HeaderAndValues)
{
    buff<float> iq(151200);
    for (std::uint32_t i = 0; i < iq.size(); ++i) iq[i] = static_cast<float>(i % 7) - 3.0f;
    iq[0] = 0.25f;
    const auto p = dir_ / "a.c2";
    ASSERT_TRUE(writeC2File(p.string(), iq, 4.0f, 14.074));
    const auto b = bytesOf(p);
    ASSERT_EQ(b.size(), 26u + 4u * 151200u);
    EXPECT_TRUE(std::all_of(b.begin(), b.begin() + 14, [](unsigned char x) { return x == 0; }));
    std::int32_t two;
    // The fields sit at offsets such as 14 and 18 that need not suit their types' alignment, so
    // they are copied out and not read through a cast pointer.
    std::memcpy(&two, b.data() + 14, 4);
    EXPECT_EQ(two, 2);
    double mhz;
    std::memcpy(&mhz, b.data() + 18, 8);
    EXPECT_EQ(mhz, 14.074);
    float first, last;
    std::memcpy(&first, b.data() + 26, 4);
    std::memcpy(&last, b.data() + b.size() - 4, 4);
    EXPECT_EQ(first, 1.0f);
    EXPECT_EQ(last, (static_cast<float>(151199 % 7) - 3.0f) * 4.0f);
}

TEST_F(RecordingWriters, TheDecodersReaderTakesWhatTheWavWriterMakes)
{
    buff<float> s(5000);
    // Whole numbers from -100 to 99 times 10 fit 16 bits without rounding, which allows an exact
    // comparison.
    for (std::uint32_t i = 0; i < s.size(); ++i) s[i] = static_cast<float>(static_cast<int>(i % 200) - 100);
    const auto p = dir_ / "r.wav";
    ASSERT_TRUE(writeWavFile(p.string(), s, 10.0f, true));
    std::vector<float> back(6000);
    // The reader takes the buffer's size in this variable and leaves the number of samples read in
    // it, 5000 here.
    int capacity = 6000;
    std::uint32_t rate = 0;
    ASSERT_EQ(ft8::readWavFile(p.c_str(), back.data(), capacity, rate), ft8::wavReadOk);
    EXPECT_EQ(capacity, 5000);
    EXPECT_EQ(rate, 12000u);
    for (int i = 0; i < 5000; ++i) ASSERT_EQ(back[static_cast<std::size_t>(i)], s[static_cast<std::uint32_t>(i)] * 10.0f) << i;
}

TEST_F(RecordingWriters, AFileThatCannotBeWrittenIsReportedWithItsPathAndReason)
{
    test::LogCapture log;
    const auto p = dir_ / "no-such-folder" / "x.wav";
    EXPECT_FALSE(writeWavFile(p.string(), values({1.0f}), 1.0f, true));
    EXPECT_FALSE(writeC2File((dir_ / "no-such-folder" / "x.c2").string(), values({1.0f}), 1.0f, 7.0));
    const auto lines = log.lines();
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_NE(lines[0].find(p.string()), std::string::npos) << lines[0];
    EXPECT_NE(lines[0].find("No such file or directory"), std::string::npos) << lines[0];
    // This device opens normally and then refuses writes for lack of space, so a writer that
    // checked only the open would report success. It doesn't exist on every platform, hence the
    // condition.
    if (fs::exists("/dev/full")) {
        EXPECT_FALSE(writeWavFile("/dev/full", values({1.0f, 2.0f}), 1.0f, true)) << "a full disk is a failure";
    }
}

} // namespace
} // namespace vc::jt
