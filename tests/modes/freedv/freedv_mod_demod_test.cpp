// The FreeDV mode's contract around the real codec2: what it opens and prints,
// what it refuses, what it keeps silent, and the speech it decodes beside the
// library's own receiver.
#include "modes/freedv/freedv_mod_demod.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <fstream>
#include <numbers>
#include <string>
#include <vector>

#include "core/radio/vtrx.h"
#include "freedv_link_harness.h"
#include "support/log_capture.h"

namespace vc {
namespace {

using namespace vc::test;

buff<complexf> toneBlock(std::uint32_t n, double hz, double amplitude, std::uint64_t& phase)
{
    buff<complexf> b(n);
    for (std::uint32_t i = 0; i < n; ++i, ++phase) {
        const auto s = static_cast<float>(amplitude * std::sin(2.0 * std::numbers::pi * hz * phase / 48000.0));
        b[i] = complexf(0.707f * s, 0.707f * s);
    }
    return b;
}

buff<complexf> noiseBlock(std::uint32_t n, unsigned seed)
{
    std::mt19937 gen(seed);
    std::normal_distribution<float> g(0.0f, 0.1f);
    buff<complexf> b(n);
    for (std::uint32_t i = 0; i < n; ++i) b[i] = complexf(g(gen), g(gen));
    return b;
}

// ---- opening -------------------------------------------------------------

struct shapeCase {
    int mode;
    // The exact text a reopen writes to stdout, six numbers in pairs. For mode 8 the first of each
    // pair is twice the second (2970 to 1485, 2880 to 1440, 16000 to 8000); for mode 7 the pairs
    // are equal.
    const char* printed;
};

class FreeDVOpen : public ::testing::TestWithParam<shapeCase> {};

TEST_P(FreeDVOpen, PrintsTheModemsSixSizes)
{
    ParkedEngine engine;
    auto m = std::make_shared<FreeDVModDemod>(engine.global, testFreeDVApi());
    ::testing::internal::CaptureStdout();
    m->Mode.requestSet(GetParam().mode);
    // A new mode already has 7 open, so asking for 7 again reopens nothing and prints nothing. The
    // detour through 0 forces a real reopen; its own output is thrown away, and a fresh capture
    // then sees the six sizes of 7 alone.
    if (GetParam().mode == 7) {
        m->Mode.requestSet(0);
        ::testing::internal::GetCapturedStdout();
        ::testing::internal::CaptureStdout();
        m->Mode.requestSet(7);
    }
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), GetParam().printed);
    EXPECT_EQ(m->openModem(), GetParam().mode);
}

INSTANTIATE_TEST_SUITE_P(Modes, FreeDVOpen,
                         ::testing::Values(shapeCase{7, "1320\r\n1320\r\n1280\r\n1280\r\n8000\r\n8000\r\n"},
                                           shapeCase{8, "2970\r\n1485\r\n2880\r\n1440\r\n16000\r\n8000\r\n"}));

// The order is not numeric: 13 stands between 7 and 8. The size is asserted first so that the loop
// cannot index past the end of Modes. The last check shows that 7 is what opens when no mode has
// been requested.
TEST(FreeDVLibrary, ModesListsWhatTheLibraryOpensInTheOfferedOrder)
{
    ParkedEngine engine;
    auto m = std::make_shared<FreeDVModDemod>(engine.global, testFreeDVApi());
    const std::vector<std::pair<int, std::string>> expected{{0, "1600"}, {3, "2400A"}, {4, "2400B"},
                                                            {5, "800XA"}, {6, "700C"},  {7, "700D"},
                                                            {13, "700E"}, {8, "2020"},  {16, "2020B"}};
    ASSERT_EQ(m->Modes.size(), expected.size()); // 2020C: Debian's 1.0.5 opens none
    for (std::size_t i = 0; i < expected.size(); ++i) {
        EXPECT_EQ(m->Modes.at(i)->Value.get(), expected[i].first);
        EXPECT_EQ(m->Modes.at(i)->Label.get(), expected[i].second);
    }
    EXPECT_EQ(m->openModem(), 7);
}

