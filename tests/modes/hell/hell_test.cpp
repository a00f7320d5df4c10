// Hellschreiber transmit: element timing, tones and the pixels a receiver's
// Goertzel filters recover, clean and in noise; the mode's text and step checks.
#include "modes/hell/hellschreiber_mod_demod.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <limits>
#include <numbers>
#include <random>
#include <string>
#include <vector>

#include "core/radio/radio_harness.h"
#include "modes/hell/hell_font.h"
#include "modes/hell/hell_transmitter.h"
#include "support/log_capture.h"

namespace vc {
namespace {

constexpr int element = 1601; // at 30 Hz

// The pixels `text` should send, element by element (bottom pixel first in each column).
std::vector<bool> pixels(const std::string& text)
{
    std::vector<bool> p;
    for (const unsigned char ch : text) {
        const int g = ch >= 32 && ch < 128 ? ch - 32 : 0;
        const auto& glyph = hell::hellFont[static_cast<std::size_t>(g)];
        for (int col = -1; col < glyph.width; ++col)
            for (int bit = 0; bit < 8; ++bit) p.push_back(col >= 0 && ((glyph.columns[static_cast<std::size_t>(col)] >> bit) & 1));
    }
    return p;
}

std::vector<std::complex<float>> send(const std::string& text, std::size_t elements)
{
    hell::hellTransmitter tx;
    std::size_t next = 0;
    tx.setSource([&] { return next < text.size() ? static_cast<unsigned char>(text[next++]) : ' '; });
    std::vector<std::complex<float>> x(elements * element + element);
    tx.generate(x.data(), static_cast<int>(x.size()), 30.0);
    return x;
}

// Energy at `hz` over one element's length centred on the element's end, where its tone peaks.
double goertzel(const std::vector<std::complex<float>>& x, std::size_t e, double hz)
{
    const std::size_t from = e * element + element / 2;
    std::complex<double> sum{};
    for (std::size_t i = 0; i < static_cast<std::size_t>(element) && from + i < x.size(); ++i)
        sum += std::complex<double>(x[from + i]) *
               std::polar(1.0, -2.0 * std::numbers::pi * hz * static_cast<double>(from + i) / 48000.0);
    return std::norm(sum) / (static_cast<double>(element) * element);
}

double pixelAccuracy(const std::string& text, double snrDb)
{
    const auto want = pixels(text);
    auto x = send(text, want.size());
    if (snrDb < 100.0) {
        // Complex noise over the whole band; the tone's peak power (0.9²) over the noise in 2500 Hz.
        const double sigma = std::sqrt(0.81 / std::pow(10.0, snrDb / 10.0) * 48000.0 / 2500.0 / 2.0);
        std::mt19937 rng(21);
        std::normal_distribution<double> g(0.0, sigma);
        for (auto& z : x) z += std::complex<float>(static_cast<float>(g(rng)), static_cast<float>(g(rng)));
    }
    std::size_t right = 0;
    for (std::size_t e = 0; e < want.size(); ++e) {
        const double hz = 1300.0 - (7 - static_cast<double>(e % 8)) * 30.0;
        // A lit element gives about 0.54 in this window (its fade-in and fade-out about
        // a peak of 0.9); an unlit one only its neighbours' skirts, a bin away.
        right += (goertzel(x, e, hz) > 0.25) == want[e];
    }
    return static_cast<double>(right) / static_cast<double>(want.size());
}

TEST(HellTransmitter, ElementsToneAndTiming)
{
    // "H": a blank column, then FE: the bottom element (1090 Hz) empty, the seven above lit.
    const auto x = send("H", 16);
    const auto freqAt = [&](std::size_t i) { return std::arg(x[i] * std::conj(x[i - 1])) * 48000.0 / (2.0 * std::numbers::pi); };
    // Eight blank elements of 1601 samples: silence, then the second pixel of column 1 (1120 Hz) rises.
    for (std::size_t i = 0; i < 9 * element; i += 97) EXPECT_EQ(std::abs(x[i]), 0.0f) << i;
    EXPECT_NEAR(freqAt(9 * element + 800), 1120.0, 0.5);
    EXPECT_NEAR(freqAt(15 * element + 1600), 1300.0, 0.5);
    EXPECT_NEAR(std::abs(x[10 * element - 1]), 0.9f, 1e-3f);
}

struct snrCase {
    double snrDb;
    double least;
};

TEST(HellTransmitter, PixelsComeBackThroughGoertzelFilters)
{
    const std::string text = "CQ CQ DE K1ABC 0123456789 the quick brown fox!";
    for (const auto& c : {snrCase{200.0, 1.0}, snrCase{0.0, 0.999}, snrCase{-5.0, 0.97}}) {
        const double accuracy = pixelAccuracy(text, c.snrDb);
        RecordProperty("accuracy_at_" + std::to_string(static_cast<int>(c.snrDb)) + "dB", std::to_string(accuracy));
        EXPECT_GE(accuracy, c.least) << c.snrDb << " dB";
    }
}

std::string sent;
void onSent(const char* t) { sent += t; }

struct HellMode : ::testing::Test {
    test::ParkedEngine engine;
    std::shared_ptr<hellschreiberModDemod> mode = std::make_shared<hellschreiberModDemod>(engine.global);
    void SetUp() override
    {
        sent.clear();
        mode->sentChars.bind(&onSent, mode.get());
    }
    // Runs the transmitter for `chars` characters' time (6 columns × 8 elements each).
    void run(int chars)
    {
        buff<complexf> out(6 * 8 * element);
        for (int i = 0; i < chars; ++i) mode->modulate(buff<complexf>(out.size()), out);
        engine.updates();
    }
};

TEST_F(HellMode, QueuedTextIsEditedUntilSent)
{
    mode->QueueText("AB", 0);
    run(4);
    EXPECT_EQ(sent, "AB");
    sent.clear();
    auto m = std::make_shared<hellschreiberModDemod>(engine.global);
    m->sentChars.bind(&onSent, m.get());
    m->QueueText("AB", 0);
    buff<complexf> out(2 * 8 * element);
    m->modulate(buff<complexf>(out.size()), out); // A taken
    m->QueueText("ABC", 0);
    buff<complexf> more(6 * 8 * element * 4);
    m->modulate(buff<complexf>(more.size()), more);
    engine.updates();
    EXPECT_EQ(sent, "ABC");
}

TEST_F(HellMode, TildeEndsAndHighCodesAreSpaces)
{
    mode->QueueText(std::string("A~B") + '\xC8', 0);
    run(6);
    EXPECT_EQ(sent, "A~");
    mode->armTxDelay(true);
    run(4);
    EXPECT_EQ(sent, "A~B\xC8");
}

TEST_F(HellMode, BadStepsAreRefused)
{
    for (const double step : {0.0, -30.0, std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity(),
                              48001.0, 1e-6}) {
        test::LogCapture log;
        mode->frequencyStep.requestSet(step);
        EXPECT_EQ(mode->frequencyStep.get(), 30.0) << step;
        EXPECT_EQ(log.lines().size(), 1u) << step;
    }
    mode->frequencyStep.requestSet(25.0);
    EXPECT_EQ(mode->frequencyStep.get(), 25.0);
}

} // namespace
} // namespace vc
