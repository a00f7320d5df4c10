#pragma once
// A board that speaks OpenHPSDR protocol 1 over UDP (Hermes-class boards and the
// Hermes-Lite 2 with its extensions). The front end sets the board's address and
// identity; there is no discovery. Every start primes the board with ten control
// packets and sends the start command; from then on each IQ datagram (endpoint
// 6) feeds the hardware receivers and, as its sample count calls for, makes one
// control packet (endpoint 2) due: a block of the transmitting transceiver while
// keyed, an idle one otherwise. Each control packet carries two control words:
// a queued one-off command (I2C writes) when due, else the next of 46 addresses
// of a round robin recomputed from the properties every time.
//
// Threads. Everything runs on the radio's own strand: requests, hooks, start
// and stop, the "handle_receive" datagrams and the "radio.transmit" blocks. The
// socket's completions run on the network thread (udpComms). The start and stop
// sequences sleep on the strand's worker (about 130 ms on the first start).
//
// Values from the front end are checked where they are used: a rate other than
// the four is refused, and a full-scale, clock or calibration value that would
// fault keeps the last good one (logged once per bad value).
#include <atomic>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <string>

#include "core/net/udp_comms.h"
#include "core/radio/radio.h"
#include "core/radio/refused_value.h"
#include "dsp/helpers/moving_average.h"
#include "frame/objects/async_collection.h"
#include "frame/objects/async_property.h"
#include "frame/runtime/calib_line.h"
#include "frame/runtime/value_label_item.h"
#include "radios/hpsdr1/j16.h"
#include "radios/hpsdr1/j16_filter.h"
#include "radios/hpsdr1/p1_control.h"
#include "radios/hpsdr1/p1_datagram.h"

namespace vc {

// One queued control word: C0 (the MOX bit is added when sent), C1..C4, and the
// frames that must pass before the next queued word may go.
struct hpsdrCommand {
    std::uint8_t c0 = 0, c1 = 0, c2 = 0, c3 = 0, c4 = 0;
    std::int32_t delayFrames = 0;
};

// Where the radio reads time. Durations come from the monotonic clock; the wall
// clock only chooses the two-minute slot in which a calibration may be applied.
struct hpsdrClock {
    std::function<std::int64_t()> monotonic100ns; // any origin
    std::function<std::int32_t()> utcMinute;      // 0..59
    static hpsdrClock system();
};

class HpsdrRadio : public Radio {
public:
    static constexpr std::int64_t firstReceiverFrequency = 14095600;
    static constexpr std::uint16_t boardPort = 1024;
    static constexpr std::int32_t clockAverageEntries = 180000;

    explicit HpsdrRadio(std::shared_ptr<syncTask> strand);
    ~HpsdrRadio() override;

    void tune() override;
    void addReceiver(std::int64_t frequency) override;
    // A block of the transmit chain; one that is not 126 samples is cut or padded.
    void transmit(buff<complexf> samples) override;
    void startRadio() override;
    void stopRadio() override;

    // Requests ("HpsdrRadio.writeBias()" ...): Hermes-Lite 2 I2C writes.
    void writeBias();
    void writeExtBias();
    void writeIP(std::int32_t address);
    void writeMac(std::int32_t value);
    void writeStatus(std::int32_t value);

    // The 7-bit filter-board code for `frequency` (transmitting) or for the receivers.
    std::int32_t filterOutputs(std::int64_t frequency, bool transmitting) const;
    // Watts from a raw reading along the calibration points (fewer than two: 0).
    static double powerFromCalibration(const asyncPersistantCollection<calibLine>& points, double raw);

    // Radio's strand: one datagram as it came off the socket ("handle_receive").
    void handlePacket(const buff<char>& datagram);
    // Radio's strand: build and send one control packet from 126 samples; missing
    // ones are sent as silence and any beyond 126 are not sent.
    void sendEp2(const buff<complexf>& samples);