TEST(FreeDVLibrary, DestroyingTheModeClosesItsModem)
{
    ParkedEngine engine;
    auto m = std::make_shared<FreeDVModDemod>(engine.global, testFreeDVApi());
    ::testing::internal::CaptureStdout();
    // The capture starts after construction, so the sizes printed on opening stay out of the text,
    // and the exact match allows one close and no more.
    m.reset();
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), "closing fdv\r\nclosed fdv\r\n");
}

struct absentCase {
    const char* name;
    std::string file;
    // Log lines that must each appear exactly once.
    std::vector<std::string> lines;
};

class FreeDVWithoutLibrary : public ::testing::TestWithParam<absentCase> {};

// The mode is built, used and destroyed inside the inner block, so the empty stdout expected
// afterwards covers the destructor too: with no modem opened there is no "closing fdv" either. The
// log capture is set up before the table so that it also catches the messages of a failed load.
TEST_P(FreeDVWithoutLibrary, OffersNothingAndIsSilent)
{
    const absentCase& c = GetParam();
    LogCapture log;
    FreeDVApi api(c.file);
    ParkedEngine engine;
    ::testing::internal::CaptureStdout();
    {
        auto m = std::make_shared<FreeDVModDemod>(engine.global, api);
        EXPECT_FALSE(api.loaded());
        EXPECT_EQ(m->Modes.size(), 0u);
        EXPECT_EQ(m->openModem(), -1);
        const buff<float> audio = m->demodulate(noiseBlock(512, 1));
        for (float a : audio) ASSERT_EQ(a, 0.0f);
        std::uint64_t phase = 0;
        // Filled with ones so that the zeros checked below prove modulate wrote the silence
        // itself.
        buff<complexf> out(512, complexf(1.0f, 1.0f));
        m->modulate(toneBlock(512, 1000.0, 0.5, phase), out);
        for (complexf z : out) ASSERT_EQ(z, complexf(0.0f, 0.0f));
        m->Mode.requestSet(0);
        EXPECT_EQ(m->openModem(), -1);
    }
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), "");
    for (const auto& line : c.lines) EXPECT_EQ(log.count(line), 1) << line;
}

// The first case names a file that does not exist and logs one line. The second finds a library
// that loads but has an entry missing, which logs the entry's name and then the verdict on the
// whole library.
INSTANTIATE_TEST_SUITE_P(
    Cases, FreeDVWithoutLibrary,
    ::testing::Values(absentCase{"missing", "libcodec2-not-here.so.1", {"freedv failed to load dll libcodec2-not-here.so.1"}},
                      absentCase{"lacking_nin",
                                 VC_FAKE_CODEC2,
                                 {"failed to load freedv_nin", std::string("freedv ") + VC_FAKE_CODEC2 +
                                                                   " lacks an entry the mode calls: FreeDV stays silent"}}),
    [](const auto& info) { return std::string(info.param.name); });

// ---- Mode ----------------------------------------------------------------

TEST(FreeDVMode, RefusedNumbersKeepTheModemAndAChangeReopensOnce)
{
    LogCapture log;
    ParkedEngine engine;
    auto m = std::make_shared<FreeDVModDemod>(engine.global, testFreeDVApi());
    std::uint64_t phase = 0;
    buff<complexf> out(512);
    // 20 blocks of 512 are 10240 samples at 48 kHz, about 1706 speech samples at 8000/s: one frame
    // of 1280 and some 426 into the next. That position lies beyond a 320-sample buffer, so the
    // switch below would run out of bounds if it were kept.
    for (int k = 0; k < 20; ++k) m->modulate(toneBlock(512, 1000.0, 0.5, phase), out);
    m->Mode.requestSet(0); // mid-transmission: 1280-sample buffers give way to 320
    for (int k = 0; k < 20; ++k) {
        m->modulate(toneBlock(512, 1000.0, 0.5, phase), out);
        m->demodulate(out);
    }
    EXPECT_EQ(m->openModem(), 0);
    // A refusal must leave three things alone: the number of opens, the open modem and the value
    // of Mode, which goes on reading 0 and not the refused number. The log line names both the
    // refused number and the one kept.
    for (const int refused : {10, 17, -1}) {
        const std::size_t opens = openedModems().size();
        m->Mode.requestSet(refused);
        EXPECT_EQ(openedModems().size(), opens) << refused;
        EXPECT_EQ(m->openModem(), 0) << refused;
        EXPECT_EQ(m->Mode.get(), 0) << refused;
        EXPECT_EQ(log.count("FreeDVModDemod.Mode: " + std::to_string(refused) + " is not a mode libcodec2.so.1.0 opens, 0 kept"), 1);
    }
    const std::size_t opens = openedModems().size();
    // The second request equals the current value, so the pair adds a single open.
    m->Mode.requestSet(8);
    m->Mode.requestSet(8);
    EXPECT_EQ(openedModems().size(), opens + 1);
    EXPECT_EQ(m->openModem(), 8);
}

