#pragma once
// A protocol-2 board on the loop-back interface, for tests and for running the
// engine without hardware. It binds the board's ports on its address with real
// kernel UDP (1024-1027, where the engine's command packets arrive, and the DDC
// data ports 1035-1050), records every command packet by port with the time it
// came, and answers to the address the engine sends from. It takes the enabled
// DDCs and their rates from the DDC-specific packet and the phase words and run
// bit from the high-priority one; while the run bit is set it streams, from the
// ports a board uses and paced on absolute deadlines, DDC datagrams (238 samples
// of 24-bit IQ: the tones placed at their absolute frequencies through each
// DDC's phase word, plus noise), microphone datagrams (132 bytes, 750 a second),
// status (60 bytes, 10 a second) and, when asked, wideband datagrams (1028 bytes).
// In step mode it streams nothing by itself and sends exactly what a test asks.
//
// A command packet of the wrong length for its port is counted as a fault.
#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "tools/hpsdr-sim/sim_samples.h"

namespace vc {

struct simCommand {
    std::uint16_t port = 0;
    std::chrono::steady_clock::time_point at;
    std::vector<std::uint8_t> bytes;
};

class HpsdrP2Sim {
public:
    static constexpr int clock = 122880000;
    static constexpr int ddcPorts = 16;

    explicit HpsdrP2Sim(std::string address);
    ~HpsdrP2Sim();
    HpsdrP2Sim(const HpsdrP2Sim&) = delete;
    HpsdrP2Sim& operator=(const HpsdrP2Sim&) = delete;

    bool listening() const { return listening_; }
    const std::string& address() const { return address_; }

    // Recorded so far, in arrival order.
    std::vector<simCommand> commands() const;
    std::vector<simCommand> commandsTo(std::uint16_t port) const;
    std::size_t commandCount() const;
    // Waits up to `limit` until `n` command packets have come in all.
    bool waitForCommands(std::size_t n, std::chrono::milliseconds limit = std::chrono::seconds(10)) const;
    void clear();
    int faults() const { return faults_.load(); }

    // What the engine has set.
    bool running() const { return running_.load(); }
    std::uint32_t enabledMask() const;
    int rate(int ddc) const;               // Hz, from the DDC-specific packet
    std::uint32_t phaseWord(int ddc) const; // from the high-priority packet

    // What the stream carries.
    void addTone(simTone t);
    void setNoise(double amplitude);
    void setOverload(bool on) { overload_.store(on); }
    void setWideband(bool on, std::int16_t peak = 16384);

    // Counted so far (any thread).
    std::uint32_t ddcSent(int ddc) const;
    std::uint32_t microphoneSent() const { return microphoneSent_.load(); }

    // Step mode: no paced stream; each call below is sent in order.
    void setStepMode(bool on) { stepMode_.store(on); }
    // `count` DDC datagrams of DDC `ddc` as the stream would send them.
    void sendDdc(int ddc, int count);
    // The next DDC datagram of `ddc` carries `sequence` (a gap or a restart).
    void setSequence(int ddc, std::uint32_t sequence);
    void sendMicrophone(int count);
    void sendStatus();
    void sendWideband(int count);
    // Any bytes from the board's port `port` (1024-1027, 1035-1050) to the engine.
    void sendFrom(std::uint16_t port, std::vector<std::uint8_t> bytes);
    // Waits until everything asked for before has gone out.
    void flush();

    // The engine's address and port as its command packets showed them (empty before).
    std::string engineAddress() const;
    std::uint16_t enginePort() const;

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
    std::string address_;
    bool listening_ = false;
    std::atomic<int> faults_{0};
    std::atomic<bool> running_{false};
    std::atomic<bool> overload_{false};
    std::atomic<bool> stepMode_{false};
    std::atomic<std::uint32_t> microphoneSent_{0};
};

// Sends `bytes` from `fromAddress` (any local address, a port of the system's
// choosing) to `toAddress`:`toPort`: a stranger on the network.
void forgeDatagram(const std::string& fromAddress, std::uint16_t fromPort, const std::string& toAddress,
                   std::uint16_t toPort, const std::vector<std::uint8_t>& bytes);

} // namespace vc