    asyncCollection<ValueLabelItem> SampleRates;
    asyncProperty<std::string> Mac{std::string()};
    asyncProperty<std::string> ipAddress{std::string()};
    asyncProperty<std::int32_t> txGain{0};
    asyncProperty<std::int32_t> rxGain{24};
    asyncProperty<std::int32_t> maxTxRFGain{19};
    asyncProperty<std::int32_t> minTxRFGain{-12};
    asyncProperty<std::int32_t> maxRxRFGain{48};
    asyncProperty<std::int32_t> minRxRFGain{-12};
    asyncProperty<bool> adcOvl{false};
    asyncProperty<std::int32_t> ep6SeqErrors{0};
    asyncProperty<std::int32_t> ep4SeqErrors{0};
    asyncProperty<double> adcPeak{0.0};
    asyncProperty<double> adcPeakDBFS{0.0};
    asyncProperty<std::int32_t> maxAdcValue{2048};
    asyncProperty<std::int32_t> clockFrequency{73728000};
    asyncPersistantCollection<J16> J16Set;
    asyncProperty<bool> UseJ16{true};
    asyncProperty<std::shared_ptr<J16Filter>> FilterSet;
    asyncCollection<ValueLabelItem> rfAgcModes;
    asyncProperty<std::int32_t> rfAgcMode{0};
    asyncProperty<bool> autoFreqCalib{false};
    asyncProperty<bool> Dither{false};
    asyncProperty<bool> hasHL2PA{false};
    asyncProperty<bool> enablePA{false};
    asyncProperty<bool> disableTR{false};
    asyncProperty<bool> biasEnabled{false};
    asyncProperty<std::int32_t> paBias0{0};
    asyncProperty<std::int32_t> paBias1{0};
    asyncProperty<std::int32_t> paExtBias0{0};
    asyncProperty<bool> HLiteGain{true};
    asyncProperty<bool> HLite2Gain{false};
    asyncProperty<bool> HLiteRxTxGain{false};
    asyncProperty<std::int32_t> FwVersion{0};
    asyncProperty<std::int32_t> TypeID{0};
    asyncProperty<double> Temp{0.0};
    asyncProperty<double> Current{0.0};
    asyncProperty<float> FwdPwr{0.0f};
    asyncProperty<float> RevPwr{0.0f};
    asyncProperty<float> Swr{0.0f};
    asyncProperty<std::int32_t> MinTxBufferLevel{0};
    asyncProperty<std::int32_t> TxBufferOverflow{0};
    asyncProperty<std::int32_t> TxBufferUnderflow{0};
    asyncPersistantCollection<calibLine> FwdPwrCalibration;
    asyncProperty<bool> stopToAddReceiver{true};
    asyncProperty<std::int32_t> MercurySerial{0};
    asyncProperty<std::int32_t> PenelopeSerial{0};
    asyncProperty<bool> RXAntenna{false};
    asyncProperty<bool> DisableWatchdog{false};
    asyncProperty<std::int32_t> TXBufferLatency{10};
    asyncProperty<std::int32_t> PTTHangTime{22};
    asyncProperty<bool> ATUTune{false};
    asyncProperty<std::int32_t> IOBoardRxMode{0};

    // Set before the first start (tests drive the clock estimate through it).
    hpsdrClock clock = hpsdrClock::system();