// After 700D the speech and modem positions stood up to 1279; 1600's buffers
// hold 320. A reopen starts every position over (ASan sees any index carried).
TEST(FreeDVMode, AReopenStartsEveryPositionOverAndTheNewModeDecodes)
{
    ParkedEngine engine;
    auto tx = makeFreeDV(engine, 7);
    auto rx = makeFreeDV(engine, 7);
    std::uint64_t phase = 0;
    buff<complexf> out(512);
    for (int k = 0; k < 50; ++k) {
        tx->modulate(toneBlock(512, 800.0, 0.5, phase), out);
        rx->demodulate(out);
    }
    tx->Mode.requestSet(0);
    rx->Mode.requestSet(0);
    // The reopen also puts the ring's reader back to its starting distance of 8192 samples behind
    // the writer.
    EXPECT_EQ(rx->ringAhead(), 8192u);
    // Has to be read after rx's reopen, which comes after tx's: the last modem opened is then the
    // receiver's, the one whose bit counts are read below.
    struct freedv* rxModem = openedModems().back();
    cvec x = ourTransmission(*tx, 0, 4.0);
    libraryReceiver library(0);
    const receiveCount byLibrary = library.run(x, libraryScale(x));
    const receiveCount byOurs = ourReception(*rx, rxModem, 0, x);
    // No noise is added, so zero errors are expected. The bit counts must be above zero, or a
    // receiver that never synchronised would pass with no errors as well.
    EXPECT_GT(byLibrary.bits, 0);
    EXPECT_EQ(byLibrary.errors, 0);
    EXPECT_GT(byOurs.bits, 0);
    EXPECT_EQ(byOurs.errors, 0);
}

TEST(FreeDVMode, SquelchSettingsLeaveTheAudioBitIdentical)
{
    ParkedEngine engine;
    auto plain = makeFreeDV(engine, 7);
    auto squelched = makeFreeDV(engine, 7);
    squelched->Squelch.requestSet(12.0f);
    squelched->SquelchEnabled.requestSet(true);
    auto tx = makeFreeDV(engine, 7);
    cvec x = ourTransmission(*tx, 7, 3.0);
    addNoise(x, meanPower(x), 10.0, 48000, 3);
    buff<complexf> a(512), b(512);
    // Two silent outputs would also be equal; this flag makes sure that the comparison covered
    // decoded audio.
    bool heard = false;
    for (std::size_t at = 0; at + 512 <= x.size(); at += 512) {
        for (std::uint32_t i = 0; i < 512; ++i) a[i] = b[i] = x[at + i];
        const buff<float> pa = plain->demodulate(a);
        const buff<float> pb = squelched->demodulate(b);
        for (std::uint32_t i = 0; i < 512; ++i) {
            ASSERT_EQ(pa[i], pb[i]);
            heard = heard || pa[i] != 0.0f;
        }
    }
    EXPECT_TRUE(heard);
}

