#pragma once
// A protocol-1 board on the loop-back interface, for tests and for running the
// engine without hardware. It listens on address:1024 with real kernel UDP on a
// thread of its own, records every control packet the engine sends (raw, and
// each frame's control word), and once started streams IQ datagrams paced on
// absolute deadlines at the rate and receiver count of the engine's address 0,
// each receiver carrying the tones placed at their absolute frequencies through
// its NCO word, and under MOX a transmit-buffer level of 0x20. What the engine
// transmits under MOX comes back in every receiver, as a board hears its own
// transmitter. In step mode it streams nothing by itself and sends exactly the
// datagrams a test asks for.
//
// Anything from the engine other than a 1032-byte EF FE 01 02 packet or a
// 64-byte EF FE 04 command is counted as a protocol fault.
#include <atomic>
#include <complex>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "tools/hpsdr-sim/sim_samples.h"

namespace vc {

struct simControlWord {
    std::uint32_t packet = 0; // sequence number of the control packet
    int frame = 0;            // 0 or 1
    std::uint8_t c[5] = {};   // C0..C4 as sent (C0 with the MOX bit)
    int address() const { return c[0] >> 1; }
    bool mox() const { return (c[0] & 1) != 0; }
};

class HpsdrSim {
public:
    static constexpr int clock = 73728000;

    explicit HpsdrSim(std::string address);
    ~HpsdrSim();
    HpsdrSim(const HpsdrSim&) = delete;
    HpsdrSim& operator=(const HpsdrSim&) = delete;

    bool listening() const { return listening_; }
    const std::string& address() const { return address_; }

    // Recorded so far.
    std::vector<std::vector<std::uint8_t>> datagrams() const; // every well-formed one, in order
    std::vector<simControlWord> words() const;
    std::vector<std::complex<float>> txSamples() const; // I, Q words / 32767 as received
    int faults() const { return faults_.load(); }
    int commands() const { return commands_.load(); }
    bool streaming() const { return streaming_.load(); }
    std::uint32_t iqSent() const { return sequence_.load(); }
    void clear();

    // What the stream carries.
    void addTone(simTone t);
    void setOverload(bool on) { overload_.store(on); }
    // Status addresses 1..3 (C1C2, C3C4 each).
    void setAin(int address, std::uint16_t first, std::uint16_t second);
    void setKey(bool down) { key_.store(down); }
    // With it on, every IQ datagram is followed by a wideband (endpoint 4) one
    // whose first sample is `widebandPeak` (little-endian 16-bit raw ADC).
    void setWideband(bool on, std::int16_t widebandPeak = 1024)
    {
        widebandPeak_.store(widebandPeak);
        wideband_.store(on);
    }
    std::uint32_t widebandSent() const { return widebandSequence_.load(); }

    // Transmitted IQ heard by the receivers: a transmit sample of magnitude 1
    // (32767 on the wire) arrives at `gain` of the receivers' full scale, at the
    // transmit NCO's frequency seen from each receiver's NCO. 1/16 by default, so
    // that an engine scaling for a 2048-count ADC hears a full-scale carrier at
    // full scale; 0 turns it off. Transmit samples are buffered like a board's
    // transmit FIFO: played out at 48 kHz (held for faster receive rates) once
    // four packets are in, started again after an underrun, and dropped when
    // MOX falls.
    void setLoopback(double gain);

    // Step mode: no paced stream; send exactly these.
    void setStepMode(bool on) { stepMode_.store(on); }
    void sendIq(int count);
    // Leaves `count` sequence numbers out (a lost datagram for the engine), in
    // order with the sends asked for before.
    void skipSequence(std::uint32_t count);
    // Any bytes, to the engine's last address.
    void sendRaw(std::vector<std::uint8_t> bytes);
    // The third sync byte of the next IQ frames (0x7F: no marker).
    void setMarker(std::uint8_t m) { marker_.store(m); }

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
    std::string address_;
    bool listening_ = false;
    std::atomic<int> faults_{0};
    std::atomic<int> commands_{0};
    std::atomic<bool> streaming_{false};
    std::atomic<std::uint32_t> sequence_{0};
    std::atomic<bool> overload_{false};
    std::atomic<bool> key_{false};
    std::atomic<bool> wideband_{false};
    std::atomic<std::int16_t> widebandPeak_{1024};
    std::atomic<std::uint32_t> widebandSequence_{0};
    std::atomic<bool> stepMode_{false};
    std::atomic<std::uint8_t> marker_{0x7F};
};

} // namespace vc
