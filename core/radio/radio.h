#pragma once
// Base of every radio: the exported radio properties, the transceivers the radio
// carries, the table of hardware receivers that feed them, and the transmitting
// transceiver. Concrete radios override the five hardware operations; the base
// drives no hardware.
//
// A radio runs on a strand of its own, the one it is constructed with (its create
// export makes a fresh strand for every radio): its requests, property hooks and
// engine tasks (allocation, block distribution, PTT, transmit) run there one at
// a time, and the transceivers it adds get strands of their own on the same pool. Samples may arrive on a
// radio's own receive thread through fillRxBuffer; everything else of the base
// belongs to the strand.
#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

#include "core/radio/frequency_arithmetic.h"
#include "core/radio/receiver_allocation.h"
#include "core/radio/receiver_table.h"
#include "core/radio/rx_block_filler.h"
#include "core/radio/vtrx.h"
#include "dsp/buffer/buff.h"
#include "dsp/iq/iq_corrector.h"
#include "frame/objects/object_handle.h"
#include "frame/objects/async_object.h"
#include "frame/objects/async_property.h"
#include "frame/objects/callback_slot.h"
#include "frame/objects/callbacks.h"

namespace vc {

class Radio : public asyncObject {
public:
    // `strand` must be the radio's own, shared with no other object.
    explicit Radio(std::shared_ptr<syncTask> strand);
    ~Radio() override;

    // Hardware operations. The receiver table's frequencies changed: send them out.
    virtual void tune();
    // Append one receiver at `frequency` (the receiver allocation asks).
    virtual void addReceiver(std::int64_t frequency);
    // Transmit samples of the transmitting transceiver; the base drops them.
    virtual void transmit(buff<complexf> samples);
    virtual void startRadio();
    virtual void stopRadio();

    CallbackSlot<vtrxAddedCallback> vtrxAdded;

    asyncProperty<bool> ptt{false};
    asyncProperty<std::int32_t> maxHwReceivers{1};
    asyncProperty<std::int32_t> maxADCs{1};
    asyncProperty<bool> canTransmit{false};
    asyncProperty<double> rxLevelCalibration{1.0};
    asyncProperty<std::int32_t> sentPackets{0};
    asyncProperty<std::int32_t> receivedPackets{0};
    asyncProperty<std::int32_t> SampleRate{48000};
    asyncProperty<bool> disableVirtualReceivers{false};
    asyncProperty<std::int64_t> TransceiverOffset{0};
    asyncProperty<std::int32_t> drive{0};
    asyncProperty<std::int32_t> TuneDrive{0};
    asyncProperty<bool> RadioPtt{false};
    asyncProperty<std::int32_t> cwHangTime{120};
    asyncProperty<bool> cwInternal{false};
    asyncProperty<double> ValidBandwidthRatio{0.95};
    asyncProperty<double> frequencyCalibration{1.0};

    // Requests ("Radio.addVtrx()", "Radio.removeVtrx()", "Radio.start()", "Radio.stop()").
    // A frequency of -1 means the frequency of receiver `receiverIndex`.
    void addVtrx(std::int64_t frequency, std::int32_t receiverIndex, std::int32_t ownerId);
    // Compared by identity; a transceiver of another radio removes nothing.
    void removeVtrx(const std::shared_ptr<vtrx>& v);
    void start();
    void stop();

    // "radio.setPtt": `v` wants the transmitter (state true) or gives it up; a
    // release from a transceiver that is not txVtrx leaves the radio's ptt alone.
    void setPtt(bool state, const std::shared_ptr<vtrx>& v);
    // "radio.keyReleased": `v` began its key-up ramp. When this radio will not
    // ask `v` for the rest of it (it cannot transmit, is stopped, is unkeyed or
    // transmits for another), `v` is told to release at once.
    void keyReleased(const std::shared_ptr<vtrx>& v);
    // Posts "txVtrx.modulate" for `samples` on the transmitting transceiver's strand;
    // it runs only if that transceiver still transmits for this radio by then.
    void requestTxSamples(std::int32_t samples);

    // Receiver allocation for `v` at `frequency` on the ADCs of `adcMask`.
    void setRxFrequency(std::int64_t frequency, vtrx& v, std::int32_t adcMask);
    void reallocateReceivers(bool apply);
    // Any strand: whether receiver `index` holds the pass band (frequency + low,
    // frequency + high); false for an index that names no receiver.
    bool receiverCovers(std::int64_t index, std::int64_t frequency, std::int32_t low, std::int32_t high) const;

