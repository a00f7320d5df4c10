// The display spectrum on its own: levels and bins of known tones, the zoom,
// overlap and averaging arithmetic, and requests outside what the formulas take
// (a zoom that is no power of two or no number, a rate below 48 kHz, a huge
// speed, wide-band data below 0 Hz or without a Nyquist frequency).
#include <cmath>
#include <cstdint>
#include <limits>
#include <numbers>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "dsp/spectrum/display_spectrum.h"

namespace vc {
namespace {

constexpr std::int64_t centre = 14000000;

// A complex tone at `offset` Hz from the block's centre, continuing from sample `from`.
buff<complexf> tone(std::uint32_t n, double offset, std::int32_t rate, float amplitude, std::uint64_t from = 0)
{
    buff<complexf> b(n);
    for (std::uint32_t i = 0; i < n; ++i) {
        const double phase = 2.0 * std::numbers::pi * offset * static_cast<double>(from + i) / rate;
        b[i] = complexf(amplitude * static_cast<float>(std::cos(phase)), amplitude * static_cast<float>(std::sin(phase)));
    }
    return b;
}

// 2048 real ADC samples holding a cosine at real-transform bin k.
buff<float> wideTone(std::uint32_t k, float amplitude)
{
    buff<float> b(2048);
    for (std::uint32_t i = 0; i < 2048; ++i)
        b[i] = amplitude * static_cast<float>(std::cos(2.0 * std::numbers::pi * k * i / 2048.0));
    return b;
}

double dB(float log10Power) { return 10.0 * log10Power; }

std::uint32_t peakBin(const buff<float>& line)
{
    std::uint32_t best = 0;
    for (std::uint32_t i = 1; i < line.size(); ++i)
        if (line[i] > line[best]) best = i;
    return best;
}

struct Lines {
    std::vector<spectrumLine> all;
    void take(const std::vector<spectrumLine>& made) { all.insert(all.end(), made.begin(), made.end()); }
};

// Feeds `blocks` blocks of `n` samples of one continuous tone.
Lines run(displaySpectrum& s, std::int32_t rate, double offset, const spectrumView& view, std::uint32_t n,
          int blocks, const buff<float>& wide = {}, double nyquist = 0.0)
{
    Lines lines;
    for (int k = 0; k < blocks; ++k)
        lines.take(s.process(tone(n, offset, rate, 0.1f, std::uint64_t{n} * k), centre, rate, wide, nyquist, view));
    return lines;
}

spectrumView foreground(double zoom = 1.0, std::int32_t speed = 0) { return {zoom, centre, true, speed}; }

TEST(DisplaySpectrum, AToneOnABinReadsTenTimesItsPowerWithAWindowOfUnitMean)
{
    displaySpectrum s;
    const Lines l = run(s, 48000, 3000.0, foreground(), 2048, 3);
    ASSERT_EQ(l.all.size(), 3u);
    const spectrumLine& line = l.all.back();
    EXPECT_EQ(line.low, centre - 24000.0);
    EXPECT_EQ(line.high, centre + 24000.0);
    // 3000 Hz is transform bin 128, drawn 1024 bins right of the low edge.
    EXPECT_EQ(peakBin(line.values), 1024u + 128u);
    EXPECT_NEAR(dB(line.values[1152]), -10.0, 0.05);
}

TEST(DisplaySpectrum, ZoomsAboveOneDecimateByTheLargestPowerOfTwoBelowThem)
{
    // zoom 3 used to ask the mixer for a decimation of 3, which it refuses: the
    // frame was never written. The line now spans rate / 2 and holds the tone.
    struct row {
        double zoom;
        std::int32_t factor;
    };
    for (const row r : {row{3.0, 2}, row{12.0, 8}, row{8.0, 8}, row{1.5, 1}}) {
        SCOPED_TRACE(r.zoom);
        displaySpectrum s;
        // A tone an eighth of the span right of the centre: 256 bins.
        const Lines l = run(s, 48000, 6000.0 / r.factor, foreground(r.zoom), 4096, 2 * r.factor);
        ASSERT_FALSE(l.all.empty());
        const spectrumLine& line = l.all.back();
        EXPECT_DOUBLE_EQ(line.high - line.low, 48000.0 / r.factor);
        EXPECT_EQ(s.mixer().decimation(), r.factor);
        EXPECT_EQ(peakBin(line.values), 1024u + 256u);
        EXPECT_NEAR(dB(line.values[1024 + 256]), -10.0, 0.1);
    }
}

TEST(DisplaySpectrum, TheZoomIsLimitedByTheRate)
{
    struct row {
        double requested;
        std::int32_t rate;
        double limited;
    };
    const double nan = std::numeric_limits<double>::quiet_NaN();
    for (const row r : {row{100.0, 48000, 64.0}, row{1000.0, 250000, 320.0}, row{1e6, 2000000, 4096.0},
                        row{1e6, 10000000, 16384.0}, row{4.0, 24000, 1.0}, row{0.5, 24000, 0.5}, row{0.0, 48000, 1.0},
                        row{-2.0, 48000, 1.0}, row{nan, 48000, 1.0}, row{1e-9, 48000, 1.0 / 1024}}) {
        EXPECT_EQ(displaySpectrum::limitZoom(r.requested, r.rate), r.limited) << r.requested << " at " << r.rate;
    }
    EXPECT_EQ(displaySpectrum::zoomFactor(320.0), 256);
    EXPECT_EQ(displaySpectrum::zoomFactor(0.5), 1);
}

// Whatever the view asks for, each line is 2048 finite values inside its edges.
TEST(DisplaySpectrum, EdgeCasesGiveFiniteLines)
{
    struct row {
        const char* name;
        double zoom;
        std::int32_t rate;
        std::int32_t speed;
        std::int64_t at;
        bool wide;
        double nyquist;
        // Display bins [0, emptyBelow) must read empty (no frequency below 0 Hz, no Nyquist).
        std::uint32_t emptyBelow = 0;
    };
    const double nan = std::numeric_limits<double>::quiet_NaN();
    for (const row r : {
             row{"zoom 3", 3.0, 48000, 0, centre, false, 0.0},
             row{"zoom 12", 12.0, 48000, 0, centre, false, 0.0},
             row{"zoom 0", 0.0, 48000, 0, centre, false, 0.0},
             row{"zoom NaN", nan, 48000, 0, centre, false, 0.0},
             row{"zoom 1e-9", 1e-9, 48000, 0, centre, true, 61.44e6},
             row{"24 kHz zoomed", 4.0, 24000, 0, centre, false, 0.0},
             row{"24 kHz tiny zoom", 1e-9, 24000, 0, centre, true, 61.44e6},
             row{"speed 40", 1.0, 48000, 40, centre, false, 0.0},
             row{"speed 40 zoomed", 64.0, 48000, 40, centre, false, 0.0},
             row{"speed -3", 1.0, 48000, -3, centre, false, 0.0},
             // A line from -76 kHz in bins of 93.75 Hz; the receiver's band starts at bin 768.
             row{"below 0 Hz", 0.25, 48000, 0, 20000, true, 61.44e6, 768},
             row{"nyquist 0", 0.5, 48000, 0, centre, true, 0.0, 512},
             row{"nyquist NaN", 0.5, 48000, 0, centre, true, nan, 512},
         }) {
        SCOPED_TRACE(r.name);
        displaySpectrum s;
        const spectrumView view{r.zoom, r.at, true, r.speed};
        const buff<float> wide = r.wide ? wideTone(300, 0.1f) : buff<float>();
        Lines lines;
        for (int k = 0; k < 80 && lines.all.empty(); ++k)
            lines.take(s.process(tone(4096, 3000.0, r.rate, 0.1f, 4096u * k), r.at, r.rate, wide, r.nyquist, view));
        ASSERT_FALSE(lines.all.empty());
        for (const spectrumLine& line : lines.all) {
            ASSERT_EQ(line.values.size(), 2048u);
            EXPECT_TRUE(std::isfinite(line.low) && std::isfinite(line.high) && line.high > line.low);
            for (std::uint32_t i = 0; i < 2048; ++i) ASSERT_TRUE(std::isfinite(line.values[i])) << "bin " << i;
            for (std::uint32_t i = 0; i < r.emptyBelow; ++i) ASSERT_EQ(line.values[i], std::log10(1e-20f)) << i;
        }
    }
}

TEST(DisplaySpectrum, TheOverlapFollowsTheSpeedUpToAThousandAndTwentyFour)
{
    struct row {
        std::int32_t speed;
        std::uint32_t hop;
    };
    // A speed of 40 used to overflow 2^speed and stop the hop at 0.
    for (const row r : {row{0, 2048}, row{2, 512}, row{10, 2}, row{40, 2}}) {
        SCOPED_TRACE(r.speed);
        displaySpectrum s;
        const Lines first = run(s, 48000, 3000.0, foreground(1.0, r.speed), 2048, 1);
        ASSERT_EQ(first.all.size(), 1u);
        EXPECT_EQ(s.fill(), 2048u - r.hop);
        const Lines more = run(s, 48000, 3000.0, foreground(1.0, r.speed), 8 * r.hop, 1);
        EXPECT_EQ(more.all.size(), 8u);
        EXPECT_NEAR(dB(more.all.back().values[1152]), -10.0, 0.05);
    }
    // In the background frames never overlap: after a line the frame is empty
    // (an overlap of 16 would keep 1920 samples).
    displaySpectrum s;
    const Lines background = run(s, 48000, 3000.0, {1.0, centre, false, 4}, 512, 49);
    ASSERT_EQ(background.all.size(), 1u);
    EXPECT_EQ(s.fill(), 0u);
}

TEST(DisplaySpectrum, AboveTheAveragingRateALineIsTheMeanOfItsFrames)
{
    displaySpectrum s;
    // 2 MS/s: eight frames per line. The tone is in the first frame only.
    buff<complexf> block(8 * 2048, complexf{});
    tone(2048, 2000000.0 / 2048 * 100, 2000000, 0.1f).copyTo(0, 2048, block, 0);
    const auto& lines = s.process(block, centre, 2000000, {}, 0.0, foreground());
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_NEAR(dB(lines[0].values[1024 + 100]), -10.0 - 10.0 * std::log10(8.0), 0.05);
    EXPECT_DOUBLE_EQ(lines[0].high - lines[0].low, 2000000.0);
}

TEST(DisplaySpectrum, ANewFrameCountStartsANewAverage)
{
    // 2 MS/s averages 8 frames; five are summed when the zoom goes to 2, which
    // averages 4. The sum of the old frames must not become the new line.
    displaySpectrum s;
    const double offset = 2000000.0 / 2048 * 50; // bin 50 unzoomed, 100 at zoom 2
    EXPECT_TRUE(run(s, 2000000, offset, foreground(), 5 * 2048, 1).all.empty());
    s.reset();
    Lines l;
    for (int frame = 1; frame <= 4; ++frame) {
        l.take(s.process(tone(4096, offset, 2000000, 0.1f, 5 * 2048 + 4096u * frame), centre, 2000000, {}, 0.0,
                         foreground(2.0)));
        EXPECT_EQ(l.all.size(), frame == 4 ? 1u : 0u) << frame;
    }
    ASSERT_EQ(l.all.size(), 1u);
    EXPECT_EQ(peakBin(l.all[0].values), 1024u + 100u);
    EXPECT_NEAR(dB(l.all[0].values[1124]), -10.0, 0.1);
}

TEST(DisplaySpectrum, InTheBackgroundALineAboutEveryHalfSecond)
{
    // At 48 kHz, 512-sample blocks count 10 ms each: 45 are skipped, then the
    // frame fills from four, and so on.
    displaySpectrum s;
    std::vector<int> lineBlocks;
    for (int k = 1; k <= 200; ++k) {
        const auto& made =
            s.process(tone(512, 3000.0, 48000, 0.1f, 512u * k), centre, 48000, {}, 0.0, {1.0, centre, false, 0});
        if (k <= 45) {
            EXPECT_EQ(s.fill(), 0u) << k;
        }
        if (!made.empty()) lineBlocks.push_back(k);
    }
    EXPECT_EQ(lineBlocks, (std::vector<int>{49, 98, 147, 196}));

    // Averaged lines wait for the throttle once, not once per frame: at 2 MS/s in
    // blocks of 2048 (1 ms each) a line comes every ~0.5 s.
    displaySpectrum fast;
    lineBlocks.clear();
    for (int k = 1; k <= 2000; ++k) {
        const auto& made = fast.process(tone(2048, 3000.0, 2000000, 0.1f, 2048u * k), centre, 2000000, {}, 0.0,
                                        {1.0, centre, false, 0});
        if (!made.empty()) lineBlocks.push_back(k);
    }
    EXPECT_EQ(lineBlocks, (std::vector<int>{506, 1012, 1518}));
}

TEST(DisplaySpectrum, BelowZoomOneTheWideBandFillsTheOuterBinsAtTheirFrequency)
{
    // Receiver band 48 kHz at 14 MHz, line 96 kHz wide. The ADC's real transform
    // has 1024 bins of 16 kHz up to 16.384 MHz; a tone at bin 877 (14.032 MHz)
    // covers display bins 1707... . Reading half the packed spectrum as the whole
    // put it at half its frequency and 6 dB high.
    displaySpectrum s;
    const buff<float> wide = wideTone(877, 0.1f);
    const Lines l = run(s, 48000, 3000.0, foreground(0.5), 2048, 1, wide, 16384000.0);
    ASSERT_EQ(l.all.size(), 1u);
    const buff<float>& line = l.all[0].values;
    EXPECT_EQ(l.all[0].low, centre - 48000.0);
    // Narrow band in 512 ... 1536, every second transform bin: the tone's bin
    // 128, 1152 from the band's low edge, is display bin 512 + 576.
    EXPECT_EQ(peakBin(line.slice(0, 1537)), 1088u);
    EXPECT_NEAR(dB(line[1088]), -10.0, 0.05);
    for (std::uint32_t i = 1707; i < 2048; ++i) ASSERT_NEAR(dB(line[i]), -10.0, 0.5) << i;
    EXPECT_LT(dB(line[1706]), -10.5);

    // Above Nyquist nothing is known: empty bins; below it the wide band shows.
    displaySpectrum low;
    const Lines m = run(low, 48000, 3000.0, foreground(0.5), 2048, 1, wide, 14000000.0);
    ASSERT_EQ(m.all.size(), 1u);
    for (std::uint32_t i = 1537; i < 2048; ++i) ASSERT_EQ(m.all[0].values[i], std::log10(1e-20f)) << i;
    for (std::uint32_t i = 0; i < 512; ++i) ASSERT_NE(m.all[0].values[i], std::log10(1e-20f)) << i;
}

TEST(DisplaySpectrum, BelowZoomOneTheNarrowBandKeepsItsFrequencies)
{
    // A display bin is 1 / zoom transform bins wide, also when that is no integer:
    // the tone at +3000 Hz is drawn where 3000 Hz lies on the line.
    for (const double zoom : {0.5, 0.3, 0.25, 0.1}) {
        SCOPED_TRACE(zoom);
        displaySpectrum s;
        const Lines l = run(s, 48000, 3000.0, foreground(zoom), 2048, 1);
        ASSERT_EQ(l.all.size(), 1u);
        const spectrumLine& line = l.all[0];
        const double binWidth = (line.high - line.low) / 2048.0;
        const double expected = (centre + 3000.0 - line.low) / binWidth;
        EXPECT_NEAR(peakBin(line.values), expected, 1.0);
    }
}

TEST(DisplaySpectrum, APassShorterThanTheZoomRestartsTheFrameAndSaysSo)
{
    displaySpectrum s;
    s.process(tone(1024, 3000.0, 48000, 0.1f), centre, 48000, {}, 0.0, foreground(8.0));
    EXPECT_EQ(s.fill(), 128u);
    ::testing::internal::CaptureStdout();
    s.process(tone(7, 3000.0, 48000, 0.1f), centre, 48000, {}, 0.0, foreground(8.0));
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), "8  1920 0 ############\n");
    EXPECT_EQ(s.fill(), 0u);
}

