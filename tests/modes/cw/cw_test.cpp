// The CW keyer, decoder and mode on their own and beside multimon-ng and ebook2cw.
#include "modes/cw/cw_mod_demod.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <filesystem>
#include <limits>
#include <numbers>
#include <random>
#include <string>
#include <vector>

#include "core/radio/radio_harness.h"
#include "core/radio/vtrx.h"
#include "modes/cw/cw_keyer.h"
#include "modes/cw/morse_code.h"
#include "modes/keyboard_signal.h"
#include "modes/wav_file.h"
#include "support/log_capture.h"

namespace vc {
namespace {

// The keyer's envelope for `text` at `wpm`, until it has idled 100 ms after the text.
std::vector<float> keyed(const std::string& text, double wpm)
{
    cw::cwKeyer k;
    k.setWpm(wpm);
    std::size_t next = 0;
    const cw::cwKeyer::source s = [&] { return next < text.size() ? static_cast<unsigned char>(text[next++]) : -1; };
    std::vector<float> out;
    bool idle = false;
    while (!(idle && k.idleMs() > 100)) out.push_back(static_cast<float>(k.next(s, idle)));
    return out;
}

// Runs above (true) or at 0 (false): (on, samples).
std::vector<std::pair<bool, int>> runs(const std::vector<float>& x)
{
    std::vector<std::pair<bool, int>> r;
    for (const float v : x) {
        const bool on = v > 0.0f;
        if (r.empty() || r.back().first != on) r.push_back({on, 0});
        ++r.back().second;
    }
    return r;
}

TEST(CwKeyer, ElementsAndGapsAtTwentyWpm)
{
    // "ea e": dot, letter gap, dot, dash, word gap, dot.
    const auto r = runs(keyed("ea e", 20));
    ASSERT_GE(r.size(), 8u);
    EXPECT_EQ(r[0], (std::pair{true, 2880}));
    EXPECT_EQ(r[1], (std::pair{false, 3 * 2880}));
    EXPECT_EQ(r[2], (std::pair{true, 2880}));
    EXPECT_EQ(r[3], (std::pair{false, 2880}));
    EXPECT_EQ(r[4], (std::pair{true, 8640}));
    // The word space: 3 units after the letter and 7 more.
    EXPECT_EQ(r[5], (std::pair{false, 10 * 2880}));
    EXPECT_EQ(r[6], (std::pair{true, 2880}));
}

TEST(CwKeyer, EdgesAreRaisedCosines)
{
    const auto x = keyed("t", 20);
    // Rising over 256 samples to 0.95, flat, falling over the last 256 of the 8640.
    EXPECT_NEAR(x[128], 0.95 * 0.5, 1e-6);
    EXPECT_NEAR(x[256], 0.95, 1e-6);
    EXPECT_NEAR(x[4000], 0.95, 1e-6);
    EXPECT_NEAR(x[8640 - 128], 0.95 * 0.5, 1e-3);
    // Short elements get edges of half their length, so they still reach full level.
    const auto fast = keyed("e", 150.0); // 384 samples
    EXPECT_NEAR(fast[192], 0.95, 1e-6);
    EXPECT_NEAR(fast[96], 0.95 * 0.5, 1e-6);
}

TEST(CwKeyer, TildeIsTwoAs)
{
    EXPECT_EQ(cw::morsePattern('~'), ". -   . -   ");
    EXPECT_EQ(cw::morsePattern('A'), cw::morsePattern('a'));
    EXPECT_EQ(cw::morsePattern(0xE9), " ");
    EXPECT_EQ(cw::morseDecodeTree()[32 * 2 + 1], 'a');
    EXPECT_EQ(cw::morseDecodeTree()[32 * 5 + 31], '0');
    EXPECT_EQ(cw::morseDecodeTree()[32 * 6 + 0], ' ');
}

struct CwMode : ::testing::Test {
    test::ParkedEngine engine;
    std::shared_ptr<cwModDemod> mode = std::make_shared<cwModDemod>(engine.global);
};

std::string heard;
void onHeard(const char* t) { heard += t; }

// Decodes baseband IQ (the keyed carrier at 0 Hz) through the mode, block by block.
std::string decode(cwModDemod& mode, const std::vector<std::complex<float>>& iq, test::ParkedEngine& engine)
{
    heard.clear();
    mode.newChars.bind(&onHeard, &mode);
    buff<complexf> block(512);
    for (std::size_t at = 0; at + 512 <= iq.size(); at += 512) {
        for (std::uint32_t i = 0; i < 512; ++i) block[i] = iq[at + i];
        mode.demodulate(block);
    }
    engine.updates();
    return heard;
}

TEST_F(CwMode, RxWpmFromTheStartingUnit)
{
    mode->demodulate(buff<complexf>(512, complexf{}));
    EXPECT_EQ(mode->rxwpm.get(), 45.0);
}

TEST_F(CwMode, ReadsItsOwnKeyer)
{
    const std::string text = "cq cq de k1abc k1abc 599 tu ";
    for (const double wpm : {12.0, 20.0, 30.0}) {
        auto m = std::make_shared<cwModDemod>(engine.global);
        const auto env = keyed(text + text, wpm);
        std::vector<std::complex<float>> iq(env.begin(), env.end());
        const std::string got = decode(*m, iq, engine);
        EXPECT_NE(got.find(text), std::string::npos) << wpm << ": " << got;
        // It reads low: a dash after the keyer's 10-unit word gap has the ratio of a
        // dot after a letter gap and pulls the unit estimate up.
        EXPECT_LE(m->rxwpm.get(), wpm * 1.05);
        EXPECT_GE(m->rxwpm.get(), wpm * 0.7);
    }
}

TEST_F(CwMode, QueueTextRaisesPttOnlyWhenItAppended)
{
    auto v = std::make_shared<vtrx>(engine.global);
    mode->setOwner(v);
    mode->QueueText("", 0);
    mode->QueueText("abc", 5); // starts past the text: nothing appended
    engine.pass(v);
    EXPECT_FALSE(v->ptt.get());
    mode->QueueText("cq", 0);
    engine.pass(v);
    EXPECT_TRUE(v->ptt.get());
}

TEST_F(CwMode, StraightKeyEdges)
{
    buff<complexf> out(512);
    mode->KeyDown(0);
    mode->modulate(buff<complexf>(512), out);
    EXPECT_NEAR(out[0].real(), 0.99 * (0.5 * std::cos(255 * 3.1415927 / 256) + 0.5), 1e-6);
    EXPECT_NEAR(out[300].real(), 0.99, 1e-6);
    mode->KeyUp(0);
    mode->modulate(buff<complexf>(512), out);
    EXPECT_NEAR(out[0].real(), 0.99 - 0.99 * (0.5 * std::cos(255 * 3.1415927 / 256) + 0.5), 1e-6);
    EXPECT_NEAR(out[127].real(), 0.99 * 0.5, 1e-3);
    EXPECT_EQ(out[300].real(), 0.0f);
}

// With a radio: the keyer's hang and the radio's own keying.
struct CwOnRadio : ::testing::Test {
    test::ParkedEngine engine;
    std::shared_ptr<test::RecordingRadio> radio = std::make_shared<test::RecordingRadio>(engine.ownStrand());
    std::shared_ptr<vtrx> v;
    std::shared_ptr<cwModDemod> mode = std::make_shared<cwModDemod>(engine.global);
    CwOnRadio()
    {
        radio->canTransmit.requestSet(true);
        radio->addVtrx(7074000, 0, 0);
        v = radio->vtrxs().back();
        engine.settle(radio);
        mode->setOwner(v);
    }
    // Samples keyed until the keyer drops ptt (or `limit`), passing the transceiver's strand between blocks.
    int samplesUntilPttDrops(int limit)
    {
        buff<complexf> out(512);
        for (int n = 0; n < limit; n += 512) {
            engine.pass(v);
            if (!v->ptt.get()) return n;
            mode->modulate(buff<complexf>(512), out);
        }
        return limit;
    }
};

TEST_F(CwOnRadio, HangDropsPttUnlessTheRadioHoldsIt)
{
    mode->QueueText("e", 0);
    engine.pass(v);
    ASSERT_TRUE(v->ptt.get());
    // The dot and its 3-unit gap (4 × 2880), then 200 ms of idle (9600) before ptt drops.
    EXPECT_NEAR(samplesUntilPttDrops(100000), 4 * 2880 + 9600, 1024);
    radio->RadioPtt.requestSet(true);
    mode->QueueText("ee", 1);
    engine.pass(v);
    ASSERT_TRUE(v->ptt.get());
    EXPECT_EQ(samplesUntilPttDrops(100000), 100000);
    // Fifty seconds idle under the radio's ptt (the idle time in ms passes an int's
    // range after 45 s); once the radio lets go the hang has long passed.
    EXPECT_EQ(samplesUntilPttDrops(48000 * 50), 48000 * 50);
    radio->RadioPtt.requestSet(false);
    EXPECT_LE(samplesUntilPttDrops(100000), 512);
}

TEST_F(CwOnRadio, RadioKeyedCwIsExactlyOnOrOff)
{
    radio->cwInternal.requestSet(true);
    mode->QueueText("cq", 0);
    engine.pass(v);
    buff<complexf> out(512);
    int on = 0;
    for (int b = 0; b < 100; ++b) {
        mode->modulate(buff<complexf>(512), out);
        for (const auto& z : out) {
            ASSERT_TRUE(z == complexf(1.0f, 0.0f) || z == complexf(0.0f, 0.0f)) << z;
            on += z.real() > 0.0f;
        }
    }
    EXPECT_GT(on, 0);
    mode->KeyDown(0);
    mode->modulate(buff<complexf>(512), out);
    for (const auto& z : out) ASSERT_EQ(z, complexf(1.0f, 0.0f)); // the straight key has no ramp
}

struct refusal {
    const char* name;
    double value;
};

TEST_F(CwMode, BadSpeedsAndTonesAreRefused)
{
    const double inf = std::numeric_limits<double>::infinity();
    const double nan = std::numeric_limits<double>::quiet_NaN();
    for (const auto& c : {refusal{"zero", 0.0}, refusal{"negative", -5.0}, refusal{"NaN", nan}, refusal{"inf", inf},
                          refusal{"units of 0 samples", 60000.0}, refusal{"dashes beyond int", 1e-5}}) {
        SCOPED_TRACE(c.name);
        test::LogCapture log;
        mode->wpm.requestSet(c.value);
        EXPECT_EQ(mode->wpm.get(), 20.0);
        EXPECT_EQ(log.lines().size(), 1u);
    }
    mode->wpm.requestSet(35.0);
    EXPECT_EQ(mode->wpm.get(), 35.0);
    for (const double hz : {nan, inf, -1.0, 1e300}) {
        mode->freq.requestSet(hz);
        EXPECT_EQ(mode->freq.get(), 650.0);
    }
    mode->sidetoneVolume.requestSet(nan);
    EXPECT_EQ(mode->sidetoneVolume.get(), 1.0);
}

struct scratch {
    std::filesystem::path dir;
    scratch()
    {
        char name[] = "/tmp/vc-cw-XXXXXX";
        dir = mkdtemp(name);
    }
    ~scratch() { std::filesystem::remove_all(dir); }
    std::string file(const char* n) const { return (dir / n).string(); }
};

// multimon-ng reads our keyer mixed up to 650 Hz.
TEST(CwMultimon, ReadsOurKeyer)
{
    const std::string text = "CQ CQ DE K1ABC K1ABC TEST ";
    for (const auto& [wpm, snr] : {std::pair{12.0, 100.0}, std::pair{20.0, 100.0}, std::pair{30.0, 100.0},
                                  std::pair{20.0, 6.0}}) {
        scratch s;
        const auto env = keyed(text, wpm);
        std::vector<float> audio(env.size());
        for (std::size_t i = 0; i < env.size(); ++i)
            audio[i] = 0.5f * env[i] * static_cast<float>(std::cos(2.0 * std::numbers::pi * 650.0 * static_cast<double>(i) / 48000.0));
        if (snr < 100.0) {
            double power = 0.0;
            for (const float v : audio) power += static_cast<double>(v) * v;
            power /= static_cast<double>(audio.size());
            const double sigma = std::sqrt(power / std::pow(10.0, snr / 10.0) * 24000.0 / 2500.0);
            std::mt19937 rng(4);
            std::normal_distribution<double> g(0.0, sigma);
            for (auto& v : audio) v = static_cast<float>(v + g(rng));
            float peak = 0.0f;
            for (const float v : audio) peak = std::max(peak, std::abs(v));
            for (auto& v : audio) v *= 0.9f / peak;
        }
        test::writeWav(s.file("ours.wav"), audio, 48000);
        // multimon-ng's own timing slips at 30 wpm with the nominal dit (40 ms): it reads
        // K1ABC as K<___..>IHC; told 32 ms, it reads every character but one.
        const int d = wpm >= 30.0 ? 32 : static_cast<int>(1200.0 / wpm);
        std::string got = test::runCommand("multimon-ng -q -a MORSE_CW -d " + std::to_string(d) + " -g " +
                                           std::to_string(d) + " -t wav " + s.file("ours.wav") + " 2>/dev/null");
        std::string letters;
        for (const char c : got)
            if (std::isalnum(static_cast<unsigned char>(c))) letters.push_back(static_cast<char>(std::toupper(c)));
        std::string want;
        for (const char c : text)
            if (std::isalnum(static_cast<unsigned char>(c))) want.push_back(c);
        EXPECT_LE(test::characterErrorRate(want, letters), 0.05) << wpm << " wpm, " << snr << " dB: " << got;
    }
}

// Complex noise of the band -100 ... +100 Hz (the CW filter), at `snrDb` of the
// signal's mean power over the noise in 2500 Hz.
void addFilteredNoise(std::vector<std::complex<float>>& x, double snrDb, unsigned seed)
{
    double power = 0.0;
    for (const auto& z : x) power += std::norm(z);
    power /= static_cast<double>(x.size());
    std::uint32_t n = 1;
    while (n < x.size()) n *= 2;
    const double sigma = std::sqrt(power / std::pow(10.0, snrDb / 10.0) / 2500.0 * 48000.0 / 2.0);
    std::mt19937 rng(seed);
    std::normal_distribution<double> g(0.0, sigma);
    buff<complexf> noise(n);
    for (auto& z : noise) z = {static_cast<float>(g(rng)), static_cast<float>(g(rng))};
    buff<complexf> spectrum = fft(noise);
    const auto edge = static_cast<std::uint32_t>(100.0 * n / 48000.0);
    for (std::uint32_t k = edge + 1; k < n - edge; ++k) spectrum[k] = {};
    buff<complexf> filtered = ifft(spectrum);
    for (std::size_t i = 0; i < x.size(); ++i) x[i] += filtered[static_cast<std::uint32_t>(i)] / static_cast<float>(n);
}

struct ebookCase {
    double wpm;
    double snrDb;
};

// We read ebook2cw's Morse from its third word on, clean and behind the CW filter in noise.
TEST(CwEbook2cw, WeReadIt)
{
    const std::string text = "vvv vvv cq de k1abc k1abc test the quick brown fox 1234 ";
    const ebookCase cases[] = {{12, 200}, {20, 200}, {30, 200}, {40, 200}, {20, 10}, {12, 15}, {20, 15}, {30, 15}, {40, 15}};
    for (const auto& c : cases) {
        scratch s;
        {
            FILE* f = std::fopen(s.file("text").c_str(), "w");
            std::fputs(text.c_str(), f);
            std::fclose(f);
        }
        test::runCommand("cd " + s.dir.string() + " && HOME=" + s.dir.string() + " ebook2cw -w " +
                         std::to_string(static_cast<int>(c.wpm)) +
                         " -f 650 -s 48000 -O -o cw text >/dev/null 2>&1 && sox cw0000.ogg cw.wav 2>/dev/null");
        auto iq = test::analytic(test::readWav(s.file("cw.wav")));
        ASSERT_GT(iq.size(), 48000u) << c.wpm;
        for (std::size_t i = 0; i < iq.size(); ++i)
            iq[i] *= std::polar(1.0f, static_cast<float>(-2.0 * std::numbers::pi * 650.0 * static_cast<double>(i) / 48000.0));
        if (c.snrDb < 100.0) addFilteredNoise(iq, c.snrDb, 17);
        test::ParkedEngine engine;
        auto mode = std::make_shared<cwModDemod>(engine.global);
        const std::string got = decode(*mode, iq, engine);
        const std::string want = text.substr(8);
        const auto at = got.find("cq");
        ASSERT_NE(at, std::string::npos) << c.wpm << " wpm, " << c.snrDb << " dB: " << got;
        EXPECT_LE(test::characterErrorRate(want.substr(0, want.size() - 1), got.substr(at, want.size() - 1)), 0.02)
            << c.wpm << " wpm, " << c.snrDb << " dB: " << got;
        EXPECT_NEAR(mode->rxwpm.get(), c.wpm, 0.2 * c.wpm) << c.wpm;
    }
}

} // namespace
} // namespace vc