    // Receive thread: writes `count` samples through `filler(first, n)` into
    // receiver `index`'s blocks; every full block goes to the strand as
    // "handleFullBuffer". An empty std::function filler throws bad_function_call.
    template <class Filler>
    void fillRxBuffer(Filler filler, std::int32_t count, std::int32_t index);
    // Radio's strand: the same, distributing every full block at once.
    template <class Filler>
    void fillRxBufferDirect(Filler filler, std::int32_t count, std::int32_t index);
    // "handleFullBuffer": optional IQ correction, then distribution.
    void handleFullBuffer(buff<complexf> block, std::int32_t index);
    // Strand, after a retune: with IQ correction on, the corrector (once it
    // exists) restarts its estimation toward `target` (iqCorrectorSetTarget).
    void retargetIqCorrector(float target);

    // Strand only.
    const std::vector<std::shared_ptr<vtrx>>& vtrxs() const noexcept { return vtrxList_; }
    const std::shared_ptr<vtrx>& txVtrx() const noexcept { return txVtrx_; }
    // The same from any thread (a radio's own sample thread).
    std::shared_ptr<vtrx> transmittingVtrx() const noexcept { return txVtrxShared_.load(std::memory_order_acquire); }
    // Between a start that succeeded and the next stop (strand only).
    bool started() const noexcept { return running_; }
    bool firstStart() const noexcept { return firstStart_; }
    const iqCorrector* corrector() const noexcept { return iqCorrector_.get(); }
    // "vtrx.processRxChunk" tasks posted so far (any thread).
    std::uint64_t postedChunks() const noexcept { return postedChunks_.load(std::memory_order_relaxed); }

    // The hardware receivers. Radio kinds append theirs in their constructors.
    receiverTable receivers;
    // Filled by the HPSDR radios with raw ADC samples; the last full one goes
    // with every block to the transceivers' display spectra.
    buff<float> widebandBuffer;
    buff<float> widebandFill;
    double nyquistFrequency = 0.0;
    // Recomputed by every allocation.
    std::int32_t guardBand = 1000;
    static constexpr std::int32_t edgeMargin = 1000;
    // Radio kinds whose centre frequency carries a DC spur keep it out of pass bands.
    bool keepCentreOutOfPassband = false;
    // A lone transceiver may take a receiver of an ADC it does not listen to.
    bool loneVtrxTakesAnyAdc = true;
    // Correct IQ imbalance of blocks that go through the strand.
    bool iqCorrection = false;

private:
    std::shared_ptr<Radio> self();
    allocationSettings allocationSettingsNow() const;
    std::vector<receiverUser> receiverUsers() const;
    void postFullBuffer(const buff<complexf>& block, std::int32_t index);
    void distribute(const buff<complexf>& block, std::int32_t index, std::int64_t centre);
    void makeTransmitting(const std::shared_ptr<vtrx>& v);
    bool asksSamplesOf(const std::shared_ptr<vtrx>& v) const;
    static void tellUnasked(const std::shared_ptr<vtrx>& v);
    static void logMissingReceiver(const char* where, std::int32_t index, std::size_t size);

    std::vector<std::shared_ptr<vtrx>> vtrxList_;
    std::shared_ptr<vtrx> txVtrx_;
    // The same transceiver, for the transmit tasks that check it from their own
    // strand and for sample threads.
    std::atomic<std::shared_ptr<vtrx>> txVtrxShared_;
    bool firstStart_ = true;
    bool running_ = false;
    std::atomic<std::uint64_t> postedChunks_{0};
    iqCorrectorPtr iqCorrector_;
};

template <class Filler>
void Radio::fillRxBuffer(Filler filler, std::int32_t count, std::int32_t index)
{
    hwReceiver* r = receivers.find(index);
    if (r == nullptr) {
        logMissingReceiver("fillRxBuffer", index, receivers.size());
        return;
    }
    fillReceiverBlocks(*r, filler, count, [this, index](const buff<complexf>& block) { postFullBuffer(block, index); });
}

template <class Filler>
void Radio::fillRxBufferDirect(Filler filler, std::int32_t count, std::int32_t index)
{
    hwReceiver* r = receivers.find(index);
    if (r == nullptr) {
        logMissingReceiver("fillRxBufferDirect", index, receivers.size());
        return;
    }
    fillReceiverBlocks(*r, filler, count, [this, r, index](const buff<complexf>& block) {
        distribute(block, index, saturatingAdd(r->frequency.load(), TransceiverOffset.get()));
    });
}

} // namespace vc
