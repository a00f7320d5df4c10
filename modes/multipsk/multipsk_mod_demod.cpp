/*
 * Joins a transceiver to a peer program over framed TCP messages. init() finds a port and starts
 * the server, whose callbacks queue each body to handleMessage(), which picks the action by tag.
 * Transmit samples pass through takeSamples() into the ring and leave it in modulate();
 * demodulate() sends receive IQ the other way through sendIq(). The running totals received_ and
 * consumed_ decide when playback starts, which rate is requested and when the transmitter is
 * unkeyed.
 */
#include "modes/multipsk/multipsk_mod_demod.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string_view>

#include "core/radio/radio.h"
#include "core/radio/vtrx.h"
#include "frame/runtime/engine_log.h"
#include "modes/multipsk/multipsk_ports.h"

namespace vc {
namespace {

constexpr int portAttempts = 20;
constexpr std::uint32_t lowestHz = 24000;
constexpr std::uint32_t highestHz = 40000000;
// modulate() stays silent until more than this many samples have come in since SwitchTX, 128 ms at
// 48 kHz.
constexpr std::int64_t playAfter = 6144;
// How many samples playback may run ahead of arrival before the transmitter is unkeyed, about 171
// ms at 48 kHz.
constexpr std::int64_t underrunLimit = 8192;
// Keeps the largest 16-bit value below 1: 32767 becomes about 0.993.
constexpr float fromPeer = 1.0f / 33000.0f;

std::string listenAddress()
{
    const char* named = std::getenv("VC_MULTIPSK_ADDRESS");
    if (named == nullptr || *named == '\0') return "127.0.0.1";
    engineLog().info("multipsk listens on {} (VC_MULTIPSK_ADDRESS)", named);
    return named;
}

std::int16_t toPeer(float v) noexcept
{
    // Has to come before the clamp, which lets a NaN through, and converting a NaN to an integer
    // is undefined.
    if (!std::isfinite(v)) return 0;
    return static_cast<std::int16_t>(std::clamp(v, -32767.0f, 32767.0f));
}

} // namespace

MultiPskModDemod::MultiPskModDemod(std::shared_ptr<syncTask> strand) : modDemod(std::move(strand))
{
    useTxFilter = false;
}

MultiPskModDemod::~MultiPskModDemod() { stopServer(); }

// Runs from init() as well as the destructor, so it has to work with no server and no claim;
// claimed_ is 0 when this mode holds no port.
void MultiPskModDemod::stopServer()
{
    std::lock_guard guard(serverLock_);
    if (server_) server_->close();
    server_.reset();
    if (claimed_ != 0) multipsk::releasePort(claimed_);
    claimed_ = 0;
}

std::int32_t MultiPskModDemod::listeningPort() const
{
    std::lock_guard guard(serverLock_);
    return server_ ? server_->port() : 0;
}

std::uint64_t MultiPskModDemod::droppedIqFrames() const
{
    std::lock_guard guard(serverLock_);
    return server_ ? server_->droppedIqFrames() : 0;
}

void MultiPskModDemod::init()
{
    {
        // A re-attach keeps a server still listening on the port it asks for: a
        // new one could not bind it before the old one's close has run on the
        // network thread, and would move on by one port each time.
        std::lock_guard guard(serverLock_);
        if (server_ && server_->listening() && claimed_ == port.get()) return;
    }
    stopServer();
    const std::string address = listenAddress();
    // The server keeps these handlers and this object owns the server, so a strong reference here
    // would keep both alive for good. A queued task does hold a strong one, so the mode outlives
    // the task.
    std::weak_ptr<asyncObject> weak = weak_from_this();
    // The server is made below; its handler learns it through this shared slot.
    auto made = std::make_shared<std::weak_ptr<multipsk::server>>();
    auto onMessage = [weak, made](std::vector<char> body) {
        auto self = weak.lock();
        if (!self) return;
        self->queueSeq(setItem(
            [self, made, body = std::move(body)] {
                static_cast<MultiPskModDemod&>(*self).handleMessage(body);
                // Comes after the body is handled: it lowers the server's count of outstanding
                // bodies, which lets a paused connection read again.
                if (auto s = made->lock()) s->bodyHandled();
            },
            "read_handler 2"));
    };
    auto onConnection = [weak](bool up) {
        if (auto self = weak.lock())
            self->queueSeq(
                setItem([self, up] { static_cast<MultiPskModDemod&>(*self).onConnection(up); }, "accept_handler"));
    };
    // Ports claimed by other bridges of this process are passed over here without using up an
    // attempt. With 50001 and 50002 claimed, the first bind is tried on 50003.
    std::int32_t p = port.get();
    while (p >= 1 && p <= 65535 && multipsk::portInUse(p)) ++p;
    std::shared_ptr<multipsk::server> server;
    for (int attempt = 0; attempt < portAttempts && !server; ++attempt, ++p) {
        if (p < 1 || p > 65535) {
            engineLog().error("multipsk port {} outside 1..65535", p);
            break;
        }
        if (multipsk::portInUse(p)) continue;
        server = multipsk::server::listen(address, static_cast<std::uint16_t>(p), onMessage, onConnection);
        // Leaves before the loop's ++p runs, so p is still the port that was bound when it is
        // claimed and published below.
        if (server) break;
    }
    if (!server) {
        engineLog().error("multipsk found no port to listen on from {}", port.get());
        return;
    }
    multipsk::claimPort(p);
    {
        std::lock_guard guard(serverLock_);
        server_ = server;
        claimed_ = p;
        *made = server;
    }
    // Accepting starts only now, with server_ and the shared slot filled, so the first body can
    // already be answered and counted as handled.
    server->start();
    // Publishing the bound port, which may differ from the one asked for, is what lets the test at
    // the top match on a re-attach.
    port.set(p, true);
}

void MultiPskModDemod::send(std::vector<char> frame, bool iq)
{
    // The pointer is copied under the lock and used after it, so the server stays alive during the
    // call even if stopServer() runs meanwhile. Without a server the frame is dropped.
    std::shared_ptr<multipsk::server> s;
    {
        std::lock_guard guard(serverLock_);
        s = server_;
    }
    if (s) s->send(std::move(frame), iq);
}

void MultiPskModDemod::sendRate(std::int32_t rate)
{
    // The rate travels as one raw byte, not as text; 80 and 120 both fit a signed char.
    const char payload = static_cast<char>(rate);
    send(multipsk::frame("ADJUrate", std::span<const char>(&payload, 1)));
}

void MultiPskModDemod::onConnection(bool up)
{
    connected.set(up, true);
    // Without a peer demodulate() stops building IQ frames, until the next InitHWMP.
    if (!up) sending.set(false, true);
}

void MultiPskModDemod::tuneOwner(std::uint32_t frequency, const char* tag)
{
    // The same limits that capabilities() announces; a frequency outside them is ignored, not
    // moved to the nearest edge.
    if (frequency < lowestHz || frequency > highestHz) {
        engineLog().error("multipsk {} {} Hz outside {}..{} ignored", tag, frequency, lowestHz, highestHz);
        return;
    }
    auto v = owner();
    if (!v) return;
    const auto f = static_cast<std::int64_t>(frequency);
    v->queueSeq(setItem([v, f] { v->vfo.set(f, true); }, "vtrx.setVfo"));
}

void MultiPskModDemod::handleMessage(const std::vector<char>& body)
{
    if (body.size() < multipsk::tagSize) {
        engineLog().error("multipsk body of {} bytes ignored", body.size());
        return;
    }
    const std::string_view tag(body.data(), multipsk::tagSize);
    // The peer's text without its last byte, which it sends as a terminator.
    const auto text = [&] { return multipsk::escaped(std::span<const char>(body.data(), body.size() - 1)); };
    const bool owned = owner() != nullptr;
    if (tag == "Pversion") {
        // version_ goes from 0 to 1 and not back. HWMPcapa offers transmit only once it is 1, so
        // the version exchange has to come first.
        if (body.size() >= 12 && body[11] == '1') version_ = 1;
        const char v = static_cast<char>(version_);
        send(multipsk::frame("Pversion", std::span<const char>(&v, 1)));
    } else if (tag == "HWMPcapa") {
        const auto v = owner();
        const auto r = v ? v->radio() : nullptr;
        send(multipsk::capabilities(version_ == 1 && r && r->canTransmit.get()));
    } else if (tag == "InitHWMP") {
        if (body.size() < 18) {
            engineLog().error("multipsk InitHWMP of {} bytes ignored", body.size());
            return;
        }
        // The frequency occupies bytes 13 to 16, which the size check above covers.
        if (owned) tuneOwner(multipsk::readU32(body.data() + 13), "InitHWMP");
        // Streaming starts even if there is no owner or the frequency was refused.
        sending.set(true, true);
    } else if (tag == "Set_HWLO") {
        if (body.size() < 12) {
            engineLog().error("multipsk Set_HWLO of {} bytes ignored", body.size());
            return;
        }
        if (owned) tuneOwner(multipsk::readU32(body.data() + 8), "Set_HWLO");
    } else if (tag == "SwitchRX") {
        setOwnerPtt(false);
    } else if (tag == "SwitchTX") {
        if (!owned) return;
        {
            // Emptied before the key goes down, so nothing left from the last transmission is
            // played, and the zeroed totals make modulate() wait for playAfter again.
            std::lock_guard guard(ringLock_);
            std::fill(ring_.begin(), ring_.end(), complexf(0.0f, 0.0f));
            readPos_ = writePos_ = 0;
            received_ = consumed_ = 0;
            behind_ = timedOut_ = false;
        }
        setOwnerPtt(true);
        sendRate(120);
    } else if (tag == "TXHWdata") {
        takeSamples(body);
    } else if (tag == "Received") {
        if (body.size() != multipsk::tagSize) std::fputs("mlr\r\n", stdout);
    } else if (tag == "Bug_on_P") {
        engineLog().error("multipsk Bug_on_P {}", text());
        sending.set(false, true);
    } else {
        engineLog().error("multipsk unknown msg {}", text());
    }
}

void MultiPskModDemod::takeSamples(const std::vector<char>& body)
{
    if (body.size() < 12) {
        engineLog().error("multipsk TXHWdata of {} bytes ignored", body.size());
        return;
    }
    // Takes the smaller of what the peer states and what the body holds, so the copy stays inside
    // the body. A stated 1030 bytes in a body of 1042 gives 257 pairs, and the odd two bytes are
    // ignored.
    const std::size_t pairs = std::min<std::size_t>(multipsk::readU32(body.data() + 8) / 4, (body.size() - 12) / 4);
    std::int32_t rate = 0;
    {
        std::lock_guard guard(ringLock_);
        received_ += static_cast<std::int64_t>(pairs);
        for (std::size_t k = 0; k < pairs; ++k) {
            std::int16_t iq[2];
            std::memcpy(iq, body.data() + 12 + 4 * k, sizeof iq);
            ring_[writePos_] = complexf(iq[0] * fromPeer, iq[1] * fromPeer);
            writePos_ = (writePos_ + 1) % ringSize;
        }
        // With 40000 received and 4096 consumed, 35904 samples wait, more than 32768, so the peer
        // is asked for 80. The request is sent only when it changes.
        const std::int32_t wanted = received_ - consumed_ > ringSize / 2 ? 80 : 120;
        if (wanted != rateRequest_) rate = rateRequest_ = wanted;
    }
    // Sent after ringLock_ is released, so modulate() does not wait while the server queues a
    // frame.
    send(multipsk::frame("Received"));
    if (rate != 0) {
        sendRate(rate);
        std::printf("%d adj\r\n", rate);
    }
}

buff<float> MultiPskModDemod::demodulate(buff<complexf> iq)
{
    buff<float> audio(iq.size());
    for (std::uint32_t i = 0; i < iq.size(); ++i) audio[i] = iq[i].real();
    if (sending.get()) sendIq(iq);
    return audio;
}

void MultiPskModDemod::sendIq(const buff<complexf>& iq)
{
    // One body holds at most (16384 - 12) / 4 = 4093 pairs; samples beyond that are not sent.
    const std::uint32_t n = std::min<std::uint32_t>(iq.size(), (multipsk::maxBody - 12) / 4);
    std::vector<char> f;
    f.reserve(16 + 4 * std::size_t{n});
    // The length covers the tag, the count and the samples: 256 pairs give 1036 here and a count
    // of 1024 after the tag.
    multipsk::appendU32(f, 4 * n + 8 + 4);
    f.insert(f.end(), {'T', 'X', 'H', 'W', 'd', 'a', 't', 'a'});
    multipsk::appendU32(f, 4 * n);
    for (std::uint32_t i = 0; i < n; ++i) {
        float re = iq[i].real(), im = iq[i].imag();
        if (!std::isfinite(re)) re = 0.0f;
        if (!std::isfinite(im)) im = 0.0f;
        const double larger = std::max(std::abs(re), std::abs(im));
        // A component of 0.01 at the starting scale would reach 200000, so the scale falls to
        // 3200000 from this sample on, and quieter samples later keep it.
        if (larger * iqScale_ > 32000.0) iqScale_ = static_cast<float>(32000.0 / larger);
        const std::int16_t pair[2] = {toPeer(static_cast<float>(re * iqScale_)), toPeer(static_cast<float>(im * iqScale_))};
        const char* bytes = reinterpret_cast<const char*>(pair);
        f.insert(f.end(), bytes, bytes + sizeof pair);
    }
    send(std::move(f), true);
}

void MultiPskModDemod::modulate(buff<complexf> mic, buff<complexf> out)
{
    (void)mic;
    const std::uint32_t n = out.size();
    bool timedOut = false;
    bool wasBehind = false;
    std::int64_t behind = 0;
    {
        std::lock_guard guard(ringLock_);
        // Tests the total received, not the fill level, so it holds back only the start of a
        // transmission; a later underrun plays on.
        if (received_ <= playAfter) {
            out.fill(complexf(0.0f, 0.0f));
            return;
        }
        for (std::uint32_t i = 0; i < n; ++i) {
            out[i] = ring_[readPos_];
            // A cell is zeroed once played, so reading ahead of the peer gives silence and not
            // samples from a full ring earlier.
            ring_[readPos_] = complexf(0.0f, 0.0f);
            readPos_ = (readPos_ + 1) % ringSize;
        }
        consumed_ += n;
        behind = received_ - consumed_;
        // Once per underrun: every later block would queue another key-up
        // (a stalled peer floods the owner's strand queue) and another line.
        wasBehind = behind_;
        behind_ = behind < 0;
        // At -8192 nothing happens yet, at -8193 the timeout trips; timedOut_ then stays set until
        // the next SwitchTX.
        timedOut = behind < -underrunLimit && !timedOut_;
        timedOut_ = timedOut_ || timedOut;
    }
    if (behind < 0 && !wasBehind) std::printf("%lld\r\n", static_cast<long long>(behind));
    if (timedOut) {
        setOwnerPtt(false);
        std::fputs("#####TO\r\n", stdout);
    }
    for (std::uint32_t i = 0; i < n; ++i) {
        // Subtracts a running mean with a memory of about 100 samples, which removes a constant
        // offset from the peer's signal. mean_ carries over between blocks, so no step appears at
        // their borders.
        mean_ += 0.01f * (out[i] - mean_);
        out[i] -= mean_;
    }
}

void MultiPskModDemod::setVfo(std::int64_t frequency)
{
    if (!sending.get()) return;
    std::vector<char> payload;
    multipsk::appendU32(payload, static_cast<std::uint32_t>(frequency & 0xffffffff));
    send(multipsk::frame("Set_HWLO", payload));
}

} // namespace vc
