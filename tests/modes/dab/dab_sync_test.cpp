// DAB mode-I synchronisation: the phase reference against its published table,
// the mode's own test frame, and a mode-I signal of the test's own in noise
// and off frequency.
#include "modes/dab/dab_mod_demod.h"
#include "modes/dab/phase_reference.h"
#include "modes/dab/prs_sync.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <fstream>
#include <map>
#include <numbers>
#include <random>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "core/radio/radio_harness.h"
#include "dsp/fft/fft.h"
#include "support/log_capture.h"

namespace vc {
namespace {

TEST(DabPhaseReference, RefusesTooFewBinsAndFillsAllButTheCentre)
{
    // One bin short of the 1536 carriers plus the centre.
    buff<complexf> small(1536);
    try {
        dab::fillPhaseReference(small);
        FAIL() << "no throw";
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "FFT buffer not large enough to fit phase reference symbol 1536<1537");
    }
    // Filled with a value no bin may keep, so one left unwritten fails the checks below. At the
    // smallest size the two halves meet without a gap: carriers 1 to 768 take bins 1 to 768, and
    // -768 wraps to 1537 - 768 = 769.
    buff<complexf> bins(1537, complexf(5.0f, 5.0f));
    dab::fillPhaseReference(bins);
    EXPECT_EQ(bins[0], complexf(0.0f, 0.0f));
    for (std::uint32_t k = 1; k < 1537; ++k) {
        ASSERT_NEAR(std::abs(bins[k]), 1.0f, 1e-6f) << k;
        // The phase in quarter turns must be a whole number, which puts each carrier on one of the
        // four axis points.
        const double quarters = std::arg(std::complex<double>(bins[k])) / (std::numbers::pi / 2);
        ASSERT_NEAR(quarters, std::round(quarters), 1e-5) << k;
    }
}

// The carriers' phases computed here from the published table, read as text.
TEST(DabPhaseReference, EveryCarrierMatchesThePublishedTable)
{
    // The table is text with two headed sections. A row under "blocks" holds the first carrier,
    // the last carrier, a row of h and a phase offset; a row under "h" holds quarter turns,
    // indexed by the distance from the block's first carrier.
    std::ifstream f(VC_DAB_PRS_TABLE);
    if (!f) GTEST_SKIP() << "no table at " << VC_DAB_PRS_TABLE;
    std::vector<std::vector<int>> blocks, h;
    std::string line, section;
    while (std::getline(f, line)) {
        if (line.empty() || line[0] == '#') continue;
        if (line == "blocks" || line == "h") {
            section = line;
            continue;
        }
        std::istringstream in(line);
        std::vector<int> v;
        for (int x; in >> x;) v.push_back(x);
        (section == "blocks" ? blocks : h).push_back(v);
    }
    ASSERT_EQ(blocks.size(), 48u);
    ASSERT_EQ(h.size(), 4u);
    buff<complexf> bins(2048);
    dab::fillPhaseReference(bins);
    int carriers = 0;
    for (const auto& b : blocks)
        for (int k = b[0]; k <= b[1]; ++k) {
            // Adds the two quarter turns modulo 4: an h value of 3 with an offset of 2 gives 5 % 4
            // = 1, the point (0, 1).
            const int quarter = (h[static_cast<std::size_t>(b[2])][static_cast<std::size_t>(k - b[0])] + b[3]) % 4;
            const std::complex<float> expected[4] = {{1, 0}, {0, 1}, {-1, 0}, {0, -1}};
            // Negative carriers sit in the upper half of the FFT: -1 is bin 2047 and -768 is bin
            // 1280.
            const complexf got = bins[static_cast<std::uint32_t>(k > 0 ? k : 2048 + k)];
            ASSERT_NEAR(got.real(), expected[quarter].real(), 1e-6f) << k;
            ASSERT_NEAR(got.imag(), expected[quarter].imag(), 1e-6f) << k;
            ++carriers;
        }
    EXPECT_EQ(carriers, 1536);
    // The 511 bins between the highest positive carrier, 768, and the lowest negative one at 1280
    // must stay empty.
    for (std::uint32_t k = 769; k < 1280; ++k) ASSERT_EQ(bins[k], complexf(0.0f, 0.0f));
}

TEST(DabModDemod, EachFrameOfItsOwnPrintsThreePeaksThenTheBest)
{
    test::ParkedEngine engine;
    DABModDemod m(engine.global);
    EXPECT_EQ(m.sampleRate(), 2048000);
    // A constant holds no phase reference, so the peaks expected below cannot come from this
    // input.
    buff<complexf> iq(512, complexf(0.3f, 0.3f));
    // The second round must give the same result, which shows that nothing left from the first
    // frame disturbs the next.
    for (int round = 0; round < 2; ++round) {
        testing::internal::CaptureStdout();
        // 384 blocks of 512 are 196608 samples, exactly one frame, so each capture holds one
        // frame's output.
        for (int b = 0; b < 384; ++b) {
            const buff<float> audio = m.demodulate(iq);
            ASSERT_EQ(audio.size(), 32u);
        }
        const std::string out = testing::internal::GetCapturedStdout();
        std::vector<std::string> lines;
        std::istringstream in(out);
        // Splitting at the newline leaves the carriage return on the line, hence the "\r" in the
        // comparison below.
        for (std::string l; std::getline(in, l, '\n');) lines.push_back(l);
        ASSERT_EQ(lines.size(), 4u) << out;
        EXPECT_EQ(lines[2], "(1,0)\r");
        double best = 0;
        int at = 0;
        std::istringstream summary(lines[3]);
        summary >> best >> at;
        std::printf("DAB own frame: %s | %s | %s | %s\n", lines[0].c_str(), lines[1].c_str(), lines[2].c_str(), lines[3].c_str());
        // tests/modes/dab/dab_model.py (numpy, double precision): 3145608.0 at 5208.
        EXPECT_NEAR(best, 3145608.0, 3145608.0 * 1e-4);
        // 5208 is the null symbol's 2656 samples plus the 2552 of the phase reference symbol, so
        // the position is where that symbol ends.
        EXPECT_EQ(at, 5208);
    }
}

// A mode-I frame made here: the null symbol, the phase reference with its guard,
// 75 symbols of random QPSK carriers, each 2552 samples (504 guard + 2048).
std::vector<std::complex<float>> modeIFrame(std::mt19937& rng)
{
    // The null symbol is 2656 zeros. With 76 symbols of 2552 samples after it the frame comes to
    // 196608, the period the test checks it against.
    std::vector<std::complex<float>> frame(2656, {0.0f, 0.0f});
    std::uniform_int_distribution<int> quarter(0, 3);
    auto addSymbol = [&](const buff<complexf>& bins) {
        const buff<complexf> s = ifft(bins);
        // The guard is a copy of the symbol's last 504 samples, sent ahead of it.
        for (std::uint32_t i = 2048 - 504; i < 2048; ++i) frame.push_back(s[i]);
        for (std::uint32_t i = 0; i < 2048; ++i) frame.push_back(s[i]);
    };
    buff<complexf> bins(2048);
    dab::fillPhaseReference(bins);
    addSymbol(bins);
    for (int s = 0; s < 75; ++s) {
        // Only bins already in use get a new phase. Each new value has magnitude 1, so the set of
        // carriers stays the same from symbol to symbol, with the centre and the edges empty. The
        // reference has to be added before this loop overwrites it.
        for (std::uint32_t k = 0; k < 2048; ++k)
            if (bins[k] != complexf(0.0f, 0.0f)) bins[k] = std::polar(1.0f, static_cast<float>(quarter(rng) * std::numbers::pi / 2));
        addSymbol(bins);
    }
    return frame;
}

// The parameter is the frequency offset in Hz.
class DabSyncInNoise : public ::testing::TestWithParam<double> {};

TEST_P(DabSyncInNoise, FindsEveryPhaseReferenceWithinOneSample)
{
    const double offsetHz = GetParam();
    std::mt19937 rng(17);
    // The first frame starts at an arbitrary point, so frames do not line up with the periods that
    // the sync counts from its first sample. The fixed seed makes each run repeat the same signal.
    const std::size_t start = std::uniform_int_distribution<std::size_t>(1000, 150000)(rng);
    std::vector<std::complex<float>> x(start, {0.0f, 0.0f});
    for (int f = 0; f < 6; ++f) {
        const auto frame = modeIFrame(rng);
        ASSERT_EQ(frame.size(), dab::prsSync::period);
        x.insert(x.end(), frame.begin(), frame.end());
    }
    // Pads to the next whole period, here seven, so that the period holding the last frame's
    // reference is also completed and reported.
    x.resize((x.size() / dab::prsSync::period + 1) * dab::prsSync::period, {0.0f, 0.0f});
    // -5 dB in the 1.536 MHz the carriers occupy, the noise over all 2.048 MHz.
    const double symbolPower = 1536.0;
    // 5 dB more noise than signal is a factor of 3.162, and the full band is 4/3 of the occupied
    // one: 1536 x 3.162 x 4/3 is about 6476. Half of it goes to the real part and half to the
    // imaginary part.
    const double noise = symbolPower * std::pow(10.0, 0.5) * 2048.0 / 1536.0;
    std::normal_distribution<double> g(0.0, std::sqrt(noise / 2));
    for (std::size_t i = 0; i < x.size(); ++i) {
        // The offset turns the signal alone, before noise is added. The phase is computed from the
        // sample index, so no rounding error builds up along the signal.
        const double ph = 2 * std::numbers::pi * offsetHz * static_cast<double>(i) / 2048000.0;
        x[i] = x[i] * std::complex<float>(static_cast<float>(std::cos(ph)), static_cast<float>(std::sin(ph))) +
               std::complex<float>(static_cast<float>(g(rng)), static_cast<float>(g(rng)));
    }
    dab::prsSync sync;
    std::vector<std::int64_t> found;
    buff<complexf> block(512);
    // A period is 384 blocks, so it ends on a block's end. There at + 512 less the period is where
    // the period began, and adding the best position gives an index into x. For the first period
    // that start is 196096 + 512 - 196608 = 0.
    for (std::size_t at = 0; at + 512 <= x.size(); at += 512) {
        for (std::uint32_t i = 0; i < 512; ++i) block[i] = x[at + i];
        const auto r = sync.process(block);
        if (r.periodEnd)
            found.push_back(static_cast<std::int64_t>(at + 512) - dab::prsSync::period + r.bestPosition);
    }
    int hits = 0;
    for (int f = 0; f < 6; ++f) {
        const std::int64_t expected = static_cast<std::int64_t>(start + f * dab::prsSync::period) + 5208;
        // The break counts each reference once at most, so six hits mean six different frames.
        // Extra positions, such as the one from the seventh period, do no harm.
        for (std::int64_t p : found)
            if (std::abs(p - expected) <= 1) {
                ++hits;
                break;
            }
    }
    std::printf("DAB at -5 dB, %+g Hz: %d/6 phase references found\n", offsetHz, hits);
    EXPECT_EQ(hits, 6);
}

// Carriers are 2048000 / 2048 = 1000 Hz apart, so the largest offsets are half a carrier spacing
// either way.
INSTANTIATE_TEST_SUITE_P(Offsets, DabSyncInNoise, ::testing::Values(0.0, 250.0, -250.0, 500.0, -500.0));

TEST(DabModDemod, ABlockOverFiveHundredTwelveIsRefused)
{
    test::LogCapture log;
    test::ParkedEngine engine;
    DABModDemod m(engine.global);
    testing::internal::CaptureStdout();
    const buff<float> audio = m.demodulate(buff<complexf>(513));
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    // A refused block still yields the 32 audio samples of a full one, but prints nothing.
    EXPECT_EQ(audio.size(), 32u);
    EXPECT_EQ(log.count("DABModDemod receive block of 513 samples refused (at most 512)"), 1);
}

} // namespace
} // namespace vc
