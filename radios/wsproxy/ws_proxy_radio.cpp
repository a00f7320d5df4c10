#include "radios/wsproxy/ws_proxy_radio.h"

#include <algorithm>
#include <cstdio>


#include "radios/wsproxy/ws_commands.h"
#include "frame/runtime/engine_log.h"

namespace vc {

namespace {

// Keeps the count of frames in flight right whether the task runs or a full
// queue destroys it unrun.
struct pendingFrame {
    explicit pendingFrame(std::shared_ptr<std::atomic<std::int32_t>> c) : count(std::move(c)) { count->fetch_add(1); }
    pendingFrame(const pendingFrame& other) : count(other.count) { count->fetch_add(1); }
    pendingFrame& operator=(const pendingFrame&) = delete;
    ~pendingFrame() { count->fetch_sub(1); }
    std::shared_ptr<std::atomic<std::int32_t>> count;
};

} // namespace

WsProxyRadio::WsProxyRadio(std::shared_ptr<syncTask> strand) : Radio(std::move(strand))
{
    if (hwReceiver* r = receivers.append(firstReceiverFrequency)) {
        r->sampleRate = receiverRate;
        r->radioWord1 = 0;
    }
}

WsProxyRadio::~WsProxyRadio()
{
    running_ = false;
    if (session_) session_->stop();
    if (!thread_.joinable()) return;
    if (thread_.get_id() == std::this_thread::get_id()) thread_.detach();
    else thread_.join();
}

std::shared_ptr<WsProxyRadio> WsProxyRadio::self() { return std::static_pointer_cast<WsProxyRadio>(shared_from_this()); }

void WsProxyRadio::endConnection()
{
    if (session_) session_->stop();
    if (thread_.joinable()) thread_.join();
    session_.reset();
}

void WsProxyRadio::startRadio()
{
    if (vtrxs().empty()) {
        statusLine("start ");
        addVtrx(firstReceiverFrequency, 0, 0);
    }
    endConnection();
    running_ = true;
    session_ = std::make_shared<wsSession>(std::weak_ptr<wsSessionOwner>(self()), URI.get(), RemoteID.get(), commands_);
    thread_ = std::thread([session = session_] { session->run(); });
}

void WsProxyRadio::stopRadio()
{
    running_ = false;
    if (session_) session_->stop();
}

bool WsProxyRadio::queueCommand(std::string text)
{
    if (!commands_->push(std::move(text))) return false;
    if (session_) session_->commandsQueued();
    return true;
}

void WsProxyRadio::tune()
{
    for (std::size_t i = 0; i < receivers.size(); ++i) {
        const hwReceiver& r = receivers[i];
        if (r.radioWord1 < 0 || queueCommand(tuneCommand(r.radioWord1, r.frequency.load()))) continue;
        // Every tune carries each receiver's whole state, so one sent once the
        // ring has drained makes up for all that did not fit.
        if (!retuneOwed_.exchange(true)) engineLog().warn("wsproxy: command ring full, retune deferred");
        if (session_) session_->commandsQueued();
        return;
    }
}

void WsProxyRadio::addReceiver(std::int64_t frequency)
{
    // A receiver whose request never left would wait for its grant forever and
    // take the grant of the next one.
    if (!queueCommand(addReceiverCommand(RemoteID.get()))) {
        engineLog().warn("wsproxy: command ring full, receiver at {} Hz not added", frequency);
        return;
    }
    if (hwReceiver* r = receivers.append(frequency)) {
        r->sampleRate = receiverRate;
        r->radioWord1 = -1;
    }
}

void WsProxyRadio::commandsDrained()
{
    if (!retuneOwed_.exchange(false)) return;
    queueSeq(setItem([radio = self()] { radio->tune(); }, "wsproxy.retune"));
}

void WsProxyRadio::HandleRx(buff<complexf> samples, std::int32_t centre)
{
    framesHandled_.fetch_add(1, std::memory_order_relaxed);
    if (receivers.empty()) return;
    receivers[0].frequency.store(centre);
    if (rxTap) rxTap(samples, centre);
    const complexf* next = samples.data();
    fillRxBufferDirect(
        [&next](complexf* out, std::int32_t n) {
            std::copy(next, next + n, out);
            next += n;
        },
        static_cast<std::int32_t>(samples.size()), 0);
}

void WsProxyRadio::frameReceived(iqFrame frame)
{
    queueSeq(setItem(
        [radio = self(), samples = std::move(frame.iq), centre = frame.centre, ticket = pendingFrame(pendingFrames_)] {
            radio->HandleRx(samples, centre);
        },
        "handleRx"));
}

void WsProxyRadio::receiverGranted(std::int32_t id)
{
    // The receiver table and its ids belong to the strand; the grant goes to the
    // receiver that is last when the strand gets to it.
    queueSeq(setItem(
        [radio = self(), id] {
            if (!radio->receivers.empty()) radio->receivers.back().radioWord1 = id;
        },
        "wsproxy.granted"));
}

void WsProxyRadio::statusLine(std::string_view line)
{
    if (statusSink) {
        statusSink(line);
        return;
    }
    std::fwrite(line.data(), 1, line.size(), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
}

bool WsProxyRadio::rxBacklogged() const { return pendingFrames_->load() > maxPendingFrames; }

} // namespace vc
