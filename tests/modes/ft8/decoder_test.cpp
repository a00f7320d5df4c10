// The period decoder's file handling, geometry and search, and messages we
// synthesise from the peer's tones coming back bit for bit.
#include "dsp/fft/fft.h"
#include "modes/ft8/period_decoder.h"
#include "modes/ft8/soft_bits.h"
#include "modes/ft8/sync_search.h"
#include "modes/ft8/waterfall.h"
#include "modes/ft8/wav_reader.h"
#include "tests/modes/ft8/jt_peers.h"

#include <gtest/gtest.h>

#include <limits>
#include <random>
#include <set>

namespace vc::ft8 {
namespace {

namespace fs = std::filesystem;

// Each test gets its own fixture object, so the files one test writes are gone before the next one
// starts. Tests that need only a waterfall built in memory use the same fixture and leave the
// directory empty.
class Ft8Decoder : public ::testing::Test {
protected:
    void SetUp() override { dir_ = test::scratchDir("ft8-decoder"); }
    // The framework runs this even when an ASSERT ends the test body early, so a failed test
    // leaves no WAV files behind.
    void TearDown() override { fs::remove_all(dir_); }

    // Builds the path and creates nothing, which is why a name that was never written can stand
    // for a missing file.
    fs::path file(const std::string& name) const { return dir_ / name; }

    // Noise of rms `sigma` (16-bit units), the same every run.
    static std::vector<float> noise(std::size_t n, float sigma, unsigned seed = 7)
    {
        // The generator is local and seeded on each call, so the samples don't depend on which
        // tests ran before.
        std::mt19937 rng(seed);
        std::normal_distribution<float> d(0.0f, sigma);
        std::vector<float> out(n);
        for (auto& s : out) s = d(rng);
        return out;
    }

