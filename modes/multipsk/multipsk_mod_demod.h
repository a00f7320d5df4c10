#pragma once
// The MultiPSK bridge: the external MultiPSK program uses a transceiver as its
// radio over TCP (multipsk::server). Receive IQ streams to the peer while it
// asks for it ("sending"); the peer tunes the transceiver and keys it, and its
// transmit IQ plays out of a 65536-sample ring, the peer asked to speed up
// (120) or slow down (80) so the ring stays about half full. The receive audio
// is the in-phase part of the IQ.
//
// The server starts in init(), on each attach, on the first free port from
// `port` up (VC_MULTIPSK_ADDRESS names another listening address than
// 127.0.0.1); a re-attach keeps a server that still listens on `port`. Threads: bodies and connection changes run as tasks on the mode's
// strand (the global strand); processing and setVfo on the owner's strand; the
// ring, its positions and counters sit behind one lock, and frames from either
// side go through the server's one write queue. The owner's vfo and ptt change
// on the owner's strand. Without an owner, tuning and keying commands are ignored.
#include <array>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include "core/radio/mod_demod.h"
#include "modes/multipsk/multipsk_server.h"

namespace vc {

class MultiPskModDemod : public modDemod {
public:
    static constexpr std::uint32_t ringSize = 65536;

    explicit MultiPskModDemod(std::shared_ptr<syncTask> strand);
    // Frees the port this mode listens on and closes its server.
    ~MultiPskModDemod() override;

    buff<float> demodulate(buff<complexf> iq) override;
    void modulate(buff<complexf> mic, buff<complexf> out) override;
    void setVfo(std::int64_t frequency) override;
    void init() override;

    // One body (tag and payload) from the peer; the mode's strand.
    void handleMessage(const std::vector<char>& body);
    // Receive IQ to the peer as "TXHWdata" (scaled down once for good on a
    // component that would pass 32000; NaN or infinite sent as 0).
    void sendIq(const buff<complexf>& iq);

    asyncProperty<bool> connected{false};
    asyncProperty<bool> sending{false};
    asyncProperty<std::int32_t> port{50001};

    // The port listened on, 0 when none.
    std::int32_t listeningPort() const;
    std::uint64_t droppedIqFrames() const;

private:
    void send(std::vector<char> frame, bool iq = false);
    void sendRate(std::int32_t rate);
    void onConnection(bool up);
    void tuneOwner(std::uint32_t frequency, const char* tag);
    void takeSamples(const std::vector<char>& body);
    void stopServer();

    mutable std::mutex serverLock_;
    std::shared_ptr<multipsk::server> server_;
    std::int32_t claimed_ = 0;

    std::mutex ringLock_;
    std::vector<complexf> ring_ = std::vector<complexf>(ringSize, complexf(0.0f, 0.0f));
    std::uint32_t readPos_ = 0;
    std::uint32_t writePos_ = 0;
    std::int64_t received_ = 0;
    std::int64_t consumed_ = 0;
    std::int32_t rateRequest_ = 100;
    bool behind_ = false;   // the ring ran dry in the last block
    bool timedOut_ = false; // key-up sent for this transmission

    std::int32_t version_ = 0;     // mode's strand
    double iqScale_ = 20000000.0;  // owner's strand
    complexf mean_{0.0f, 0.0f};    // owner's strand
};

} // namespace vc
