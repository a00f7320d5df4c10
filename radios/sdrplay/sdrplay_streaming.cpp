// The running side of the SDRplay radio: start and stop, the API's stream and
// event callbacks, the level report and "dotune".
#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdio>

#include "frame/runtime/engine_log.h"
#include "radios/sdrplay/iq16_converter.h"
#include "radios/sdrplay/sdrplay_controller.h"
#include "radios/sdrplay/sdrplay_radio.h"
#include "radios/sdrplay/sdrplay_rates.h"

namespace vc {

namespace {

// What tuner B's AGC runs with, and tuner A's once the settings are written.
void setAgc(sdrplay_api_RxChannelParamsT& channel)
{
    // Only fills in parameters and sends no update, so it has to run before Init.
    sdrplay_api_AgcT& agc = channel.ctrlParams.agc;
    agc.enable = sdrplay_api_AGC_CTRL_EN;
    agc.setPoint_dBfs = -30;
    agc.attack_ms = 500;
    agc.decay_ms = 500;
    agc.decay_delay_ms = 200;
    agc.decay_threshold_dB = 5;
}

// Runs a member function on the radio if it still exists, and keeps it alive meanwhile. The cast
// relies on the weak reference having come from an object of that class.
template <class Radio>
void onRadio(const std::weak_ptr<asyncObject>& weak, void (Radio::*body)())
{
    if (const auto strong = weak.lock()) (static_cast<Radio&>(*strong).*body)();
}

} // namespace

void SDRPlayRadio::tune()
{
    // A weak reference: the stream thread that asks must never be the one
    // that ends up destroying the radio.
    std::weak_ptr<asyncObject> weak = weak_from_this();
    // Only queues, so a stream thread may call it. The task reads the frequency when it runs; of
    // several queued in a row, the later ones find nothing new to send.
    tuning_->queueSeq(setItem([weak] { onRadio<SDRPlayRadio>(weak, &SDRPlayRadio::dotune); }, "dotune"));
}

// Runs with no device selected, because selected_ points into devices_ and the listing below
// overwrites that array; startRadio stops a running device first.
bool SDRPlayRadio::findDevice()
{
    unsigned count = 0;
    const sdrplay_api_ErrT listed = api_.GetDevices(devices_, &count, maxDevices);
    sdrplay_api_DeviceT* found = nullptr;
    if (listed != sdrplay_api_Success) {
        engineLog().error("sdrplay_api_GetDevices {}", api_.errorText(listed));
    } else {
        // Keeps the loop inside devices_ whatever count comes back.
        count = std::min(count, maxDevices);
        const std::string wanted = SerialNo.get();
        for (unsigned i = 0; i < count; ++i) {
            if (sdrplaySerial(devices_[i]) != wanted) continue;
            found = &devices_[i];
            engineLog().info("sdrplay radio found");
        }
    }
    if (found == nullptr) {
        engineLog().error("sdrplay Serial not found");
        return false;
    }
    // The listed mode is a set of bits, replaced here by the one mode wanted, and that has to
    // happen before the device is claimed. At 2,000,000 both tuners are opened in dual mode; at
    // 6144000, for instance, tuner A alone.
    if (found->hwVer == SDRPLAY_RSPduo_ID && (found->rspDuoMode & sdrplay_api_RspDuoMode_Master) != 0) {
        const bool dual = SampleRate.get() == receiverRate;
        found->tuner = dual ? sdrplay_api_Tuner_Both : sdrplay_api_Tuner_A;
        found->rspDuoMode = dual ? sdrplay_api_RspDuoMode_Dual_Tuner : sdrplay_api_RspDuoMode_Single_Tuner;
    }
    const sdrplay_api_ErrT claimed = api_.SelectDevice(found);
    if (claimed != sdrplay_api_Success) {
        engineLog().error("sdrplay_api_SelectDevice {}", api_.errorText(claimed));
        return false;
    }
    // Stored only once the claim succeeded, so release never hands back a device that was not
    // claimed.
    selected_.store(found);
    return true;
}

// False with no device selected. It looks at the mode findDevice chose, not at the current
// SampleRate.
bool SDRPlayRadio::dualTunerLocked() const noexcept
{
    const sdrplay_api_DeviceT* d = selected_.load();
    return d != nullptr && d->hwVer == SDRPLAY_RSPduo_ID && d->rspDuoMode == sdrplay_api_RspDuoMode_Dual_Tuner;
}

// Runs under the device lock between GetDeviceParams and Init, so it writes parameters and sends
// nothing. The gains are missing on purpose: startRadio sends them after Init.
void SDRPlayRadio::prepareParameters()
{
    // A rate without a row leaves the rate parameters as the API supplied them.
    if (const sdrplayRateRow* row = sdrplayRateRowFor(SampleRate.get()); row != nullptr && params_->devParams != nullptr)
        applySdrplayRate(*row, *params_->devParams, *channelA_);
    channelA_->tunerParams.rfFreq.rfHz = parkingFrequency;
    if (dualTunerLocked() && params_->rxChannelB != nullptr) {
        params_->rxChannelB->tunerParams.rfFreq.rfHz = parkingFrequency;
        setAgc(*params_->rxChannelB);
    }
    updateSetting(&sdrplayBiasT, BiasT.get(), false, "");
    updateSetting(&sdrplayRfNotch, RFNotch.get(), false, "");
    updateSetting(&sdrplayDabNotch, DABNotch.get(), false, "");
    updateAntenna(false);
    updateSetting(&sdrplayClockOut, ClockOut.get(), false, "");
    setAgc(*channelA_);
}

// Claims, prepares and initialises the device with the API locked. A step that fails logs its
// error and gives the device back, and control still reaches the unlock at the end.
void SDRPlayRadio::startRadio()
{
    engineLog().info("sdrplay starting");
    if (!api_.loaded()) {
        engineLog().info("sdrplay dll 0");
        return;
    }
    // A second start would claim the device again and lose the running one.
    if (deviceSelected()) stopRadio();
    {
        std::lock_guard guard(deviceLock_);
        // The tuner starts again at the parking frequency, so the last run's values must go, or
        // "dotune" would take an unchanged frequency for one already sent.
        lastSent_[0] = lastSent_[1] = 0.0;
    }
    if (vtrxs().empty()) addVtrx(firstReceiverFrequency, 0, 0);
    if (const sdrplay_api_ErrT locked = api_.LockDeviceApi(); locked != sdrplay_api_Success)
        engineLog().error("sdrplay_api_LockDeviceApi {}", api_.errorText(locked));

    if (findDevice()) {
        sdrplay_api_DeviceT* device = selected_.load();
        sdrplay_api_DeviceParamsT* params = nullptr;
        const sdrplay_api_ErrT got = api_.GetDeviceParams(device->dev, &params);
        if (got != sdrplay_api_Success) {
            engineLog().error("sdrplay_api_GetDeviceParams {}", api_.errorText(got));
            release();
        } else {
            {
                std::lock_guard guard(deviceLock_);
                params_ = params;
                // Without parameters channelA_ stays null, runningLocked is false, and the
                // settings and "dotune" send nothing.
                channelA_ = params != nullptr ? params->rxChannelA : nullptr;
                if (params == nullptr) engineLog().error("sdrplay deviceParams == nullptr");
                else if (channelA_ != nullptr) prepareParameters();
            }
            // Called without the device lock, which the event callback takes. The last argument
            // comes back as the callbacks' context and leads them to this radio.
            const sdrplay_api_ErrT started = api_.Init(device->dev, &callbacks_, this);
            if (started != sdrplay_api_Success) {
                engineLog().error("sdrplay_api_Init {}", api_.errorText(started));
                release();
            } else {
                {
                    std::lock_guard guard(deviceLock_);
                    // From here "dotune" may send; until now it returned early.
                    tunable_ = true;
                    if (runningLocked()) {
                        updateGain(true);
                        updateGain2(true);
                    }
                }
                // Placed after tunable_ is set, since a "dotune" that ran sooner would have sent
                // nothing.
                for (const auto& v : vtrxs()) setRxFrequency(v->vfo.get(), *v, v->ADCs.get());
                std::fputs("radio started\r\n", stdout);
            }
        }
    }

    if (const sdrplay_api_ErrT unlocked = api_.UnlockDeviceApi(); unlocked != sdrplay_api_Success)
        engineLog().error("sdrplay_api_UnLockDeviceApi {}", api_.errorText(unlocked));
}

// Shared by stopRadio and by a start that failed after the claim. With nothing selected it does
// nothing, so a second call has no effect.
void SDRPlayRadio::release()
{
    sdrplay_api_DeviceT* device = selected_.load();
    if (device == nullptr) return;
    // Outside the device lock: the API may wait for its event thread, which
    // takes that lock to acknowledge an overload.
    if (const sdrplay_api_ErrT freed = api_.ReleaseDevice(device); freed != sdrplay_api_Success)
        engineLog().error("sdrplay_api_ReleaseDevice {}", api_.errorText(freed));
    // The pointers are cleared together under the lock, so a holder of it never sees parameters
    // without a selected device.
    std::lock_guard guard(deviceLock_);
    tunable_ = false;
    selected_.store(nullptr);
    channelA_ = nullptr;
    params_ = nullptr;
}

// Stops in two steps: first the settings and "dotune" are shut out under the lock, then the API is
// called without it, because the event thread may be waiting for that lock. selected_ stays set
// until release has given the device back.
void SDRPlayRadio::stopRadio()
{
    sdrplay_api_DeviceT* device = selected_.load();
    if (device == nullptr) return;
    {
        // From here on a "dotune" or a setting finds the radio stopped and
        // sends nothing to a device on its way out.
        std::lock_guard guard(deviceLock_);
        tunable_ = false;
        channelA_ = nullptr;
    }
    // A device that would not stop is released all the same, so that the
    // next start can claim it again.
    if (const sdrplay_api_ErrT stopped = api_.Uninit(device->dev); stopped != sdrplay_api_Success)
        engineLog().error("sdrplay_api_Uninit {}", api_.errorText(stopped));
    release();
}

// Plain functions for the API's C interface; the final 0 or 1 is the tuner's index, used for its
// scale, its receiver and its peak.
void SDRPlayRadio::streamCallbackA(short* xi, short* xq, sdrplay_api_StreamCbParamsT* params, unsigned int numSamples,
                                   unsigned int, void* context)
{
    if (context != nullptr) static_cast<SDRPlayRadio*>(context)->streamed(xi, xq, params, numSamples, 0);
}

void SDRPlayRadio::streamCallbackB(short* xi, short* xq, sdrplay_api_StreamCbParamsT* params, unsigned int numSamples,
                                   unsigned int, void* context)
{
    if (context != nullptr) static_cast<SDRPlayRadio*>(context)->streamed(xi, xq, params, numSamples, 1);
}

// Runs on the API's stream thread. Empty or oversized blocks are skipped, but their news of a
// frequency change still counts.
void SDRPlayRadio::streamed(const short* xi, const short* xq, const sdrplay_api_StreamCbParamsT* params, unsigned int n,
                            int tuner)
{
    if (n != 0 && xi != nullptr && xq != nullptr && n <= static_cast<unsigned>(INT_MAX))
        Callback(xi, xq, static_cast<std::int32_t>(n), tuner);
    // The tuner has moved, so the next frequency may go out. Both tuners share this one gate.
    if (params != nullptr && params->rfChanged != 0) gate_.store(true);
}

// Converts one block into the receiver of the same index, then adds it to the level count. The
// converter is passed by reference because it is asked for its peak once the buffer has been
// filled.
void SDRPlayRadio::Callback(const short* xi, const short* xq, std::int32_t n, int tuner)
{
    const auto scale = static_cast<float>(scale_[tuner == 0 ? 0 : 1].load());
    if (n <= 0) return;
    iq16Converter convert(xi, xq, scale);
    fillRxBuffer([&convert](complexf* out, std::int32_t count) { convert(out, count); }, n, tuner == 0 ? 0 : 1);
    const std::int16_t peak = convert.peak();

    // Taken only after the conversion, so the tuners' threads hold each other up just for the
    // bookkeeping.
    std::lock_guard guard(levelsLock_);
    sampleCount_ += n;
    double& running = runningPeak_[tuner == 0 ? 0 : 1];
    running = std::max(running, peak / peakFullScale);
    const std::int64_t rate = SampleRate.get();
    // Whole milliseconds, rounded down: at 2,000,000 a count of 402000 gives 201 and triggers a
    // report, while 401999 gives 200 and does not. Both tuners add to the same count.
    if (rate > 0 && sampleCount_ * 1000 / rate > 200) reportLevels();
}

// The caller holds levelsLock_. Both peaks and the count start afresh after each report.
void SDRPlayRadio::reportLevels()
{
    adcPeak.set(runningPeak_[0], true);
    sampleCount_ = 0;
    runningPeak_[0] = 0.0;
    adcPeak2.set(runningPeak_[1], true);
    runningPeak_[1] = 0.0;
    // This makes the stream the regular trigger of "dotune": a frequency held back by a closed
    // gate gets another try with each report.
    tune();
}

void SDRPlayRadio::eventCallbackThunk(sdrplay_api_EventT id, sdrplay_api_TunerSelectT tuner,
                                      sdrplay_api_EventParamsT* params, void* context)
{
    if (context != nullptr) static_cast<SDRPlayRadio*>(context)->eventCallback(id, tuner, params);
}

void SDRPlayRadio::eventCallback(sdrplay_api_EventT id, sdrplay_api_TunerSelectT tuner,
                                 const sdrplay_api_EventParamsT* params)
{
    switch (id) {
    case sdrplay_api_GainChange: {
        // An infinite or NaN gain would spoil every sample scaled after it, so the old scale is
        // kept.
        if (params == nullptr || !std::isfinite(params->gainParams.currGain)) return;
        // Undoes the tuner's gain, so that sample levels stay put when the AGC moves. With a
        // calibration of 1, 20 dB gives 10 / 10 / 32768, the initial scale, and 40 dB gives a
        // tenth of that.
        const double scale =
            (10.0 / std::pow(10.0, params->gainParams.currGain / 20.0)) / 32768.0 * rxLevelCalibration.get();
        if (tuner == sdrplay_api_Tuner_A) scale_[0].store(scale);
        else if (tuner == sdrplay_api_Tuner_B) scale_[1].store(scale);
        return;
    }
    case sdrplay_api_PowerOverloadChange: {
        if (params == nullptr || !deviceSelected()) return;
        const bool on = params->powerOverloadParams.powerOverloadChangeType == sdrplay_api_Overload_Detected;
        // The flags are set on the radio's strand, not on this event thread, and a task that
        // outlives the radio does nothing.
        std::weak_ptr<asyncObject> weak = weak_from_this();
        if (tuner == sdrplay_api_Tuner_A)
            queueSeq(setItem(
                [weak, on] {
                    if (const auto r = weak.lock()) static_cast<SDRPlayRadio&>(*r).adcOverload.set(on, true);
                },
                "Set Overload"));
        else if (tuner == sdrplay_api_Tuner_B)
            queueSeq(setItem(
                [weak, on] {
                    if (const auto r = weak.lock()) static_cast<SDRPlayRadio&>(*r).adcOverload2.set(on, true);
                },
                "Set Overload 2"));
        // The acknowledgement goes out at once rather than with the queued task. The lock keeps
        // release from clearing selected_ between the load and the update.
        std::lock_guard guard(deviceLock_);
        if (const sdrplay_api_DeviceT* device = selected_.load())
            api_.Update(device->dev, tuner, sdrplay_api_Update_Ctrl_OverloadMsgAck, sdrplay_api_Update_Ext1_None);
        return;
    }
    case sdrplay_api_DeviceRemoved: {
        std::printf("sdrplay_api_EventCb: %s\n", "sdrplay_api_DeviceRemoved");
        engineLog().error("sdrplay device removed");
        std::weak_ptr<asyncObject> weak = weak_from_this();
        // Queued rather than called, because stopping the device may make the API wait for the
        // very thread this runs on.
        queueSeq(setItem([weak] { onRadio<SDRPlayRadio>(weak, &SDRPlayRadio::stopRadio); }, "sdrplay release removed"));
        return;
    }
    case sdrplay_api_RspDuoModeChange: return;
    default: std::printf("sdrplay_api_EventCb: %d, unknown event\n", static_cast<int>(id)); return;
    }
}

// Sends at most one frequency change at a time: a successful update closes the gate, and the
// stream's report or the timeout opens it again. The device lock is held throughout, so a stop
// cannot take the channels away midway.
void SDRPlayRadio::dotune()
{
    std::lock_guard guard(deviceLock_);
    const std::int64_t t = now();
    // Should the stream never report the change, the first "dotune" at least 601 ms after the last
    // update opens the gate itself.
    if (!gate_.load() && t - lastUpdate_ >= gateTimeoutTicks) gate_.store(true);
    // Before the device streams an update would only be refused.
    if (channelA_ == nullptr || !tunable_) return;
    const sdrplay_api_DeviceT* device = selected_.load();
    const hwReceiver* r0 = receivers.find(0);
    if (device == nullptr || r0 == nullptr) return;
    const double calibration = frequencyCalibration.get();
    // The calibration is a plain factor: 99000000 with 1.000001 sends 99000099 Hz.
    const double fA = static_cast<double>(r0->frequency.load()) * calibration;
    // With the gate closed nothing is lost: lastSent_ still differs, so a later "dotune" sends
    // whatever the frequency is by then.
    if (fA != lastSent_[0] && gate_.load()) {
        channelA_->tunerParams.rfFreq.rfHz = fA;
        if (api_.Update(device->dev, sdrplay_api_Tuner_A, sdrplay_api_Update_Tuner_Frf, sdrplay_api_Update_Ext1_None) ==
            sdrplay_api_Success) {
            // Recorded on success only. After a refusal the gate stays open and the next "dotune"
            // tries again.
            lastSent_[0] = fA;
            gate_.store(false);
        }
        lastUpdate_ = t;
    }
    if (Model.get() != "RSPduo" || receivers.size() < 2 || device->rspDuoMode != sdrplay_api_RspDuoMode_Dual_Tuner)
        return;
    const double fB = static_cast<double>(receivers[1].frequency.load()) * calibration;
    sdrplay_api_RxChannelParamsT* channelB = params_ != nullptr ? params_->rxChannelB : nullptr;
    // If tuner A has just been sent a frequency the gate is closed, so tuner B waits. When both
    // change together, A goes first and B follows in a later "dotune".
    if (channelB != nullptr && fB != lastSent_[1] && gate_.load()) {
        channelB->tunerParams.rfFreq.rfHz = fB;
        if (api_.Update(device->dev, sdrplay_api_Tuner_B, sdrplay_api_Update_Tuner_Frf, sdrplay_api_Update_Ext1_None) ==
            sdrplay_api_Success) {
            lastSent_[1] = fB;
            gate_.store(false);
        }
        lastUpdate_ = t;
    }
}

} // namespace vc