TEST(DisplaySpectrum, ANewCentreTakesEffectFromTheNextFrame)
{
    displaySpectrum s;
    s.process(tone(1024, 3000.0, 48000, 0.1f), centre, 48000, {}, 0.0, foreground());
    const spectrumView moved{1.0, centre + 5000, true, 0};
    const auto& first = s.process(tone(1024, 3000.0, 48000, 0.1f, 1024), centre, 48000, {}, 0.0, moved);
    ASSERT_EQ(first.size(), 1u);
    EXPECT_EQ(first[0].low, centre - 24000.0);
    const auto& second = s.process(tone(2048, 3000.0, 48000, 0.1f, 2048), centre, 48000, {}, 0.0, moved);
    ASSERT_EQ(second.size(), 1u);
    EXPECT_EQ(second[0].low, centre + 5000 - 24000.0);
}

TEST(DisplaySpectrum, WideBandDataOfAnotherLengthIsIgnored)
{
    displaySpectrum s;
    const Lines l = run(s, 48000, 3000.0, foreground(0.5), 2048, 1, buff<float>(1000, 0.5f), 16384000.0);
    ASSERT_EQ(l.all.size(), 1u);
    EXPECT_EQ(l.all[0].values[0], std::log10(1e-20f));
}

} // namespace
} // namespace vc
