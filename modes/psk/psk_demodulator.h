#pragma once
// One PSK receive channel: real audio at 8000 Hz around one carrier becomes
// decoded bytes. It keeps its own frequency control (pulling up to 50 Hz), symbol
// timing, quality measure and squelch, and every bit of state between calls.
//
// Not thread-safe: one strand at a time uses it. Prepare it with configure(),
// init(), setFrequency() and reset() before the first process().
#include <array>
#include <complex>
#include <cstdint>

namespace vc::psk {

class CPSKDet {
public:
    CPSKDet();

    // A variant code (psk_tables.h); takes effect at the next init().
    void configure(std::int32_t code) noexcept;
    void init(std::int32_t sampleRate);
    // Closes the squelch and restarts the decoder, keeping the frequency.
    void reset() noexcept;
    // Hz; re-tuning to the current frequency changes nothing.
    void setFrequency(std::int32_t hz) noexcept;

    // Reads samples[0], samples[step], … (count of them), writes at most maxChars
    // decoded bytes into out and returns how many it wrote. NUL is never delivered.
    int process(const float* samples, int count, int step, char* out, int maxChars) noexcept;

    bool prepared() const noexcept { return prepared_; }
    std::int32_t code() const noexcept { return code_; }
    std::int32_t frequency() const noexcept { return frequency_; }
    // 0-100, 100 for a clean signal; the squelch opens at 50.
    std::int32_t squelchLevel() const noexcept { return squelchLevel_; }
    bool squelchOpen() const noexcept { return squelchOpen_; }
    double levelAverage() const noexcept { return levelAverage_; }

private:
    using cplx = std::complex<float>;
    template <std::size_t N>
    struct delayLine {
        std::array<cplx, N> x{};
        int index = N - 1;
        void clear() noexcept { x.fill({}); index = N - 1; }
        void put(cplx v) noexcept { x[static_cast<std::size_t>(index)] = v; }
        void step() noexcept { index = index == 0 ? static_cast<int>(N) - 1 : index - 1; }
        cplx fir(const std::array<float, N>& taps) const noexcept;
    };

    void afcLimits() noexcept;
    int decimatedChar(cplx z) noexcept;
    bool symbolTiming(float bi, float bq) noexcept;
    int decide(float bi, float bq) noexcept;
    void quality(double theta) noexcept;
    int viterbi(double theta) noexcept;
    void clearDecoder() noexcept;

    bool prepared_ = false;
    std::int32_t code_ = 0;
    bool qpsk_ = false;
    bool baud63_ = false;
    bool baud125_ = false;
    std::int32_t rate_ = 8000;
    double rateD_ = 8000.0;
    std::int32_t frequency_ = 1500;

    double phase_ = 0.0;
    double increment_ = 0.0;
    double correction_ = 0.0;
    double upperLimit_ = 0.0;
    double lowerLimit_ = 0.0;
    int captureCount_ = 0;
    bool capturing_ = false;
    // e^(j·phase) between exact resyncs, and one sample's turn.
    std::complex<double> phasor_{1.0, 0.0};
    std::complex<double> turn_{1.0, 0.0};
    double turnOf_ = 0.0;

    delayLine<35> mixed_;
    delayLine<35> first_;
    delayLine<65> second_;
    int inputCount_ = 0;

    double levelAverage_ = 0.0;
    cplx f1_{}, f2_{};
    double coarse_ = 0.0;
    double fine_ = 0.0;

    std::array<double, 16> energy_{};
    int slot_ = 0;
    int candidate_ = 5;
    int slotCount_ = 0;
    int clock_ = 0;

    float previousI_ = 0.0f, previousQ_ = 0.0f;
    bool zeroBit_ = false;
    std::uint16_t bits_ = 0;

    double qualityAverage_ = 0.0;
    int runA_ = 0, runB_ = 0;
    int runPositive_ = 0, runNegative_ = 0;
    double phaseError_ = 0.0;
    std::int32_t squelchLevel_ = 0;
    std::int32_t squelchThreshold_ = 50;
    bool squelchOpen_ = false;

    std::array<double, 16> metric_{};
    std::array<std::uint32_t, 16> path_{};
};

} // namespace vc::psk
