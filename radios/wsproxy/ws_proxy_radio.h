#pragma once
// A receive-only radio fed by a remote IQ server over a websocket. Each start
// opens one connection (wsSession) on a thread of its own; the server grants
// remote receivers and streams 512-sample IQ frames, which all feed receiver 0.
//
// Threads. The radio's strand runs start, stop, tune, addReceiver, every
// "handleRx" frame and every grant, and owns the receiver table (a receiver's
// remote id lives in its radioWord1, -1 until granted). The connection thread
// only parses what the server sends and posts it to the strand; the strand's
// commands reach that thread through a ring and a post to its io_context.
//
// Lifetime. A stop ends the connection without waiting for the server; start
// and destruction end the previous one and join its thread, which takes at most
// the close grace. The last reference may be dropped on the connection thread
// itself (a frame task the strand refused): the destructor then lets the
// thread finish on its own, which touches the radio no more.
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <thread>

#include "core/radio/radio.h"
#include "frame/objects/async_property.h"
#include "radios/wsproxy/command_ring.h"
#include "radios/wsproxy/iq_frame.h"
#include "radios/wsproxy/ws_session.h"

namespace vc {

class WsProxyRadio : public Radio, public wsSessionOwner {
public:
    static constexpr std::int64_t firstReceiverFrequency = 14095600;
    static constexpr std::int32_t receiverRate = 48000;
    // Frames waiting on the strand beyond which the connection stops reading.
    static constexpr std::int32_t maxPendingFrames = 512;

    explicit WsProxyRadio(std::shared_ptr<syncTask> strand);
    ~WsProxyRadio() override;

    void tune() override;
    void addReceiver(std::int64_t frequency) override;
    void startRadio() override;
    void stopRadio() override;

    // Radio's strand: one IQ frame ("handleRx").
    void HandleRx(buff<complexf> samples, std::int32_t centre);

    // Remote receiver asked for by every "addReceiver" command; the server's address.
    asyncProperty<std::int32_t> RemoteID{0};
    asyncProperty<std::string> URI{std::string()};

    // Where the connection's report lines go ("##ws connect", "Error: ..."):
    // standard output unless replaced before the first start.
    std::function<void(std::string_view)> statusSink;

    // Sees every frame's samples and centre as they go to receiver 0, on the
    // strand (recorders, tests). Set before the radio starts.
    std::function<void(const buff<complexf>&, std::int32_t centre)> rxTap;

    // Frames handled on the strand so far (any thread).
    std::uint64_t framesHandled() const noexcept { return framesHandled_.load(std::memory_order_relaxed); }
    bool running() const noexcept { return running_.load(); }

    // wsSessionOwner, called on the connection thread.
    void frameReceived(iqFrame frame) override;
    void receiverGranted(std::int32_t id) override;
    void statusLine(std::string_view line) override;
    bool rxBacklogged() const override;
    void commandsDrained() override;

private:
    // False when the ring is full and the command was not queued.
    bool queueCommand(std::string text);
    void endConnection();
    std::shared_ptr<WsProxyRadio> self();

    std::atomic<bool> running_{false};
    std::shared_ptr<commandRing> commands_ = std::make_shared<commandRing>();
    // Strand only (and the destructor).
    std::shared_ptr<wsSession> session_;
    std::thread thread_;
    // Frames posted to the strand and not yet run or dropped; shared with the
    // tasks, which may outlive the radio in a refused queue.
    std::shared_ptr<std::atomic<std::int32_t>> pendingFrames_ = std::make_shared<std::atomic<std::int32_t>>(0);
    std::atomic<std::uint64_t> framesHandled_{0};
    // A tune found the ring full: the connection's next drained ring brings
    // another (set on the strand, taken on the connection thread).
    std::atomic<bool> retuneOwed_{false};
};

} // namespace vc
