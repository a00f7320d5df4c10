#pragma once
// RTTY receive: 45.45 baud, 170 Hz shift, mark at the tuned frequency and space
// 170 Hz below it (the transmitters' convention, ours included). The energy of
// each tone over one bit is taken at 6000 Hz; eight times a bit the last seven
// bits are scored as a character frame, and of the 60 alignments of a character
// period the best one is followed, changing only when a new one has scored better
// over three periods. ITA2 is decoded with case shifts; a space returns to letters.
//
// Not thread-safe: the mode calls it from the transceiver's strand.
#include <array>
#include <complex>
#include <cstdint>
#include <functional>
#include <string>

namespace vc::rtty {

class rttyReceiver {
public:
    static constexpr double shiftHz = 170.0;
    static constexpr int traceEvery = 256;

    // Every 256th input sample: |space| − |mark| over the last bit (positive on space).
    using traceSink = std::function<void(float)>;

    // A 48000 Hz block; `markHz` may change between blocks. Decoded characters
    // (NUL and the case shifts excepted) are appended to `text`.
    void process(const std::complex<float>* iq, std::size_t count, double markHz, std::string& text,
                 const traceSink& trace);

private:
    static constexpr int window = 132;
    static constexpr int ring = 128;
    static constexpr int slots = 60;

    void slot(std::string& text);

    std::complex<float> markPhasor_{1.0f, 0.0f};
    std::complex<float> spacePhasor_{1.0f, 0.0f};
    std::complex<float> markSum_{}, spaceSum_{};
    std::array<std::complex<float>, window> markRing_{}, spaceRing_{};
    int windowIndex_ = 0;
    int windowFill_ = 0;
    int countdown_ = 17;
    bool longSlot_ = false;
    std::array<double, ring> markLevel_{}, spaceLevel_{};
    int ringIndex_ = 0;
    struct phaseRecord {
        std::array<double, 3> scores{};
        std::array<std::uint8_t, 2> codes{};
    };
    std::array<phaseRecord, slots> phases_{};
    int slotIndex_ = 0;
    int bestSlot_ = 0;
    double bestScore_ = 0.0;
    std::uint8_t bestCode_ = 0;
    int chosen_ = 0;
    bool figures_ = false;
};

} // namespace vc::rtty
