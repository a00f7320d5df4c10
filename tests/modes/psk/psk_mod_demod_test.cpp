// The PSK mode: its detectors and hooks, the signal search, the transmit text.
#include "modes/psk/psk_mod_demod.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <utility>
#include <random>
#include <string>
#include <vector>

#include "core/radio/radio_harness.h"
#include "core/radio/vtrx.h"
#include "modes/psk/psk_tables.h"
#include "support/log_capture.h"

namespace vc {
namespace {

// Drives a whole PskModDemod inside a parked engine: requests go to its properties, sample blocks
// go through demodulate and modulate, and the results are read from properties, the log or
// callbacks. The callbacks write to globals in this namespace, which the fixture clears before
// each test. Tests that count on callbacks call engine.updates() before looking at what arrived.
// Audio runs at 48000 Hz on the mode's side, and every sixth sample makes the 8000 Hz stream a
// bare detector reads.
std::vector<std::string> texts;
void onText(const char* t) { texts.emplace_back(t); }
std::array<std::string, 60> heardBy;
// The callback gets the text and nothing that tells which detector sent it, so the index is
// compiled into the function: one instantiation per detector.
template <std::size_t I>
void onDetector(const char* t)
{
    heardBy[I] += t;
}
// Expands the index sequence so that entry i of the array is the function appending to heardBy[i].
template <std::size_t... I>
constexpr std::array<stringCallback, sizeof...(I)> detectorCallbacks(std::index_sequence<I...>)
{
    return {&onDetector<I>...};
}

struct PskMode : ::testing::Test {
    test::ParkedEngine engine;
    std::shared_ptr<PskModDemod> mode = std::make_shared<PskModDemod>(engine.global);
    // The globals outlive the fixture, so text from an earlier test would otherwise count as heard
    // in this one.
    void SetUp() override
    {
        texts.clear();
        for (auto& h : heardBy) h.clear();
    }
    std::shared_ptr<PskDetector> det(std::size_t i) const { return mode->dets.at(i); }
};

TEST_F(PskMode, MadeWithSixtySixDetectors)
{
    // An ASSERT, because the loops below index up to 65.
    ASSERT_EQ(mode->dets.size(), 66u);
    for (std::size_t i = 0; i < 60; ++i) {
        EXPECT_EQ(det(i)->core.code(), i < 30 ? psk::psk31 : psk::psk63);
        // Both banks of thirty cover the same grid: detector 0 and detector 30 sit at 100 Hz, 29
        // and 59 at 3000 Hz.
        EXPECT_EQ(det(i)->freq.get(), static_cast<std::int32_t>(100 * (i % 30 + 1)));
    }
    // The order matters: position i here is detector 60 + i, and tunedDetector has to give the
    // same mapping.
    const std::int32_t tuned[] = {psk::psk31, psk::psk63, psk::psk125, psk::qpsk31, psk::qpsk63, psk::qpsk125};
    for (std::size_t i = 0; i < 6; ++i) {
        EXPECT_EQ(det(60 + i)->core.code(), tuned[i]);
        EXPECT_EQ(det(60 + i)->Mode.get(), psk::modeName(tuned[i]));
        EXPECT_EQ(PskModDemod::tunedDetector(tuned[i]), static_cast<std::int32_t>(60 + i));
    }
    EXPECT_EQ(mode->Modes.size(), 6u);
    EXPECT_EQ(mode->primaryDetector.get(), 60);
    EXPECT_EQ(mode->rxFreq.get(), 1500);
    // Two seconds at 48000 Hz.
    EXPECT_EQ(mode->txTailSamples, 96000);
}

// One request and the state it must leave. A refused request keeps the defaults, primary 60 and
// mode 0, and has to leave a line in the log.
struct hookCase {
    const char* name;
    void (*set)(PskModDemod&);
    std::int32_t primary;
    std::int32_t mode;
    bool logged;
};

TEST_F(PskMode, HooksKeepPrimaryAndModeInStep)
{
    const hookCase cases[] = {
        {"mode 9 makes the QPSK63 detector primary", [](PskModDemod& m) { m.mode.requestSet(9); }, 64, 9, false},
        {"a PSK63 search detector makes the mode PSK63", [](PskModDemod& m) { m.primaryDetector.requestSet(35); }, 35,
         8, false},
        {"mode 2 is refused, PSK31 kept", [](PskModDemod& m) { m.mode.requestSet(2); }, 60, 0, true},
        {"primary 66 is past the list", [](PskModDemod& m) { m.primaryDetector.requestSet(66); }, 60, 0, true},
        {"primary -1", [](PskModDemod& m) { m.primaryDetector.requestSet(-1); }, 60, 0, true},
        {"an emptied list names no detector",
         [](PskModDemod& m) {
             // With the list empty, even index 3, valid a moment before, has to be refused.
             m.dets.reset();
             m.primaryDetector.requestSet(3);
         },
         60, 0, true},
        {"a front end's detector is never prepared",
         [](PskModDemod& m) {
             // Replaces a search detector with one built outside the mode; the index is in range,
             // so the refusal must come from the detector itself.
             m.dets.set(opPut, 5, std::make_shared<PskDetector>(m.strand()));
             m.primaryDetector.requestSet(5);
         },
         60, 0, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh mode per case, since some cases empty or alter the detector list. It is made
        // before the log capture starts, so only what the request logs is counted.
        auto m = std::make_shared<PskModDemod>(engine.global);
        test::LogCapture log;
        c.set(*m);
        EXPECT_EQ(m->primaryDetector.get(), c.primary);
        EXPECT_EQ(m->mode.get(), c.mode);
        EXPECT_EQ(!log.lines().empty(), c.logged);
        // The receive path never indexes past what the list holds.
        m->demodulate(buff<complexf>(6 * 512 * 3, complexf(0.3f, 0.0f)));
    }
}

TEST_F(PskMode, RxFreqRetunesTheTunedDetectorsAndTxFreq)
{
    mode->rxFreq.requestSet(1234);
    EXPECT_EQ(mode->txFreq.get(), 1234);
    // The six tuned detectors follow rxFreq, while search detector 0 must stay on its own 100 Hz.
    for (std::size_t i = 60; i < 66; ++i) EXPECT_EQ(det(i)->core.frequency(), 1234);
    EXPECT_EQ(det(0)->core.frequency(), 100);
    test::LogCapture log;
    mode->rxFreq.requestSet(-5);
    EXPECT_EQ(mode->rxFreq.get(), 1234);
    EXPECT_FALSE(log.lines().empty());
}

int appended = 0;
// The callback owns the handle it is given and must delete it, whatever the operation; only
// appends are counted.
void onItem(std::uint32_t op, std::uint32_t, objectHandle* h)
{
    appended += op == opAppend;
    delete h;
}

TEST_F(PskMode, BindingDetsAnnouncesAllSixtySix)
{
    appended = 0;
    mode->dets.bind(&onItem, mode.get());
    // The count is read only after the engine has delivered its pending updates.
    engine.updates();
    EXPECT_EQ(appended, 66);
}

// While its transceiver transmits no detector runs: a clean signal decodes only after key-up.
TEST_F(PskMode, NoDecodingWhileTransmitting)
{
    auto radio = std::make_shared<test::RecordingRadio>(engine.ownStrand());
    radio->canTransmit.requestSet(true);
    radio->addVtrx(7074000, 0, 0);
    const auto v = radio->vtrxs().back();
    engine.settle(radio);
    mode->setOwner(v);
    mode->newChars.bind(&onText, mode.get());
    psk::CPSKMod mod;
    mod.init(48000, 0.707);
    std::string text;
    // In PSK31 "e " takes 7 symbols with the two-zero gaps, so forty pairs last 280 symbols, about
    // 9 s. The first feed uses 5.12 s of that, which leaves text on air for after key-up.
    for (int i = 0; i < 40; ++i) text += "e ";
    std::size_t next = 0;
    mod.setSource([&] { return next < text.size() ? static_cast<unsigned char>(text[next++]) : -3; });
    buff<complexf> block(4096);
    // The modulator keeps its place between calls, so the second feed carries on where the first
    // stopped. Updates are delivered before returning; without that, an empty result would not
    // show that decoding was off.
    const auto feed = [&](int blocks) {
        for (int b = 0; b < blocks; ++b) {
            mod.generate(block.data(), 4096);
            for (auto& z : block) z = {z.real(), 0.0f};
            mode->demodulate(block);
        }
        engine.updates();
    };
    mode->setOwnerPtt(true);
    engine.pass(v);
    // Without this check the empty result below could pass simply because the transceiver had
    // never started to transmit.
    ASSERT_TRUE(v->transmitting());
    feed(60);
    EXPECT_TRUE(texts.empty());
    mode->setOwnerPtt(false);
    engine.settle(radio);
    ASSERT_FALSE(v->transmitting());
    feed(120);
    EXPECT_FALSE(texts.empty());
}

// Transmit: the hold-off of idle, the text, "~", a postamble of idle, then
// carrier only. The last character before "~" is read whatever phase the
// carrier starts on, in BPSK and QPSK alike.
TEST_F(PskMode, TildeEndsWithCarrier)
{
    // `read` is what a receiver should print: neither the "~" nor anything queued behind it.
    const struct {
        std::int32_t code;
        const char* text;
        const char* read;
    } cases[] = {{psk::psk31, "abc~def", "abc"}, {psk::psk31, "ab ~", "ab "}, {psk::psk31, "abcd~", "abcd"},
                 {psk::qpsk31, "abc~def", "abc"}, {psk::qpsk31, "ab k~", "ab k"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        texts.clear();
        auto m = std::make_shared<PskModDemod>(engine.global);
        m->mode.requestSet(c.code);
        m->sentChars.bind(&onText, m.get());
        m->armTxDelay(true);
        buff<complexf> out(512);
        std::vector<float> audio;
        std::size_t sample = 0;
        // 560 blocks of 512 samples are about 6 s. The text is queued at block 150, after 1.6 s.
        for (int b = 0; b < 560; ++b) {
            // Typed while idle reversals run, after the receiver has had time to lock.
            if (b == 150) m->QueueText(c.text, 0);
            m->modulate(buff<complexf>(512), out);
            // `sample` runs on across blocks because 512 is not a multiple of 6; restarting it in
            // each block would make the 8000 Hz samples unevenly spaced.
            for (std::uint32_t i = 0; i < out.size(); ++i, ++sample)
                if (sample % 6 == 0) audio.push_back(out[i].real() * 10000.0f);
        }
        engine.updates();
        std::string sent;
        for (const auto& t : texts) sent += t;
        // sentChars reports the "~" as well, unlike the receiver: "abc~def" gives "abc~".
        EXPECT_EQ(sent, std::string(c.text).substr(0, std::string(c.text).find('~') + 1));
        psk::CPSKDet rx;
        rx.configure(c.code);
        rx.init(8000);
        rx.reset();
        std::string got;
        char chars[16];
        for (std::size_t at = 0; at + 512 <= audio.size(); at += 512)
            got.append(chars, static_cast<std::size_t>(rx.process(audio.data() + at, 512, 1, chars, 16)));
        // Exact equality also rules out stray characters from the idle before the text and the
        // carrier after it.
        EXPECT_EQ(got, c.read);
        // What follows is steady carrier: 1500 Hz repeats every 16 samples at 8000 Hz.
        for (std::size_t i = audio.size() - 8000; i < audio.size(); ++i)
            ASSERT_NEAR(audio[i], audio[i - 16], 1.0f) << audio.size() - i;
    }
}

// Three PSK31 signals at −5 dB each: a search detector finds and reads each.
TEST_F(PskMode, SearchDetectorsFindEachSignal)
{
    const auto callbacks = detectorCallbacks(std::make_index_sequence<60>());
    for (std::size_t i = 0; i < 60; ++i) det(i)->newChars.bind(callbacks[i], det(i).get());
    // Detectors start on multiples of 100 Hz, so 700 is on the grid, 2310 is 10 Hz from it and
    // 1234 is 34 Hz from the nearest start.
    const std::int32_t where[] = {700, 1234, 2310};
    const std::string words[] = {"seven hundred ", "twelve thirty four ", "twenty three ten "};
    const std::size_t total = 48000 * 40;
    std::vector<float> x(total, 0.0f);
    for (int s = 0; s < 3; ++s) {
        psk::CPSKMod mod;
        mod.setFrequency(where[s]);
        mod.init(48000, 0.707);
        std::size_t next = 0;
        const std::string text = words[s] + words[s] + words[s] + words[s] + words[s] + words[s];
        mod.setSource([&] { return next < text.size() ? static_cast<unsigned char>(text[next++]) : -3; });
        std::vector<complexf> iq(total);
        mod.generate(iq.data(), static_cast<int>(total));
        // The three signals are summed into one real stream, so each detector must pick its own
        // out of the mixture.
        for (std::size_t i = 0; i < total; ++i) x[i] += iq[i].real();
    }
    // Noise of the 8000 Hz band the mode reads (it takes every sixth sample):
    // each signal (power 0.5) at −5 dB over the noise in 2500 Hz.
    const double sigma = std::sqrt(0.5 / std::pow(10.0, -0.5) * 4000.0 / 2500.0);
    std::mt19937 rng(3);
    std::normal_distribution<double> gauss(0.0, sigma);
    // The index counts from the start of the whole signal, not of a block. As 4096 is not a
    // multiple of 6, the noisy positions shift from one block to the next.
    for (std::size_t i = 0; i < total; i += 6) x[i] += static_cast<float>(gauss(rng));
    buff<complexf> block(4096);
    for (std::size_t at = 0; at + 4096 <= total; at += 4096) {
        for (std::uint32_t i = 0; i < 4096; ++i) block[i] = {x[at + i], 0.0f};
        mode->demodulate(block);
    }
    engine.updates();
    for (int s = 0; s < 3; ++s) {
        bool found = false;
        // Only the first thirty detectors are searched, as those are the PSK31 ones.
        for (std::size_t i = 0; i < 30; ++i) {
            // Two copies in a row are required out of the six sent, which leaves room for losses
            // while a detector locks.
            if (heardBy[i].find(words[s] + words[s]) == std::string::npos) continue;
            found = true;
            // Every detector that read the text must have settled on the signal, not just one: for
            // 1234 Hz that means leaving its 100 Hz grid start.
            EXPECT_NEAR(det(i)->core.frequency(), where[s], 2) << heardBy[i];
        }
        EXPECT_TRUE(found) << where[s];
    }
}

} // namespace
} // namespace vc