// A modem that decodes ten frames of speech and then nothing (no sync, as when
// the signal goes): the reader meets the writer and must not lap it, or it
// plays the old ring again, a second of stale speech a lap.
int decodedFrames = 0;
// Takes the place of the library's comprx and keeps its convention of returning the number of
// speech samples written, 0 for none. A plain function pointer carries no state, so the count
// lives in a global that the test must reset first. At 8000 samples/s a period of 8 samples is 1
// kHz, and a 1280-sample frame holds 160 whole cycles, so the tone runs on unbroken from frame to
// frame.
int tenFramesThenNothing(struct freedv* f, short* speech, COMP* in)
{
    (void)in;
    if (decodedFrames >= 10) return 0;
    ++decodedFrames;
    const int n = freedv_get_n_speech_samples(f);
    for (int k = 0; k < n; ++k) speech[k] = static_cast<short>(10000 * std::sin(2 * std::numbers::pi * k / 8)); // 1 kHz
    return n;
}

TEST(FreeDVRing, AModemDecodingNothingGivesSilenceNotOldSpeech)
{
    // A table of this test's own, so that the replaced entry does not reach other tests. It is
    // declared before the engine and the mode, and so outlives both.
    FreeDVApi api;
    api.load();
    api.comprx = &tenFramesThenNothing;
    decodedFrames = 0;
    ParkedEngine engine;
    auto m = std::make_shared<FreeDVModDemod>(engine.global, api);
    std::vector<float> audio;
    const buff<complexf> in = noiseBlock(512, 9);
    // 1875 blocks make 20 s. Ten frames of 1280 samples are 1.6 s of speech, delayed by the ring's
    // 8192 samples (1.02 s at 8000/s), so the tone is over long before the last 10 s, which must
    // be exactly zero.
    for (int k = 0; k < 20 * 48000 / 512; ++k) {
        const buff<float> a = m->demodulate(in);
        audio.insert(audio.end(), a.begin(), a.end());
    }
    EXPECT_EQ(decodedFrames, 10);
    float heard = 0.0f;
    for (std::size_t i = 0; i < audio.size(); ++i) heard = std::max(heard, std::abs(audio[i]));
    EXPECT_NEAR(heard, 10000.0f / 32768.0f, 0.03f); // the ten frames' tone
    float late = 0.0f;
    for (std::size_t i = audio.size() - 10 * 48000; i < audio.size(); ++i) late = std::max(late, std::abs(audio[i]));
    EXPECT_EQ(late, 0.0f);
}

// ---- microphone ------------------------------------------------------------

std::vector<short>* capturedSpeech = nullptr;
// Records the speech as the mode hands it over, then passes it to the real library so that
// transmission goes on as usual. The destination is a global because the function pointer has no
// room for context; while it is null, nothing is recorded.
void captureComptx(struct freedv* f, COMP* out, short* speech)
{
    if (capturedSpeech != nullptr)
        capturedSpeech->insert(capturedSpeech->end(), speech, speech + freedv_get_n_speech_samples(f));
    freedv_comptx(f, out, speech);
}

std::vector<short> speechTaken(double compression, double amplitude)
{
    FreeDVApi api;
    api.load();
    api.comptx = &captureComptx;
    std::vector<short> speech;
    capturedSpeech = &speech;
    {
        ParkedEngine engine;
        auto m = std::make_shared<FreeDVModDemod>(engine.global, api);
        m->compression.requestSet(compression);
        std::uint64_t phase = 0;
        buff<complexf> out(512);
        // 200 blocks are 102400 samples, about 17066 at the speech rate of 8000/s, which fills 13
        // whole frames of 1280: 16640 samples recorded. The saturation test needs more than 16000,
        // so fewer blocks would break it.
        for (int k = 0; k < 200; ++k) m->modulate(toneBlock(512, 1000.0, amplitude, phase), out);
    }
    // `speech` is local to this function; the global must not point to it once it is gone. The
    // mode has already been destroyed by the inner block, so nothing calls the recorder in
    // between.
    capturedSpeech = nullptr;
    return speech;
}

TEST(FreeDVMicrophone, NonFiniteCompressionCountsAsOne)
{
    const std::vector<short> one = speechTaken(1.0, 0.3);
    // Without this, three empty recordings would compare equal and the test would prove nothing.
    ASSERT_FALSE(one.empty());
    EXPECT_EQ(speechTaken(std::nan(""), 0.3), one);
    EXPECT_EQ(speechTaken(INFINITY, 0.3), one);
}