    fs::path dir_;
};

TEST_F(Ft8Decoder, GeometryOfAPeriod)
{
    // Bins are half the samples in a symbol: FT8 has 1920 at 12 kHz (0.16 s), so 960, and FT4 has
    // 576, so 288. Blocks are fewer than the symbols that fit: 180000 / 1920 is 93.75, yet 92 are
    // expected. At 5 Hz a symbol would be 0.8 of a sample, which leaves no bins.
    struct {
        jtMode mode;
        int count;
        std::uint32_t rate;
        std::int64_t bins, blocks;
    } cases[] = {
        {jtMode::ft8, 151200, 12000, 960, 77},
        {jtMode::ft8, 180000, 12000, 960, 92},
        {jtMode::ft4, 90000, 12000, 288, 154},
        {jtMode::js8, 180000, 12000, 960, 92},
        {jtMode::ft8, 180000, 5, 0, 0},
    };
    for (const auto& c : cases) {
        const auto g = geometryOf(c.mode, c.count, c.rate);
        EXPECT_EQ(g.bins, c.bins) << c.count << " at " << c.rate;
        // Without bins the block count is not part of the contract, so the 5 Hz row is held to its
        // bins alone.
        if (c.bins > 0) EXPECT_EQ(g.blocks, c.blocks) << c.count << " at " << c.rate;
    }
}

TEST_F(Ft8Decoder, RejectsFilesItCannotRead)
{
    const std::vector<float> samples(1000, 100.0f);
    // Each row departs in one respect from a file that can be read (12 kHz, mono, 16 bits, a
    // 16-byte fmt chunk), so a refusal points to that property. The last row is one sample over
    // the 180000 that FT8 and JS8 accept.
    struct {
        const char* name;
        std::uint32_t rate;
        std::uint16_t channels, bits;
        std::uint32_t fmt;
        std::size_t count;
    } cases[] = {
        {"fmt18.wav", 12000, 1, 16, 18, 1000}, {"stereo.wav", 12000, 2, 16, 16, 1000},
        {"8bit.wav", 12000, 1, 8, 16, 1000},   {"long-ft8.wav", 12000, 1, 16, 16, 180001},
    };
    // The decoders are not told the length of this array, so a caller must provide room for
    // maxRecords records.
    decodedRecord out[maxRecords];
    for (const auto& c : cases) {
        test::writeWav(file(c.name), std::vector<float>(c.count, 10.0f), c.rate, c.channels, c.bits, c.fmt);
        EXPECT_EQ(decodeFt8(file(c.name).c_str(), out), -1) << c.name;
        EXPECT_EQ(decodeJs8(file(c.name).c_str(), out), -1) << c.name;
    }
    test::writeWav(file("long-ft4.wav"), std::vector<float>(90001, 10.0f));
    EXPECT_EQ(decodeFt4(file("long-ft4.wav").c_str(), out), -1);
    // Exactly 90000 samples is the longest FT4 period. Its result must be 0, read but nothing
    // decoded, as distinct from the -1 of a file that was refused.
    test::writeWav(file("fits-ft4.wav"), std::vector<float>(90000, 0.0f));
    EXPECT_EQ(decodeFt4(file("fits-ft4.wav").c_str(), out), 0);
    EXPECT_EQ(decodeFt8(file("missing.wav").c_str(), out), -1);
    EXPECT_EQ(decodeFt8(nullptr, out), -1);
    // The file was read successfully above, so the -1 here comes from the null output.
    EXPECT_EQ(decodeFt8(file("fits-ft4.wav").c_str(), nullptr), -1);

    std::vector<float> buffer(100);
    // The capacity goes in as the room available and comes back as the samples read. It is one
    // less than the file's 100 samples, while the buffer itself holds all 100.
    int capacity = 99;
    std::uint32_t rate = 0;
    test::writeWav(file("hundred.wav"), std::vector<float>(100, 1.0f));
    EXPECT_EQ(readWavFile(file("hundred.wav").c_str(), buffer.data(), capacity, rate), wavTooLong);
}

TEST_F(Ft8Decoder, ATruncatedFileGivesTheSamplesItHolds)
{
    std::vector<float> ramp(1000);
    // The values run from -500 to 499, so a sample's value tells its index.
    for (std::size_t i = 0; i < ramp.size(); ++i) ramp[i] = static_cast<float>(i) - 500.0f;
    test::writeWav(file("ramp.wav"), ramp, 8000);
    // Keeps the 44-byte header, 600 whole samples and one byte of the next. The header still
    // announces 1000 samples, so the reader has to go by what it can read and drop the half
    // sample.
    fs::resize_file(file("ramp.wav"), 44 + 2 * 600 + 1);
    std::vector<float> buffer(2000, 99.0f);
    int capacity = 2000;
    std::uint32_t rate = 0;
    ASSERT_EQ(readWavFile(file("ramp.wav").c_str(), buffer.data(), capacity, rate), wavReadOk);
    EXPECT_EQ(capacity, 600);
    EXPECT_EQ(rate, 8000u);
    EXPECT_EQ(buffer[0], -500.0f);
    // Sample 599 is 599 - 500 = 99, the same number as the fill. Sample 600 would have been 100,
    // so the 99 below shows that nothing was written past the count.
    EXPECT_EQ(buffer[599], 99.0f);
    EXPECT_EQ(buffer[600], 99.0f);
}

TEST_F(Ft8Decoder, RatesWithoutBinsOrBlocksGiveNothingAndMakeNoTransform)
{
    // A rate of 5 Hz gives no bins; 4 GHz gives bins of which 180000 samples
    // fill no block, and must not make a plan for an FFT of 1.4e9 points.
    const std::size_t plans = fftPlanCacheSize();
    decodedRecord out[maxRecords];
    for (std::uint32_t rate : {0u, 5u, 4000000000u, 100000u}) {
        // At 100 kHz a symbol of 0.16 s is 16000 samples, so 39999 is one sample short of two and
        // a half symbols. This is the case that has bins but still too few samples for a block.
        test::writeWav(file("rate.wav"), std::vector<float>(rate == 100000u ? 39999 : 180000, 1000.0f), rate);
        EXPECT_EQ(decodeFt8(file("rate.wav").c_str(), out), 0) << rate;
    }
    // Compared with the size at the start, since earlier tests in the same process may already
    // have left plans in the cache.
    EXPECT_EQ(fftPlanCacheSize(), plans);
}

TEST_F(Ft8Decoder, SilenceHasNoiseLevel40AndNoCandidates)
{
    const std::vector<float> silence(180000, 0.0f);
    waterfall wf(92, 960);
    computeWaterfall(silence.data(), wf);
    EXPECT_EQ(wf.noise, 40);
    // Silence sits at the same level in every cell, so no tone stands out from its neighbours and
    // both searches below must come back empty.
    EXPECT_TRUE(std::all_of(wf.magnitudes.begin(), wf.magnitudes.end(), [](auto m) { return m == 40; }));
    const std::uint8_t costas[7] = {3, 1, 4, 0, 6, 5, 2};
    syncCandidate found[candidateCapacity];
    EXPECT_EQ(findSyncFt8(wf, costas, candidateCapacity, found, minimumSyncScore), 0);
    EXPECT_EQ(findSyncFt4(wf, candidateCapacity, found, minimumSyncScore), 0);
}

// A waterfall of 77 blocks (151200 samples) holding the Costas arrays at one
// time offset, strong on a flat floor.
waterfall costasAt(int offset, int bin)
{
    waterfall wf(77, 960);
    std::fill(wf.magnitudes.begin(), wf.magnitudes.end(), std::uint8_t{40});
    const int tones[7] = {3, 1, 4, 0, 6, 5, 2};
    for (int a = 0; a < 3; ++a)
        for (int k = 0; k < 7; ++k) {
            // The arrays start 36 symbols apart. At offset -7 the first covers blocks -7 to -1 and
            // is lost whole, while the others lie at 29 to 35 and 65 to 71. At offset 4 the third
            // starts at block 76, the last one, and keeps a single symbol.
            const int block = offset + 36 * a + k;
            // Blocks outside the waterfall are skipped as if the period had cut the signal off;
            // writing them would run outside the magnitudes.
            if (block < 0 || block >= wf.blocks) continue;
            for (int t = 0; t < 2; ++t)
                for (int f = 0; f < 2; ++f) wf.magnitudes[wf.rowStart(block, t, f) + bin + tones[k]] = 200;
        }
    return wf;
}

TEST_F(Ft8Decoder, SearchesTimeOffsetsFromMinus7To4In77Blocks)
{
    const std::uint8_t costas[7] = {3, 1, 4, 0, 6, 5, 2};
    struct {
        int offset;
        bool found;
    } cases[] = {{-7, true}, {-3, true}, {4, true}, {5, false}, {-8, false}};
    for (const auto& c : cases) {
        const waterfall wf = costasAt(c.offset, 100);
        syncCandidate out[candidateCapacity];
        const int n = findSyncFt8(wf, costas, candidateCapacity, out, minimumSyncScore);
        // All four time and frequency sub-steps hold the same pattern, so other candidates may
        // appear too. The test asks for the one at sub-steps 0 and 0, in any position of the list.
        const bool atOffset = std::any_of(out, out + n, [&](const syncCandidate& s) {
            return s.timeOffset == c.offset && s.freqOffset == 100 && s.timeStep == 0 && s.freqStep == 0;
        });
        EXPECT_EQ(atOffset, c.found) << c.offset;
        // Each used symbol counts once: 160 above the floor, against four neighbours
        // (three at the arrays' edges and tone ends), scores far above the minimum.
        for (int i = 0; i < n; ++i)
            if (out[i].timeOffset == c.offset && out[i].freqOffset == 100) EXPECT_GE(out[i].score, 300) << c.offset;
    }
}

TEST_F(Ft8Decoder, KeepsTheStrongest240Candidates)
{
    // Many weaker patterns and one strong: the heap keeps 240 and the strong one.
    waterfall wf(92, 960);
    std::fill(wf.magnitudes.begin(), wf.magnitudes.end(), std::uint8_t{40});
    // The loop below places 104 patterns, at bins 10, 19 and so on to 937. Four sub-steps each
    // make 416 equally placed matches, more than the list can hold. Tones reach 6 bins up and the
    // patterns are 9 apart, so they don't overlap. Bin 505 is 10 + 9 * 55, so the strong one is
    // among them.
    const int tones[7] = {3, 1, 4, 0, 6, 5, 2};
    for (int bin = 10; bin < 940; bin += 9)
        for (int a = 0; a < 3; ++a)
            for (int k = 0; k < 7; ++k)
                for (int t = 0; t < 2; ++t)
                    for (int f = 0; f < 2; ++f)
                        wf.magnitudes[wf.rowStart(2 + 36 * a + k, t, f) + bin + tones[k]] = bin == 505 ? 250 : 120;
    const std::uint8_t costas[7] = {3, 1, 4, 0, 6, 5, 2};
    syncCandidate out[candidateCapacity];
    const int n = findSyncFt8(wf, costas, candidateCapacity, out, minimumSyncScore);
    EXPECT_EQ(n, candidateCapacity);
    int best = 0;
    // The list is a heap with its weakest entry first, not a sorted list, so the best score has to
    // be searched for.
    for (int i = 0; i < n; ++i) best = std::max<int>(best, out[i].score);
    EXPECT_TRUE(std::any_of(out, out + n, [&](const syncCandidate& s) { return s.freqOffset == 505 && s.score == best; }));
    // Heap order: no parent scores above its children.
    for (int i = 1; i < n; ++i) EXPECT_LE(out[(i - 1) / 2].score, out[i].score) << i;
}

TEST_F(Ft8Decoder, SoftBitsWithoutVarianceCarryNoCandidate)
{
    float flat[174];
    std::fill(std::begin(flat), std::end(flat), 3.0f);
    // Equal values have zero variance and can't be scaled to a set spread. The call refuses them
    // and leaves the array as it was.
    EXPECT_FALSE(normaliseSoftBits(flat));
    EXPECT_EQ(flat[0], 3.0f);
    float broken[174];
    for (int i = 0; i < 174; ++i) broken[i] = i % 2 ? 1.0f : -1.0f;
    // One value that is not finite among the 174 is enough to spoil the variance, so the whole set
    // is refused; the infinity below takes the same slot.
    broken[17] = std::numeric_limits<float>::quiet_NaN();
    EXPECT_FALSE(normaliseSoftBits(broken));
    broken[17] = std::numeric_limits<float>::infinity();
    EXPECT_FALSE(normaliseSoftBits(broken));
    float fine[174];
    for (int i = 0; i < 174; ++i) fine[i] = i % 2 ? 1.0f : -1.0f;
    ASSERT_TRUE(normaliseSoftBits(fine));
    // Alternating 1 and -1 has mean 0 and variance 1, so the 4 expected here is the scale factor
    // itself.
    EXPECT_NEAR(fine[1], 4.0f, 1e-4f);
}

// A period of FT8 signals synthesised from ft8code's tones in noise.
struct ft8Signal {
    std::string text;
    double frequency;
    double start; // s
};

// Appends one code per signal in the order given, so a caller that starts with an empty vector can
// pair codes[i] with signals[i].
std::vector<float> ft8Period(const std::vector<ft8Signal>& signals, double amplitude, float sigma, std::vector<test::peerCode>& codes)
{
    std::mt19937 rng(11);
    std::normal_distribution<float> d(0.0f, sigma);
    // 15 s at 12 kHz. The signals are added on top of the noise, so it has to be filled in first.
    std::vector<float> samples(180000);
    for (auto& s : samples) s = d(rng);
    for (const auto& s : signals) {
        codes.push_back(test::ft8code(s.text));
        test::addFsk(samples, codes.back().tones, s.frequency, 6.25, 1920, 12000.0,
                     static_cast<std::size_t>(s.start * 12000.0), amplitude);
    }
    return samples;
}

TEST_F(Ft8Decoder, DecodesSynthesisedSignalsOnceEachWithTheirFrequencyTimeAndBits)
{
    if (!test::havePeer("ft8code")) GTEST_SKIP() << "ft8code (package wsjtx) not installed";
    std::vector<test::peerCode> codes;
    // In steps of 6.25 Hz the first two signals lie at 160 and 242, on a bin, and the third at
    // 352.5, halfway between two, so it exercises the half-bin frequency step.
    const std::vector<ft8Signal> signals = {{"CQ K1ABC FN42", 1000.0, 0.5}, {"W9XYZ K1ABC -11", 1512.5, 1.3},
                                            {"K1ABC W9XYZ RR73", 2203.125, 0.0}};
    test::writeWav(file("three.wav"), ft8Period(signals, 1000.0, 300.0f, codes));
    decodedRecord out[maxRecords];
    const int n = decodeFt8(file("three.wav").c_str(), out);
    ASSERT_EQ(n, 3) << "each strong signal makes several candidates, but is reported once";
    for (std::size_t s = 0; s < signals.size(); ++s) {
        const auto bits = test::packed(codes[s].message);
        // Records are matched by their packed message bits, so the test does not depend on the
        // order in which the decoder reports them.
        const auto* r = std::find_if(out, out + n, [&](const decodedRecord& d) { return std::equal(bits.begin(), bits.end(), d.bits); });
        ASSERT_NE(r, out + n) << signals[s].text;
        // Half a tone spacing in frequency, and one symbol in time on the next line.
        EXPECT_NEAR(r->frequency, signals[s].frequency, 3.125) << signals[s].text;
        EXPECT_NEAR(r->time, signals[s].start, 0.16) << signals[s].text;
        EXPECT_GT(r->snr, -10.0f) << signals[s].text;
    }
}

TEST_F(Ft8Decoder, SixtyDistinctSignalsGiveTheFirstFifty)
{
    if (!test::havePeer("ft8code")) GTEST_SKIP() << "ft8code (package wsjtx) not installed";
    std::vector<ft8Signal> signals;
    for (int k = 0; k < 60; ++k) {
        // The digit and the letter count up together: k = 37 gives K7ADC. Ten digits and six
        // letters make 60 different calls.
        const std::string call = std::string("K") + char('0' + k % 10) + "A" + char('A' + k / 10) + "C";
        // 50 Hz is eight tones of 6.25 Hz, so neighbours sit side by side without sharing a tone;
        // the highest starts at 3200 Hz.
        signals.push_back({"CQ " + call + " FN42", 250.0 + 50.0 * k, 0.5});
    }
    std::vector<test::peerCode> codes;
    // Even if all 60 signals peak together they reach 60 * 250 = 15000, well inside the 16-bit
    // range with this little noise.
    test::writeWav(file("sixty.wav"), ft8Period(signals, 250.0, 50.0f, codes));
    std::set<std::array<std::uint8_t, 10>> sent;
    for (const auto& c : codes) sent.insert(test::packed(c.message));
    // Checks the premise first: if two texts packed to the same bits, the decoder would rightly
    // report fewer messages.
    ASSERT_EQ(sent.size(), 60u);
    // One record more than the decoder may fill, marked with a frequency of -1 so that a write
    // past the limit shows.
    decodedRecord out[maxRecords + 1];
    out[maxRecords].frequency = -1.0f;
    const int n = decodeFt8(file("sixty.wav").c_str(), out);
    EXPECT_EQ(n, maxRecords);
    EXPECT_EQ(out[maxRecords].frequency, -1.0f) << "a record past the 50th";
    std::set<std::array<std::uint8_t, 10>> got;
    for (int i = 0; i < n; ++i) {
        std::array<std::uint8_t, 10> b;
        std::copy(out[i].bits, out[i].bits + 10, b.begin());
        EXPECT_TRUE(sent.count(b)) << i;
        got.insert(b);
    }
    // A set drops repeats, so equal sizes mean that no message took two of the 50 places.
    EXPECT_EQ(got.size(), static_cast<std::size_t>(n));
}

TEST_F(Ft8Decoder, Ft4FromThePeersTones)
{
    if (!test::havePeer("ft4code")) GTEST_SKIP() << "ft4code (package wsjtx) not installed";
    const auto code = test::ft4code("CQ K1ABC FN42");
    // 103 tones are the FT4 transmission without its two ramp symbols, hence the extra 576 samples
    // in the start below: half a second plus the leading ramp.
    ASSERT_EQ(code.tones.size(), 103u);
    std::vector<float> samples = noise(90000, 200.0f);
    // 576 samples a symbol, 20.833 Hz apart; the ramp symbols carry nothing here.
    test::addFsk(samples, code.tones, 1000.0, 12000.0 / 576.0, 576, 12000.0, 6000 + 576, 1000.0);
    test::writeWav(file("ft4.wav"), samples);
    decodedRecord out[maxRecords];
    const int n = decodeFt4(file("ft4.wav").c_str(), out);
    ASSERT_EQ(n, 1);
    const auto bits = test::packed(code.message);
    EXPECT_TRUE(std::equal(bits.begin(), bits.end(), out[0].bits));
    EXPECT_NEAR(out[0].frequency, 1000.0f, 20.833f / 2);
}

} // namespace
} // namespace vc::ft8