    // Strand only: observation for tests and benchmarks.
    const std::deque<hpsdrCommand>& commandQueue() const noexcept { return commands_; }
    bool running() const noexcept { return running_.load(std::memory_order_acquire); }
    bool connected() const noexcept { return connected_; }
    double receiveScale() const noexcept { return receiveScale_; }
    // Sequence number the next control packet will carry.
    std::uint32_t ep2Sequence() const noexcept { return ep2Sequence_; }
    // Datagrams dropped for being shorter than 1032 bytes (any thread).
    std::uint64_t shortDatagrams() const noexcept { return shortDatagrams_.load(std::memory_order_relaxed); }
    // IQ datagrams handled (any thread).
    std::uint64_t iqDatagrams() const noexcept { return iqDatagrams_.load(std::memory_order_relaxed); }
    // Mean of the first clock average (board time over engine time).
    double clockRatioMean() const noexcept { return clockRatio_.mean(); }
    // Ratios added to the first clock average so far.
    std::uint64_t clockRatioSteps() const noexcept { return clockRatioSteps_; }

private:
    void prepareStart();
    void updateGain();
    bool isTransmitting() const noexcept { return ptt.get() || changeover_ > 1; }
    void buildFrame(std::int32_t address, std::uint8_t* frame);
    void addressWord(std::int32_t address, std::uint8_t* c);
    std::uint32_t receiverWord(std::int64_t index) const;
    std::int32_t driveLevelNow() const;
    void refreshTxFrequency();
    void sendCommand(std::uint8_t state);
    void handleEp6(const std::uint8_t* frame);
    void decodeStatus(const p1::frameStatus& s);
    void handleEp4(const std::uint8_t* payload, std::uint32_t sequence);
    void rfAgc();
    void statusPeriod();
    void clockStep(double expected, std::int64_t now);
    void resetClockEstimate();
    void queueI2c(std::uint8_t device, std::uint8_t reg, std::uint8_t data, std::int32_t delay);
    std::uint8_t biasDevice() const noexcept { return FwVersion.get() < 60 ? 0xA8 : 0xAC; }
    std::uint8_t biasData(std::int32_t v) const noexcept
    {
        return static_cast<std::uint8_t>(FwVersion.get() < 60 ? (v & 0xFF) ^ 0xFF : v & 0xFF);
    }
    void onSampleRateChanged();
    void onPaBiasChanged(std::uint8_t reg, const asyncProperty<std::int32_t>& value, bool external);

    // The values in use: the last valid setting of each.
    std::int32_t clockHz() const;
    std::int32_t adcFullScale() const;
    double calibration() const;
    double levelCalibration() const;

    std::shared_ptr<udpComms> comms_ = udpComms::create(static_cast<int>(p1::datagramBytes));
    std::deque<hpsdrCommand> commands_;
    std::int32_t framesSinceCommand_ = 0;
    std::int32_t lastCommandDelay_ = 0;
    std::uint32_t ep2Sequence_ = 0;
    std::uint8_t ccIndex_ = 0;
    bool ditherBit_ = false;
    std::uint8_t attenuator_ = 26;
    double receiveScale_ = 1.0;
    std::int64_t txFrequency_ = firstReceiverFrequency;
    std::uint32_t expectedEp6_ = 0;
    std::int32_t adcPeakRaw_ = 0;
    std::int32_t agcPeak_ = 0;
    std::int32_t statusFrames_ = 0;
    std::atomic<bool> running_{false};
    bool connected_ = false;
    buff<complexf> idleBlock_{p1::samplesPerPacket, complexf(0.0f, 0.0f)};
    std::int32_t rampIndex_ = 0;
    double ain_[7] = {};
    // Forgotten by every start, so that a stop's gap never enters the estimate.
    std::int64_t lastEp6Time_ = 0;
    bool haveLastEp6_ = false;
    movingAverage clockRatio_{clockAverageEntries, 1.0};
    movingAverage clockRatioLong_{clockAverageEntries, 1.0};
    std::int32_t clockWarmUp_ = 0;
    std::int32_t lastCalibrationSlot_ = 0;
    double summedActual_ = 0.0;
    double summedExpected_ = 0.0;
    std::uint64_t clockRatioSteps_ = 0;
    std::int32_t agcOverloaded_ = 0;
    std::int32_t agcClean_ = 0;
    bool lastPtt_ = false;
    std::int32_t changeover_ = 0;
    std::int32_t gainWarmUp_ = 0;
    bool pttAtGainRefresh_ = false;
    p1::driveTable drives_ = p1::makeDriveTable(false);
    std::int32_t txBufferMinimum_ = 128;
    std::int32_t ioBoardRefresh_ = 0;
    std::atomic<std::uint64_t> shortDatagrams_{0};
    std::atomic<std::uint64_t> iqDatagrams_{0};
    std::int32_t lastRate_ = 48000;
    // Last valid values, used while the setting is refused.
    mutable std::int32_t goodClock_ = 73728000;
    mutable std::int32_t goodFullScale_ = 2048;
    mutable double goodCalibration_ = 1.0;
    mutable double goodLevel_ = 1.0;
    mutable refusedValue<std::int32_t> badClock_, badFullScale_;
    mutable refusedValue<double> badCalibration_, badLevel_;
};

} // namespace vc