// Cast without saturation, 0.5 x 1e4 x 32000 wraps around 16 bits and flips the
// tone's sign many times a cycle; saturated, it is a square wave of the tone.
TEST(FreeDVMicrophone, ALoudMicrophoneSaturatesTo16Bits)
{
    const std::vector<short> speech = speechTaken(1e4, 0.5);
    ASSERT_GT(speech.size(), 16000u);
    int flips = 0;
    int full = 0;
    for (std::size_t i = 8000; i < 16000; ++i) {
        flips += (speech[i] >= 0) != (speech[i - 1] >= 0) ? 1 : 0;
        // Full scale counts in either sign. More than seven samples in eight must reach it, as in
        // a square wave; an unclipped sine would touch it only near its peaks.
        full += std::abs(static_cast<int>(speech[i])) >= 32767 ? 1 : 0;
    }
    EXPECT_NEAR(flips, 2000, 20); // one second of a 1 kHz tone at 8000 speech samples/s
    EXPECT_GT(full, 7000);
}

// ---- mirroring -------------------------------------------------------------

TEST(FreeDVMirror, BelowTenMegahertzBothDirectionsMirror)
{
    ParkedEngine engine;
    auto below = makeFreeDV(engine, 7);
    auto at = makeFreeDV(engine, 7);
    auto vBelow = std::make_shared<vtrx>(engine.global);
    auto vAt = std::make_shared<vtrx>(engine.global);
    // The two frequencies are 1 Hz apart, on either side of the limit: 10 MHz itself is not
    // mirrored.
    vBelow->vfo.set(9'999'999, false);
    vAt->vfo.set(10'000'000, false);
    below->setOwner(vBelow);
    at->setOwner(vAt);
    // One phase counter per transmitter: each call advances its counter, and both must be fed the
    // same samples for the outputs to be exact conjugates.
    std::uint64_t p1 = 0, p2 = 0;
    buff<complexf> o1(512), o2(512);
    bool nonzero = false;
    for (int k = 0; k < 40; ++k) {
        below->modulate(toneBlock(512, 700.0, 0.4, p1), o1);
        at->modulate(toneBlock(512, 700.0, 0.4, p2), o2);
        for (std::uint32_t i = 0; i < 512; ++i) {
            ASSERT_EQ(o1[i], std::conj(o2[i]));
            nonzero = nonzero || o2[i] != complexf(0.0f, 0.0f);
        }
        // Receive: the mirrored mode hears the conjugate as the other hears the signal.
        const buff<float> a1 = below->demodulate(o1);
        const buff<float> a2 = at->demodulate(o2);
        for (std::uint32_t i = 0; i < 512; ++i) ASSERT_EQ(a1[i], a2[i]);
    }
    // Zero is its own conjugate, so silence from both transmitters would satisfy the loop.
    EXPECT_TRUE(nonzero);
}

// ---- speech ---------------------------------------------------------------

std::vector<short> readRaw(const std::string& path)
{
    // Headerless 16-bit samples in the machine's byte order. A file that cannot be opened gives an
    // empty vector, which the caller's size check turns into a failure; an odd last byte is
    // dropped.
    std::ifstream f(path, std::ios::binary);
    std::vector<short> s;
    short v = 0;
    while (f.read(reinterpret_cast<char*>(&v), sizeof v)) s.push_back(v);
    return s;
}

