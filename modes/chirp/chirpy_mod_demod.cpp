/*
 * Sends two stored chirps in turn and, on receive, compares how strongly the input matches each.
 * Every 16th filter output yields one bit, which goes to the 23 trackers of the current time
 * offset; a tracker holding 23 bits undoes the whitening and calls the Golay decoder. Positions in
 * the chirp, the offset cycle and the words all carry over between blocks. The first transmit
 * block also starts the cycle count that the optional dump waits for.
 */
#include "modes/chirp/chirpy_mod_demod.h"

#include <cmath>
#include <cstdlib>
#include <numbers>

#include "frame/runtime/engine_log.h"
#include "modes/chirp/golay.h"

namespace vc {
namespace {

// Any fixed pair serves: no transmitter here makes chirp words.
constexpr std::uint32_t whitenMask = 0x5a3c96;
constexpr std::uint32_t wordOffset = 0x1234;

// Time-reversed and conjugated, the chirp becomes its own matched filter: the output peaks when
// the last chirp sample arrives.
buff<complexf> matched(const buff<complexf>& chirp)
{
    buff<complexf> taps(chirp.size());
    for (std::uint32_t i = 0; i < chirp.size(); ++i) taps[i] = std::conj(chirp[chirp.size() - 1 - i]);
    return taps;
}

} // namespace

void makeChirp(buff<complexf>& block, double rate, double f0, double f1)
{
    const std::uint32_t n = block.size();
    double phase = 0.0;
    for (std::uint32_t i = 0; i < n; ++i) {
        // The frequency rises linearly and stops one step short of f1: for 0 to 22 Hz over 3000
        // samples, sample 1500 is at 11 Hz. Summing the phase step by step keeps it continuous.
        const double f = i * (f1 - f0) / n + f0;
        phase += 2.0 * std::numbers::pi * f / rate;
        if (phase > 2.0 * std::numbers::pi) phase -= 2.0 * std::numbers::pi;
        block[i] = complexf(static_cast<float>(0.97 * std::cos(phase)), static_cast<float>(0.97 * std::sin(phase)));
    }
}

chirpyModDemod::chirpyModDemod(std::shared_ptr<syncTask> strand)
    : modDemod(std::move(strand)), chirpA_(chirpLength, complexf(0.0f, 0.0f)), chirpB_(chirpLength)
{
    makeChirp(chirpA_, 48000.0, 0.0, chirpSweep);
    // chirpA_ must be filled before this, and both chirps before their filters are made. Sample 0
    // of the first chirp lands at 1500 of the second.
    for (std::uint32_t i = 0; i < chirpLength; ++i) chirpB_[(i + chirpLength / 2) % chirpLength] = chirpA_[i];
    matchA_ = fftFilter(matched(chirpA_), maxBlock);
    matchB_ = fftFilter(matched(chirpB_), maxBlock);
    // Staggered starts give every alignment: tracker k ends its first word after 23 - k bits, and
    // from then on exactly one tracker per offset completes a word at each bit.
    for (auto& d : trackers_)
        for (int k = 0; k < period; ++k) d[k].bitCount = k;
    if (const char* path = std::getenv("VC_CHIRP_DUMP"); path != nullptr && *path != '\0') dumpPath_ = path;
}

chirpyModDemod::~chirpyModDemod()
{
    if (csv_ != nullptr) std::fclose(csv_);
}

void chirpyModDemod::modulate(buff<complexf> mic, buff<complexf> out)
{
    (void)mic;
    txStarted_ = true;
    for (std::uint32_t i = 0; i < out.size(); ++i) {
        // txPos_ and txToggle_ outlive the call, so a chirp runs on across block borders whatever
        // the block size.
        out[i] = txToggle_ == 0 ? chirpB_[txPos_] : chirpA_[txPos_];
        if (++txPos_ == chirpLength) {
            txPos_ = 0;
            txToggle_ ^= 1;
        }
    }
}

void chirpyModDemod::dump(float a, float b)
{
    if (dumpPath_.empty() || !txStarted_ || cyclesSinceTx_ < dumpAfterCycles || csvLines_ >= dumpLines) return;
    // The count below advances even when the file did not open, so opening is tried only once.
    if (csvLines_ == 0) {
        csv_ = std::fopen(dumpPath_.c_str(), "w");
        if (csv_ == nullptr) engineLog().error("chirpyModDemod cannot write {}", dumpPath_);
    }
    if (csv_ != nullptr) std::fprintf(csv_, "%g, %g, %g\n", a, b, a - b);
    if (++csvLines_ == dumpLines && csv_ != nullptr) {
        std::fclose(csv_);
        // Cleared so that the destructor does not close the file a second time.
        csv_ = nullptr;
    }
}

buff<float> chirpyModDemod::demodulate(buff<complexf> iq)
{
    buff<float> audio(iq.size(), 0.0f);
    if (iq.size() > maxBlock) {
        engineLog().error("chirpyModDemod receive block of {} samples refused (at most {})", iq.size(), maxBlock);
        return audio;
    }
    // Zeroed first, so a short block is padded with silence and not with leftovers of an earlier
    // one.
    for (const fftFilter* f : {&matchA_, &matchB_}) {
        buff<complexf> in = f->inputView();
        in.fill(complexf(0.0f, 0.0f));
        iq.copy(in);
    }
    matchA_.process();
    matchB_.process();
    const buff<complexf>& outA = matchA_.outputView();
    const buff<complexf>& outB = matchB_.outputView();
    // Counting restarts at each block, so steps stay 16 samples apart only if block lengths are
    // multiples of 16. 256 offsets then span 4096 samples.
    for (std::uint32_t i = 0; i < iq.size(); i += 16) {
        const float a = std::hypot(outA[i].real(), outA[i].imag());
        const float b = std::hypot(outB[i].real(), outB[i].imag());
        dump(a, b);
        const double d = static_cast<double>(a) - static_cast<double>(b);
        const std::uint32_t bit = d > 0.0 ? 1 : 0;
        for (tracker& t : trackers_[stepIndex_]) {
            t.shiftReg = ((t.shiftReg << 1) | bit) & golay::wordMask;
            if (++t.bitCount == period) {
                t.bitCount = 0;
                // Takes off the offset modulo 2^23, then the mask; a sender would apply them in
                // the opposite order. A register of 0x1234 becomes 0x5a3c96.
                const std::uint32_t word = ((t.shiftReg - wordOffset) & golay::wordMask) ^ whitenMask;
                int errors = 0;
                t.lastData = golay::decode(word, errors);
                t.shiftReg = 0;
                // Each word counts half: from the initial 2.0, two error-free words bring the
                // average to 1.0 and then 0.5.
                t.avgErrors = 0.5 * errors + 0.5 * t.avgErrors;
            }
        }
        decoder& dec = decoders_[stepIndex_];
        dec.absDiff = std::abs(d);
        dec.avgA = 0.5 * a + 0.5 * dec.avgA;
        dec.avgB = 0.5 * b + 0.5 * dec.avgB;
        if (++stepIndex_ == offsets) {
            stepIndex_ = 0;
            if (txStarted_) ++cyclesSinceTx_;
        }
    }
    for (std::uint32_t i = 0; i < iq.size(); ++i) audio[i] = iq[i].real();
    return audio;
}

} // namespace vc
