/*
 * Turns property changes into device parameters and API updates. The constructor loads the API,
 * adds the first receiver and hooks the properties; a hooked setting then takes the device lock,
 * writes its parameter and sends the matching update if the device is running. While the device is
 * stopped, a value just waits in its property for the next start to read it. A set of the model
 * publishes gain ranges and antennas. A change of rate can also restart an RSPduo, because the
 * rate decides whether one tuner or both are opened.
 */
#include "radios/sdrplay/sdrplay_radio.h"

#include <chrono>
#include <cstdio>

#include "core/radio/rate_label.h"
#include "frame/objects/sync_task.h"
#include "frame/runtime/engine_log.h"
#include "radios/sdrplay/sdrplay_models.h"
#include "radios/sdrplay/sdrplay_rates.h"

namespace vc {

namespace {

// Monotonic, so a change of the wall clock cannot stretch or cut the gate's timeout. One tick is
// 100 ns: 601 ms is 6010000 ticks.
std::int64_t steadyTicks()
{
    using ticks = std::chrono::duration<std::int64_t, std::ratio<1, 10000000>>;
    return std::chrono::duration_cast<ticks>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

// Fewer than the rate table holds: 96000, 192000, 384000 and 3072000 are accepted by
// updateSampleRate but not offered here.
constexpr std::pair<std::int32_t, const char*> offeredRates[] = {
    {768000, "768k"}, {1536000, "1536k"}, {6144000, "6144k"}, {8000000, "8000k"}, {10000000, "10M"}, {2000000, "2000k"},
};

} // namespace

SDRPlayRadio::SDRPlayRadio(std::shared_ptr<syncTask> strand) : Radio(std::move(strand)), clock_(&steadyTicks)
{
    api_.clear();
    api_.load();
    // A strand of its own on the radio's pool, so that "dotune" tasks run one at a time yet apart
    // from the radio's tasks. A radio built without a strand gives this object none either.
    tuning_ = std::make_shared<asyncObject>(this->strand() ? std::make_shared<syncTask>(this->strand()->pool())
                                                           : nullptr);
    keepCentreOutOfPassband = true;
    loneVtrxTakesAnyAdc = false;
    if (hwReceiver* r = receivers.append(firstReceiverFrequency)) {
        r->sampleRate = receiverRate;
        r->adc = 0;
    }
    callbacks_ = {&streamCallbackA, &streamCallbackB, &eventCallbackThunk};
    // The rate to fall back to if the first one set is refused.
    acceptedRate_ = SampleRate.get();

    // Wraps a setter that does not lock for itself: the hook takes the lock and checks that the
    // device runs, so the setter may use channelA_ and selected_ without testing them.
    const auto whileRunning = [this](void (SDRPlayRadio::*setting)(bool)) {
        return [this, setting] {
            std::lock_guard guard(deviceLock_);
            if (runningLocked()) (this->*setting)(true);
        };
    };
    Model.onSet([this] { setupModel(); });
    Antenna.onSet(whileRunning(&SDRPlayRadio::updateAntenna));
    rxGain.onSet(whileRunning(&SDRPlayRadio::updateGain));
    rxGain2.onSet(whileRunning(&SDRPlayRadio::updateGain2));
    // These four go without the wrapper because updateSetting takes the lock itself; locking twice
    // on one thread would hang on a std::mutex.
    BiasT.onSet([this] { updateSetting(&sdrplayBiasT, BiasT.get(), true, "sdrplay set biasT {}"); });
    RFNotch.onSet([this] { updateSetting(&sdrplayRfNotch, RFNotch.get(), true, "sdrplay set rfnotch {}"); });
    DABNotch.onSet([this] { updateSetting(&sdrplayDabNotch, DABNotch.get(), true, "sdrplay set dabnotch {}"); });
    ClockOut.onSet([this] { updateSetting(&sdrplayClockOut, ClockOut.get(), true, "sdrplay set clockout {}"); });
    SampleRate.onSet([this] { updateSampleRate(); });
    // The calibration is a factor on the frequency sent, so a new one makes "dotune" see a changed
    // frequency although no receiver moved.
    frequencyCalibration.onSet([this] { tune(); });
    for (const auto& [rate, label] : offeredRates)
        SampleRates.add(std::make_shared<ValueLabelItem>(this->strand(), rate, label));
}

SDRPlayRadio::~SDRPlayRadio()
{
    // The API's threads call into this object until the device is stopped.
    if (deviceSelected()) stopRadio();
    // A "dotune" still queued at this point holds only a weak reference to the radio, which can no
    // longer be locked.
    tuning_.reset();
    api_.close();
}

const std::shared_ptr<syncTask>& SDRPlayRadio::tuningStrand() const noexcept { return tuning_->strand(); }

bool SDRPlayRadio::deviceRunning() const noexcept
{
    // channelA_ is a plain pointer that start and stop rewrite under this lock; deviceSelected can
    // do without it because selected_ is atomic.
    std::lock_guard guard(deviceLock_);
    return runningLocked();
}

void SDRPlayRadio::addReceiver(std::int64_t frequency)
{
    if (hwReceiver* r = receivers.append(frequency)) r->sampleRate = receiverRate;
    std::fputs("ahwr #############\n", stdout);
}

void SDRPlayRadio::setupModel()
{
    // The IF range is the same for all models, so it is published even when the name is not in the
    // table.
    maxRxIFGain.set(59, true);
    minRxIFGain.set(20, true);
    const sdrplayModel* model = sdrplayModelNamed(Model.get());
    // An unknown name leaves the RF ranges and the antennas as they were.
    if (model == nullptr) return;
    maxRxRFGain.set(model->maxRfGain, true);
    minRxRFGain.set(model->minRfGain, true);
    for (const auto& [value, label] : model->antennas)
        Antennas.add(std::make_shared<ValueLabelItem>(strand(), value, label));
    if (!model->dualTuner) return;
    HasClockOut.set(true, true);
    maxRxRFGain2.set(model->maxRfGain, true);
    minRxRFGain2.set(model->minRfGain, true);
    // Two receivers need both tuners, which findDevice opens only at 2,000,000.
    if (SampleRate.get() != receiverRate) return;
    maxADCs.set(2, true);
    maxHwReceivers.set(2, true);
    // A second setting of the model finds the second receiver there already.
    if (receivers.size() != 1) return;
    if (hwReceiver* r = receivers.append(firstReceiverFrequency)) {
        r->sampleRate = receiverRate;
        r->adc = 1;
    }
}

// The caller holds the device lock and has already written the parameters; an update only tells
// the API which of them to take up. A refused update is logged and the rest are still sent.
void SDRPlayRadio::sendLocked(const sdrplayUpdates& updates, const char* errorFormat)
{
    const sdrplay_api_DeviceT* device = selected_.load();
    if (device == nullptr) return;
    for (const sdrplayUpdate& u : updates) {
        const sdrplay_api_ErrT sent =
            api_.Update(device->dev, static_cast<sdrplay_api_TunerSelectT>(u.tuner),
                        static_cast<sdrplay_api_ReasonForUpdateT>(u.reason),
                        static_cast<sdrplay_api_ReasonForUpdateExtension1T>(u.extended));
        // The format arrives at run time, hence fmt::runtime; its one placeholder takes the API's
        // error text.
        if (sent != sdrplay_api_Success) engineLog().error(fmt::runtime(errorFormat), api_.errorText(sent));
    }
}

// Needs the device lock and a channelA_ that is not null. A step outside the model's range is
// logged and the tuner keeps its state.
void SDRPlayRadio::updateGain(bool apply)
{
    const std::int32_t low = minRxRFGain.get();
    const std::int32_t high = maxRxRFGain.get();
    const std::int32_t gain = rxGain.get();
    if (gain < low || gain > high) {
        engineLog().error("sdrplay gain {} outside {}..{}", gain, low, high);
        return;
    }
    // The LNA state counts the other way from the gain step: on an RSP1A (0..9) step 9 gives state
    // 0, and the default 3 gives 0 + 9 - 3 = 6.
    const auto state = static_cast<unsigned char>(low + high - gain);
    if (channelA_->tunerParams.gain.LNAstate == state) return;
    channelA_->tunerParams.gain.LNAstate = state;
    if (apply) sendLocked({{sdrplay_api_Tuner_A, sdrplay_api_Update_Tuner_Gr, 0}}, "sdrplay set gain {}");
}

// The same for tuner B, under the same lock. The start calls it for whichever model is open, so it
// checks for an RSPduo and its channel B first.
void SDRPlayRadio::updateGain2(bool apply)
{
    if (Model.get() != "RSPduo" || params_ == nullptr || params_->rxChannelB == nullptr) return;
    const std::int32_t low = minRxRFGain2.get();
    const std::int32_t high = maxRxRFGain2.get();
    const std::int32_t gain = rxGain2.get();
    if (gain < low || gain > high) {
        engineLog().error("sdrplay gain2 {} outside {}..{}", gain, low, high);
        return;
    }
    const auto state = static_cast<unsigned char>(low + high - gain);
    sdrplay_api_RxChannelParamsT& b = *params_->rxChannelB;
    if (b.tunerParams.gain.LNAstate == state) return;
    b.tunerParams.gain.LNAstate = state;
    if (apply) sendLocked({{sdrplay_api_Tuner_B, sdrplay_api_Update_Tuner_Gr, 0}}, "sdrplay set gain2 {}");
}

void SDRPlayRadio::updateSetting(sdrplayUpdates (*setting)(const std::string&, bool, const sdrplayTarget&), bool value,
                                 bool apply, const char* errorFormat)
{
    std::unique_lock guard(deviceLock_, std::defer_lock);
    // Start calls with the lock held, the hooks without.
    if (apply) guard.lock();
    if (!runningLocked() || params_ == nullptr || params_->devParams == nullptr) return;
    // runningLocked has just shown that channelA_ and selected_ are not null, and the lock keeps
    // them so.
    const sdrplayTarget target{*params_->devParams, *channelA_, selected_.load()->tuner};
    // During a start the returned updates are dropped, since Init has yet to run and will take the
    // parameters as they stand.
    const sdrplayUpdates updates = setting(Model.get(), value, target);
    if (apply) sendLocked(updates, errorFormat);
}

// Unlike updateSetting it takes no lock: its hook and the start both call it with the lock held
// and channelA_ set.
void SDRPlayRadio::updateAntenna(bool apply)
{
    if (params_ == nullptr || params_->devParams == nullptr) return;
    const sdrplayTarget target{*params_->devParams, *channelA_, selected_.load()->tuner};
    const sdrplayUpdates updates = sdrplayAntenna(Model.get(), Antenna.get(), target);
    if (apply) sendLocked(updates, "sdrplay set antenna {}");
}

void SDRPlayRadio::updateSampleRate()
{
    // Putting the accepted rate back below may run this hook again; the flag makes that inner call
    // do nothing.
    if (restoringRate_) return;
    const std::int32_t rate = SampleRate.get();
    const sdrplayRateRow* row = sdrplayRateRowFor(rate);
    if (row == nullptr) {
        // The stream would keep its old rate while the receivers took the new one.
        engineLog().error("sdrplay sample rate {} not offered", rate);
        restoringRate_ = true;
        SampleRate.set(acceptedRate_, true);
        restoringRate_ = false;
        return;
    }
    acceptedRate_ = rate;
    keepCentreOutOfPassband = rate != receiverRate;
    {
        std::lock_guard guard(deviceLock_);
        if (runningLocked() && params_ != nullptr && params_->devParams != nullptr) {
            // The reasons are bits joined into one value, so a change of rate, decimation,
            // bandwidth and IF goes out as a single update.
            const unsigned reasons = applySdrplayRate(*row, *params_->devParams, *channelA_);
            sendLocked({{selected_.load()->tuner, reasons, 0}}, "sdrplay set smaple rate {}");
        }
    }
    // Done with the device stopped as well, so the receivers already agree with the rate when it
    // starts.
    for (std::size_t i = 0; i < receivers.size(); ++i) receivers[i].sampleRate = rate;
    if (Model.get() != "RSPduo") return;
    const std::int32_t tuners = rate == receiverRate ? 2 : 1;
    maxADCs.set(tuners, true);
    maxHwReceivers.set(tuners, true);
    const sdrplay_api_DeviceT* device = selected_.load();
    if (device == nullptr) return;
    const bool both = device->tuner == sdrplay_api_Tuner_Both;
    // The restart is needed only when the number of tuners changes. From 2,000,000 to 6144000
    // false differs from true, so findDevice must choose again; from 768000 to 1536000 both sides
    // are false and the update above was enough. The device lock is free by now, as stopRadio
    // takes it.
    if ((rate == receiverRate) != both) {
        stopRadio();
        startRadio();
    }
}

} // namespace vc