// 300..3400 Hz of a real signal (windowed-sinc band-pass, direct convolution),
// where both decoders' outputs are meant to carry the voice.
std::vector<double> voiceBand(const std::vector<double>& x, int rate)
{
    // The length scales with the rate: 769 taps at 48000, 129 at 8000, both spanning 16 ms. The
    // filter therefore delays the two decoders' outputs by the same 8 ms and does not shift one
    // against the other. The count is odd, so one tap falls exactly on the centre.
    const int taps = 4 * rate / 250 + 1;
    const int m = taps - 1;
    std::vector<double> h(static_cast<std::size_t>(taps));
    for (int k = 0; k < taps; ++k) {
        const double t = k - m / 2.0;
        auto lowPass = [&](double f) {
            const double c = 2.0 * f / rate;
            // At the centre tap the sinc is 0/0; its limit there is c. Subtracting the 300 Hz
            // low-pass from the 3400 Hz one leaves the band between them.
            return t == 0.0 ? c : std::sin(std::numbers::pi * c * t) / (std::numbers::pi * t);
        };
        // Blackman window, which tapers the cut-off sinc to keep the stop band low.
        const double w = 0.42 - 0.5 * std::cos(2 * std::numbers::pi * k / m) + 0.08 * std::cos(4 * std::numbers::pi * k / m);
        h[static_cast<std::size_t>(k)] = (lowPass(3400.0) - lowPass(300.0)) * w;
    }
    std::vector<double> y(x.size(), 0.0);
    // Starts one filter length in so that x[i - k] never reaches before the beginning; the first
    // outputs stay zero.
    for (std::size_t i = h.size(); i < x.size(); ++i) {
        double acc = 0.0;
        for (std::size_t k = 0; k < h.size(); ++k) acc += h[k] * x[i - k];
        y[i] = acc;
    }
    return y;
}

// Energy per 20 ms window.
std::vector<double> envelope(const std::vector<double>& x, int rate)
{
    const std::size_t w = static_cast<std::size_t>(rate / 50);
    std::vector<double> e;
    for (std::size_t at = 0; at + w <= x.size(); at += w) {
        double s = 0.0;
        for (std::size_t i = at; i < at + w; ++i) s += x[i] * x[i];
        // Divided by the window length, 960 samples at 48000 and 160 at 8000, so that envelopes
        // taken at different rates can be compared in level. A partial window at the end is
        // dropped.
        e.push_back(s / static_cast<double>(w));
    }
    return e;
}

// Pearson correlation of n values of `a` from `shift` on with the first n of `b`. The caller must
// keep shift + n within `a` and n within `b`. Means and scale cancel out, so a wrong level does
// not show here and is checked separately. A constant input gives NaN, which the searches below
// pass over because NaN > best is false.
double correlation(const std::vector<double>& a, const std::vector<double>& b, std::size_t shift, std::size_t n)
{
    double ma = 0, mb = 0;
    for (std::size_t i = 0; i < n; ++i) ma += a[i + shift], mb += b[i];
    ma /= n, mb /= n;
    double sab = 0, saa = 0, sbb = 0;
    for (std::size_t i = 0; i < n; ++i) {
        const double x = a[i + shift] - ma, y = b[i] - mb;
        sab += x * y, saa += x * x, sbb += y * y;
    }
    return sab / std::sqrt(saa * sbb);
}

class FreeDVSpeech : public ::testing::TestWithParam<int> {};

