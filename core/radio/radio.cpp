/*
 * Runs the radio's side of receive and transmit: it feeds transceivers with blocks from the
 * hardware receivers named in their slots, and keeps one of them as the transmitter. Requests
 * change vtrxList_ and leave the choice of receivers to receiverAllocation, which reaches the
 * hardware through the virtual addReceiver and tune. A full block is looked up, corrected if
 * enabled, labelled with its centre frequency and posted to the strand of each listening
 * transceiver. Changes of the transmitter pass through makeTransmitting, which keeps the strand's
 * pointer and its atomic copy in step.
 */
#include "core/radio/radio.h"

#include <algorithm>
#include <cstdio>

#include "core/radio/vtrx.h"
#include "frame/objects/sync_task.h"
#include "frame/runtime/engine_log.h"

namespace vc {

Radio::Radio(std::shared_ptr<syncTask> strand) : asyncObject(std::move(strand))
{
    // A new ratio changes the guard band, and with it which transceivers fit on one receiver, so
    // the plan is made again and applied.
    ValidBandwidthRatio.onSet([this] { reallocateReceivers(true); });
}

Radio::~Radio() = default;

void Radio::tune() {}
void Radio::addReceiver(std::int64_t) {}
void Radio::transmit(buff<complexf>) {}
void Radio::startRadio() { std::fputs("base start\r\n", stdout); }
void Radio::stopRadio() {}

std::shared_ptr<Radio> Radio::self() { return std::static_pointer_cast<Radio>(shared_from_this()); }

void Radio::logMissingReceiver(const char* where, std::int32_t index, std::size_t size)
{
    engineLog().error("{} receiver {} not in table of {}", where, index, size);
}

// With -1 the named receiver must exist, since its frequency is used; with a real frequency an
// unknown index is accepted and slot 0 starts at -1.
void Radio::addVtrx(std::int64_t frequency, std::int32_t receiverIndex, std::int32_t ownerId)
{
    const hwReceiver* named = receivers.find(receiverIndex);
    if (frequency == -1) {
        if (named == nullptr) {
            logMissingReceiver("addVtrx", receiverIndex, receivers.size());
            return;
        }
        frequency = named->frequency.load();
    }

    // The transceiver gets a fresh strand on the radio's pool, or none when the radio itself has
    // none.
    auto v = std::make_shared<vtrx>(strand() ? std::make_shared<syncTask>(strand()->pool()) : nullptr);
    v->receiverSlots[0].store(named != nullptr ? receiverIndex : -1);
    v->attachTo(self());
    v->OwnerID.set(ownerId, false);
    v->create();
    v->vfo.set(frequency, false);
    // It must be in the list before setRxFrequency, which looks it up there and returns without
    // allocating when it is absent.
    vtrxList_.push_back(v);
    setRxFrequency(frequency, *v, v->ADCs.get());

    // The rate goes out as it stands when the front end takes the notice.
    queueUpdate([this, v, frequency, ownerId] {
        if (const vtrxAddedCallback added = vtrxAdded.get())
            added(makeHandle(v), frequency, SampleRate.get(), ownerId);
    });

    // The first transceiver becomes the transmitter without being keyed; later ones leave the
    // present transmitter in place.
    if (!txVtrx_) makeTransmitting(v);
}

void Radio::makeTransmitting(const std::shared_ptr<vtrx>& v)
{
    // The one that loses the transmitter is asked for nothing more.
    if (txVtrx_ && txVtrx_ != v) tellUnasked(txVtrx_);
    txVtrx_ = v;
    // The release store pairs with the acquire load in transmittingVtrx, which the transmit tasks
    // use from other strands.
    txVtrxShared_.store(v, std::memory_order_release);
}

void Radio::tellUnasked(const std::shared_ptr<vtrx>& v)
{
    // The task holds its own reference, so the transceiver lives until the release has run on its
    // strand.
    v->queueSeq(setItem([v] { v->releaseUnasked(); }, "vtrx.releaseUnasked"));
}

bool Radio::asksSamplesOf(const std::shared_ptr<vtrx>& v) const
{
    return running_ && canTransmit.get() && ptt.get() && v && v == txVtrx_;
}

void Radio::keyReleased(const std::shared_ptr<vtrx>& v)
{
    if (!asksSamplesOf(v)) tellUnasked(v);
}

// Compares pointers, so a transceiver that is not in the list erases nothing. The receivers are
// not planned again here.
void Radio::removeVtrx(const std::shared_ptr<vtrx>& v)
{
    const bool wasTransmitting = v && v == txVtrx_;
    if (wasTransmitting) {
        // The radio is unkeyed before the hand-over, so the transceiver that inherits the role
        // below does not inherit a keyed radio.
        ptt.set(false, true);
        makeTransmitting(nullptr);
    }
    const auto found = std::find(vtrxList_.begin(), vtrxList_.end(), v);
    if (found != vtrxList_.end()) vtrxList_.erase(found);
    // Another transceiver may be keyed: the transmitter changes hands only when
    // the one that had it left.
    if (!vtrxList_.empty() && (wasTransmitting || !txVtrx_)) makeTransmitting(vtrxList_.front());
}

void Radio::start()
{
    startRadio();
    // Set after startRadio returns, so a start that throws does not mark the radio as running.
    running_ = true;
    if (!firstStart_)
        for (const auto& v : vtrxList_) v->queueSeq(setItem([v] { v->start(); }, "vtrx.start"));
    firstStart_ = false;
}

void Radio::stop()
{
    stopRadio();
    running_ = false;
    for (const auto& v : vtrxList_) v->queueSeq(setItem([v] { v->stop(); }, "vtrx.stop"));
    // Nobody will ask the transmitter for samples once running_ is false, so a key-up ramp still
    // under way has to be released from here.
    if (txVtrx_) tellUnasked(txVtrx_);
}

// Keying by B while A is keyed moves the transmitter to B and tells A to release; ptt is already
// true then and is not set a second time.
void Radio::setPtt(bool state, const std::shared_ptr<vtrx>& v)
{
    if (!canTransmit.get()) return;
    if (!state) {
        // Another transceiver's release would cut the keyed one off.
        if (v == txVtrx_) ptt.set(false, true);
        return;
    }
    // A request that was under way while its transceiver was removed must not
    // hand the transmitter to a transceiver the radio no longer carries.
    if (std::find(vtrxList_.begin(), vtrxList_.end(), v) == vtrxList_.end()) {
        engineLog().error("setPtt from a transceiver the radio does not carry");
        return;
    }
    makeTransmitting(v);
    if (!ptt.get()) ptt.set(true, true);
}

void Radio::requestTxSamples(std::int32_t samples)
{
    // The transmitter is checked again when the task runs: if A was asked for samples and B took
    // over before A's strand got to it, A produces nothing. The captured references keep both the
    // transceiver and the radio alive until then.
    const std::shared_ptr<vtrx> t = txVtrx_;
    if (!t) return;
    t->queueSeq(setItem(
        [t, radio = self(), samples] {
            if (radio->transmittingVtrx() == t) t->modulate(samples);
        },
        "txVtrx.modulate"));
}

allocationSettings Radio::allocationSettingsNow() const
{
    allocationSettings s;
    s.maxHwReceivers = maxHwReceivers.get();
    s.disableVirtualReceivers = disableVirtualReceivers.get();
    s.transceiverOffset = TransceiverOffset.get();
    s.validBandwidthRatio = ValidBandwidthRatio.get();
    s.edgeMargin = edgeMargin;
    s.keepCentreOutOfPassband = keepCentreOutOfPassband;
    s.loneVtrxTakesAnyAdc = loneVtrxTakesAnyAdc;
    return s;
}

std::vector<receiverUser> Radio::receiverUsers() const
{
    // The entries point into the transceivers' own slot arrays and follow the order of vtrxList_,
    // so they are good only while that list stands unchanged. setRxFrequency relies on the order
    // when it passes a list position as the user index.
    std::vector<receiverUser> users;
    users.reserve(vtrxList_.size());
    for (const auto& v : vtrxList_) users.push_back({v->vfo.get(), v->rxFilterLow(), v->rxFilterHigh(), &v->receiverSlots});
    return users;
}

void Radio::setRxFrequency(std::int64_t frequency, vtrx& v, std::int32_t adcMask)
{
    const auto found = std::find_if(vtrxList_.begin(), vtrxList_.end(), [&](const auto& m) { return m.get() == &v; });
    if (found == vtrxList_.end()) return;
    const auto users = receiverUsers();
    const allocationSettings settings = allocationSettingsNow();
    const receiverHardware hardware{[this](std::int64_t f) { addReceiver(f); }, [this] { tune(); }};
    receiverAllocation{receivers, settings, guardBand, hardware}.place(
        users, static_cast<std::size_t>(found - vtrxList_.begin()), frequency, adcMask);
}

void Radio::reallocateReceivers(bool apply)
{
    const auto users = receiverUsers();
    const allocationSettings settings = allocationSettingsNow();
    const receiverHardware hardware{[this](std::int64_t f) { addReceiver(f); }, [this] { tune(); }};
    receiverAllocation{receivers, settings, guardBand, hardware}.replan(users, apply);
}

bool Radio::receiverCovers(std::int64_t index, std::int64_t frequency, std::int32_t low, std::int32_t high) const
{
    return vc::receiverCovers(receivers, allocationSettingsNow(), index, frequency, low, high);
}

void Radio::postFullBuffer(const buff<complexf>& block, std::int32_t index)
{
    // The strand belongs to this radio: the task never outlives it.
    queueSeq(setItem([this, block, index] { handleFullBuffer(block, index); }, "handleFullBuffer"));
}

void Radio::handleFullBuffer(buff<complexf> block, std::int32_t index)
{
    const hwReceiver* r = receivers.find(index);
    if (r == nullptr) {
        logMissingReceiver("handleFullBuffer", index, receivers.size());
        return;
    }
    if (iqCorrection) {
        // The corrector is made by the first block that needs it; until then retargetIqCorrector
        // has nothing to act on.
        if (!iqCorrector_) iqCorrector_.reset(iqCorrectorCreate(6e-5f, -0.0045f));
        iqCorrectorProcessBuff(iqCorrector_.get(), block);
    }
    // The centre is given in transceiver frequency: a receiver at 28000000 Hz with offset 0 and a
    // TransceiverOffset of 116000000 yields 144000000.
    const std::int64_t tuned = saturatingAdd(r->frequency.load(), r->offset.load());
    distribute(block, index, saturatingAdd(tuned, TransceiverOffset.get()));
}

void Radio::retargetIqCorrector(float target)
{
    if (iqCorrection && iqCorrector_) iqCorrectorSetTarget(iqCorrector_.get(), target);
}

void Radio::distribute(const buff<complexf>& block, std::int32_t index, std::int64_t centre)
{
    // The index is used without a check here; callers have already found the receiver in the
    // table.
    const hwReceiver& r = receivers[static_cast<std::size_t>(index)];
    const std::int32_t rate = r.sampleRate.load();
    const std::int32_t adc = r.adc.load();
    for (const auto& v : vtrxList_)
        for (const auto& slot : v->receiverSlots)
            if (slot.load(std::memory_order_relaxed) == index) {
                postedChunks_.fetch_add(1, std::memory_order_relaxed);
                // One task is posted for each matching slot. Centre, rate and ADC are copied now,
                // so a retune before the task runs does not relabel samples taken at the old
                // frequency.
                v->queueSeq(setItem(
                    [v, block, centre, rate, wideband = widebandBuffer, nyquist = nyquistFrequency, adc] {
                        v->processRxChunk(block, centre, rate, wideband, nyquist, adc);
                    },
                    "vtrx.processRxChunk"));
            }
}

} // namespace vc
