#pragma once
// An experimental chirp-signalling mode. Transmit sends two complementary chirps
// (3000 samples, 0 to 22 Hz, magnitude 0.97; the second is the first rotated by
// half its length) alternately without end, B first. Receive correlates the IQ
// with both, takes a bit every 16 samples (1 when the first chirp correlates
// more strongly) for each of 256 time offsets, cuts each offset's bits into
// 23-bit words at all 23 alignments and decodes them with the Golay (23,12)
// code; the decoded values stay inside the mode. The receive audio is the real
// part of the IQ.
//
// For study, the correlation magnitudes of 7680 steps can be dumped as
// "a, b, a - b" lines, from 655360 received samples after the first transmit
// block, once per object: only when VC_CHIRP_DUMP names the file (read when the
// mode is made). Both directions run on the owner's strand; blocks are at most
// 512 samples (the matched filters' partition): a longer one is refused, logged,
// and answered with zeros.
#include <array>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>

#include "core/radio/mod_demod.h"
#include "dsp/filter/fft_filter.h"

namespace vc {

class chirpyModDemod : public modDemod {
public:
    static constexpr std::uint32_t chirpLength = 3000;
    static constexpr double chirpSweep = 22.0;
    static constexpr std::uint32_t maxBlock = 512;
    static constexpr int offsets = 256;
    static constexpr int period = 23;
    static constexpr int dumpLines = 7680;
    static constexpr int dumpAfterCycles = 160;

    explicit chirpyModDemod(std::shared_ptr<syncTask> strand);
    ~chirpyModDemod() override;

    buff<float> demodulate(buff<complexf> iq) override;
    void modulate(buff<complexf> mic, buff<complexf> out) override;

    const buff<complexf>& chirpA() const noexcept { return chirpA_; }
    const buff<complexf>& chirpB() const noexcept { return chirpB_; }
    // Decoder j's tracker k: the last 12 data bits and the running error average.
    std::uint32_t lastData(int j, int k) const noexcept { return trackers_[j][k].lastData; }
    double averageErrors(int j, int k) const noexcept { return trackers_[j][k].avgErrors; }
    int dumpLinesWritten() const noexcept { return csvLines_; }

private:
    struct tracker {
        int bitCount = 0;
        std::uint32_t shiftReg = 0;
        std::uint32_t lastData = 0;
        double avgErrors = 2.0;
    };
    struct decoder {
        double absDiff = 0.0;
        double avgA = 0.0;
        double avgB = 0.0;
    };

    void dump(float a, float b);

    buff<complexf> chirpA_;
    buff<complexf> chirpB_;
    fftFilter matchA_;
    fftFilter matchB_;
    std::array<decoder, offsets> decoders_{};
    std::array<std::array<tracker, period>, offsets> trackers_{};
    std::uint32_t txPos_ = 0;
    int txToggle_ = 0;
    int stepIndex_ = 0;
    bool txStarted_ = false;
    int cyclesSinceTx_ = 0;
    std::string dumpPath_;
    std::FILE* csv_ = nullptr;
    int csvLines_ = 0;
};

// n samples of a chirp from f0 to f1 Hz at `rate`, magnitude 0.97, phase from 0.
void makeChirp(buff<complexf>& block, double rate, double f0, double f1);

} // namespace vc