TEST_P(FreeDVSpeech, DecodesAsTheLibraryDoes)
{
    const int mode = GetParam();
    std::vector<short> speech = readRaw(std::string(VC_CODEC2_RAW) + "/ve9qrp_10s.raw");
    ASSERT_GT(speech.size(), 70000u) << "codec2-examples' ve9qrp_10s.raw";
    struct freedv* probe = ::freedv_open(mode);
    const int speechRate = freedv_get_speech_sample_rate(probe);
    const int d = 48000 / freedv_get_modem_sample_rate(probe);
    freedv_close(probe);
    // Each sample twice keeps the recording's duration and pitch at 16000 samples/s.
    if (speechRate == 16000) { // the 8 kHz recording, doubled by repeating samples
        std::vector<short> up;
        for (short s : speech) up.insert(up.end(), {s, s});
        speech = up;
    }
    const cvec modem = libraryTransmit(mode, static_cast<double>(speech.size()) / speechRate + 1.0, &speech);
    std::vector<short> byLibrary;
    // The reference: the library decodes the very modem samples that our receiver gets below at 48
    // kHz.
    libraryReceiveAtModemRate(mode, modem, &byLibrary);

    cvec x(modem.size() * static_cast<std::size_t>(d));
    // Raises the rate by placing one modem sample every d outputs with zeros between. The zeros
    // cut the level to 1/d after filtering, hence the factor d (6 for a modem at 8000). The
    // low-pass then removes the spectrum's copies around multiples of the modem rate.
    for (std::size_t i = 0; i < modem.size(); ++i) x[i * d] = modem[i] * static_cast<float>(d);
    testLowPass lp(3600.0);
    x = lp.process(x);
    ParkedEngine engine;
    auto rx = makeFreeDV(engine, mode, plainFreeDVApi());
    const std::uint32_t step = 48000 / speechRate;
    std::vector<float> audio;
    ourReception(*rx, openedModems().back(), mode, x, &audio);

    // The ring holds 8192 silent samples before the first decoded one.
    std::size_t firstSound = 0;
    while (firstSound < audio.size() && audio[firstSound] == 0.0f) ++firstSound;
    // In output samples: 8192 x 6 = 49152 (1.024 s) for speech at 8000, 8192 x 3 = 24576 (0.512 s)
    // at 16000.
    EXPECT_GE(firstSound, 8192u * step);

    std::vector<double> ours(audio.begin(), audio.end());
    std::vector<double> theirs;
    // Brings 16-bit samples to the scale of our float audio, which the level comparison depends
    // on.
    for (short s : byLibrary) theirs.push_back(s / 32768.0);
    const std::vector<double> band = voiceBand(ours, 48000);
    const auto el = envelope(voiceBand(theirs, speechRate), speechRate);
    // Align in 20 ms windows, then to the millisecond.
    auto oursFrom = [&](std::size_t ms) {
        // Moving the start by ms x 48 samples cuts the 20 ms windows at a new place, which gives
        // the search a finer step than a whole window.
        return envelope(std::vector<double>(band.begin() + static_cast<std::ptrdiff_t>(ms * 48), band.end()), 48000);
    };
    // 150 windows, 3 s, are held back so that our later audio still has n windows left at the
    // larger shifts. The subtraction is unsigned and needs more than 150 windows; ten seconds of
    // speech give about 500.
    const std::size_t n = el.size() - 150;
    double best = -1.0;
    std::size_t bestMs = 0;
    const auto coarse = oursFrom(0);
    for (std::size_t shift = 0; shift < 150 && shift + n <= coarse.size(); ++shift) {
        const double c = correlation(coarse, el, shift, n);
        if (c > best) best = c, bestMs = shift * 20;
    }
    // A fixed copy, because the loop moves bestMs and its bounds must stay put. A coarse result of
    // 1040 ms is searched from 1020 to 1060; a result of 20 or less starts at 0, which keeps the
    // unsigned subtraction from wrapping.
    const std::size_t around = bestMs;
    for (std::size_t ms = around > 20 ? around - 20 : 0; ms <= around + 20; ++ms) {
        const auto e = oursFrom(ms);
        if (e.size() < n) continue;
        const double c = correlation(e, el, 0, n);
        if (c > best) best = c, bestMs = ms;
    }
    const auto eo = oursFrom(bestMs);
    const std::size_t bestShift = 0;
    double po = 0, pl = 0;
    // Summed over the aligned windows, so the ratio compares the total power of the same stretch
    // of speech; 0.5 dB allows about 12 % either way.
    for (std::size_t i = 0; i < n; ++i) po += eo[i + bestShift], pl += el[i];
    const double levelDb = 10.0 * std::log10(po / pl);
    std::printf("mode %d: envelopes correlate %.4f at %zu ms, level %+.2f dB\n", mode, best, bestMs, levelDb);
    EXPECT_GE(best, 0.98);
    EXPECT_NEAR(levelDb, 0.0, 0.5);
}

// One mode with speech at 8000 samples/s and one at 16000, so both ring steps, 6 and 3, are
// covered.
INSTANTIATE_TEST_SUITE_P(Modes, FreeDVSpeech, ::testing::Values(7, 8));

} // namespace
} // namespace vc
