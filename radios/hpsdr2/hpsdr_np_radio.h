#pragma once
// A board that speaks OpenHPSDR protocol 2 over UDP, receive only. The front end
// sets the board's address; there is no discovery. Every start sends the four
// command packets (general, DDC specific, DUC specific, high priority with the
// run bit); from then on the board streams DDC samples, microphone, status and
// wideband datagrams from its ports to the engine's one socket. Receiver
// additions, retunes and rate changes reach the board with the two packets sent
// again every 32 microphone datagrams (DDC specific at the 16th, high priority
// at the 32nd).
//
// Threads. Everything runs on the radio's own strand: requests, hooks, start
// and stop, and the "handle_receive_from" datagrams; sends go out on the network
// thread (udpComms). The start sleeps on the strand's worker: 2 ms twice after
// the general packet and once after each of the next two, each gap counted from
// the packet leaving the socket.
//
// Outside input. Only datagrams from the board's address are read, each only
// when long enough for its layout; the others are dropped and counted. Values
// from the front end are checked where they are used: a clock below 2 keeps the
// last good one, a rate whose kHz is 0 or above 65535 is refused, the attenuator
// is clamped to 0..31 dB and the samples are scaled by the gain it leaves.
#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <string>

#include <boost/asio/ip/udp.hpp>

#include "core/net/udp_comms.h"
#include "core/radio/radio.h"
#include "core/radio/refused_value.h"
#include "frame/objects/async_collection.h"
#include "frame/objects/async_property.h"
#include "frame/runtime/value_label_item.h"
#include "radios/hpsdr2/p2_datagram.h"
#include "radios/hpsdr2/p2_packets.h"

namespace vc {

class HpsdrNpRadio : public Radio {
public:
    static constexpr std::int64_t firstReceiverFrequency = 1000000;
    static constexpr std::int64_t firstVtrxFrequency = 14095600;
    // Four DDCs at 1536 kHz bring 25 800 datagrams a second: the protocol-1
    // radio's 130048 bytes hold 2 ms of them, too little for a loaded machine
    // that keeps the network thread waiting; 4 MiB hold about 70 ms.
    static constexpr int receiveBufferBytes = 4 << 20;

    explicit HpsdrNpRadio(std::shared_ptr<syncTask> strand);
    ~HpsdrNpRadio() override;

    // Constructed with one receiver at 1 MHz.
    // Appends a receiver unless 16 are there (the board's DDC data ports); the
    // next DDC-specific packet enables it.
    void addReceiver(std::int64_t frequency) override;
    // The first start reads ipAddress (an invalid text throws out of the start
    // task, which the strand logs; the next start tries again) and opens the socket.
    void startRadio() override;
    void stopRadio() override;

    // Radio's strand: one datagram and its sender ("handle_receive_from").
    void handlePacket(const buff<char>& datagram, const boost::asio::ip::udp::endpoint& from);
    void sendGeneral();
    void sendDdcSpecific();
    void sendDucSpecific();
    void sendHighPriority();

    asyncCollection<ValueLabelItem> SampleRates;
    asyncProperty<std::string> Mac{std::string()};
    asyncProperty<std::string> ipAddress{std::string()};
    asyncProperty<std::int32_t> txGain{0};
    asyncProperty<std::int32_t> rxGain{0};
    asyncProperty<std::int32_t> maxTxRFGain{0};
    asyncProperty<std::int32_t> minTxRFGain{-31};
    asyncProperty<std::int32_t> maxRxRFGain{0};
    asyncProperty<std::int32_t> minRxRFGain{-31};
    asyncProperty<std::int32_t> clockFrequency{122880000};
    asyncProperty<bool> autoFreqCalib{false};
    asyncProperty<std::int32_t> FwVersion{0};
    asyncProperty<double> Temp{0.0};
    asyncProperty<double> Current{0.0};
    asyncProperty<float> FwdPwr{0.0f};
    asyncProperty<float> RevPwr{0.0f};
    asyncProperty<float> Swr{0.0f};
    asyncProperty<bool> adcOvl{false};
    asyncProperty<std::int32_t> ep6SeqErrors{0};
    asyncProperty<std::int32_t> ep4SeqErrors{0};
    asyncProperty<double> adcPeak{0.0};
    asyncProperty<double> adcPeakDBFS{0.0};

    // Observation for tests and benchmarks (any thread unless marked).
    bool running() const noexcept { return running_.load(std::memory_order_acquire); }
    std::uint16_t localPort() const noexcept { return comms_->localPort(); }
    std::uint64_t foreignDatagrams() const noexcept { return foreign_.load(std::memory_order_relaxed); }
    std::uint64_t shortDatagrams() const noexcept { return short_.load(std::memory_order_relaxed); }
    std::uint64_t ddcDatagrams() const noexcept { return ddc_.load(std::memory_order_relaxed); }
    // Strand only: the values the packets carry.
    std::uint8_t attenuator() const;
    double sampleScale() const;
    std::int32_t acceptedRate() const noexcept { return lastRate_; }
    std::int32_t clockHz() const;

private:
    void prepareFirstStart();
    void onSampleRateChanged();
    void countMicrophone();
    void decodeRxPacket(const std::uint8_t* bytes, int r, std::uint32_t sequence);
    void handleWideband(const std::uint8_t* bytes, std::uint32_t sequence);
    void send(buff<char> packet, std::uint16_t port);
    // Waits for the packets handed over to leave, then sleeps `gaps` x 2 ms.
    void gapAfterSend(int gaps);
    // The gain (dB) that the attenuator byte leaves the samples at.
    std::int32_t appliedGain() const;

    std::shared_ptr<udpComms> comms_ = udpComms::create(static_cast<int>(p2::ddcBytes));
    std::atomic<bool> running_{false};
    bool startedOnce_ = false;
    bool open_ = false;
    boost::asio::ip::address_v4 board_;
    std::uint32_t boardNumber_ = 0;
    std::int32_t widebandPeak_ = 0;
    std::int32_t widebandCount_ = 0;
    std::int32_t microphoneCount_ = 0;
    // DDCs whose first datagram since the start has come (bit i for DDC i).
    std::uint32_t ddcSynced_ = 0;
    std::int32_t lastRate_ = 48000;
    mutable std::int32_t goodClock_ = 122880000;
    mutable refusedValue<std::int32_t> badClock_, badGain_;
    std::atomic<std::uint64_t> foreign_{0};
    std::atomic<std::uint64_t> short_{0};
    std::atomic<std::uint64_t> ddc_{0};
};

} // namespace vc
