// The comms thread of SoapyRadio: opens the device for streaming, configures it
// from the radio's properties, then reads, converts and hands samples to
// receiver 0 until the radio stops, applying the strand's requests between reads.
#include <chrono>
#include <cmath>
#include <exception>
#include <thread>
#include <vector>

#include "frame/runtime/engine_log.h"
#include "platform/threading.h"
#include "radios/soapy/sample_converters.h"
#include "radios/soapy/soapy_gain_window.h"
#include "radios/soapy/soapy_radio.h"

namespace vc {

namespace {

using clock = std::chrono::steady_clock;

// The library's C strings may be null; those become an empty string.
std::string text(const char* s) { return s != nullptr ? std::string(s) : std::string(); }

// A device that answers every read with an error at once is retried this often,
// and given up as lost after this long.
constexpr auto errorRetry = std::chrono::milliseconds(10);
// Measured from the first error of a run, not from the last good read.
constexpr auto lostAfter = std::chrono::seconds(1);

} // namespace

// Everything one run of commsLoop owns, kept on that thread's stack and so used without a lock. A
// non-null dev or stream means it is still open and has to be released by whoever leaves the loop.
struct SoapyRadio::commsState {
    SoapySDRDevice* dev = nullptr;
    SoapySDRStream* stream = nullptr;
    bool rtlsdr = false;
    soapyFormat format = soapyFormat::cf32;
    double fullScale = 1.0;
    // Cleared when CF32 replaces the native format, since direct buffers hold the device's native
    // samples rather than converted ones.
    bool directAllowed = true;
    bool bufferAccess = false;
    size_t mtu = 0;
    // Target of readStream, two floats per pair. That is the widest format, so the narrower
    // integer pairs fit as well; it stays empty with buffer access.
    std::vector<float> own;
    float scale = 0.0f;
    gainWindow window;
    bool rateRefusedLogged = false;
    // Set by the first failing read and cleared by one that delivers samples; errorSince is
    // meaningful only while it is set.
    bool erring = false;
    clock::time_point errorSince;
    // Once set it stays set: the loop then just idles until the radio is stopped.
    bool lost = false;
};

// Without a receiver 0 the result is 0.
double SoapyRadio::hwFrequency() const
{
    const hwReceiver* r = receivers.find(0);
    const double f = r != nullptr ? static_cast<double>(r->frequency.load()) : 0.0;
    return f * frequencyCalibration.get();
}

// Divides the hardware gain back out, so levels hold still when the gain moves. With a calibration
// of 1 and a full scale of 32768, a full-scale sample comes out as 0.1 at 0 dB and as 0.01 at 20
// dB. gainOffset_ is left out: it goes to the device alone.
float SoapyRadio::sampleScale(const commsState& s) const
{
    return static_cast<float>(10.0 / std::pow(10.0, rxGain.get() / 20.0) / s.fullScale * 0.01 * rxLevelCalibration.get());
}

// Device gain and sample scale change together; setting one without the other would make the
// signal level jump.
void SoapyRadio::applyGain(commsState& s)
{
    api_.setGain(s.dev, SOAPY_SDR_RX, 0, rxGain.get() + gainOffset_.load());
    s.scale = sampleScale(s);
}

// A normal run ends in tearDown and returns. A failed setUp or an exception falls through to the
// clean-up below, which releases whatever the state still marks as open.
void SoapyRadio::commsLoop()
{
    platform::ProAudioRegistration scheduling;
    commsState s;
    try {
        engineLog().info("soapy comms loop started");
        if (setUp(s)) {
            while (running_.load()) {
                // A lost device does not end the thread: it waits here for running_ to drop, and
                // tearDown then closes the device as usual.
                if (s.lost) std::this_thread::sleep_for(errorRetry);
                else pass(s);
            }
            tearDown(s);
            return;
        }
    } catch (const std::exception& e) {
        engineLog().error("soapy thread  {}", e.what());
    } catch (...) {
        engineLog().error("soapy thread ??");
    }
    // Guarded separately, because an exception leaving a thread's function would terminate the
    // process.
    try {
        if (s.stream != nullptr && api_.closeStream(s.dev, s.stream) != 0)
            engineLog().error("soapy close error {}", text(api_.lastError()));
        if (s.dev != nullptr && api_.unmake(s.dev) != 0) engineLog().error("soapy unmake error {}", text(api_.lastError()));
    } catch (const std::exception& e) {
        engineLog().error("soapy thread unmake  {}", e.what());
    } catch (...) {
        engineLog().error("soapy thread unmake ??");
    }
}

// On each failure it handles itself it releases what it opened and nulls the pointers, so
// commsLoop's clean-up finds nothing to release twice.
bool SoapyRadio::setUp(commsState& s)
{
    const std::string drv = driver.get();
    s.rtlsdr = drv == "rtlsdr";
    s.dev = makeDevice();
    if (s.dev == nullptr) return false;

    api_.setSampleRate(s.dev, SOAPY_SDR_RX, 0, SampleRate.get());
    api_.setFrequencyComponent(s.dev, SOAPY_SDR_RX, 0, "RF", hwFrequency(), nullptr);
    api_.setGain(s.dev, SOAPY_SDR_RX, 0, rxGain.get() + gainOffset_.load());
    api_.setAntenna(s.dev, SOAPY_SDR_RX, 0, antenna.get().c_str());
    if (api_.hasDCOffsetMode(s.dev, SOAPY_SDR_RX, 0)) api_.setDCOffsetMode(s.dev, SOAPY_SDR_RX, 0, true);
    // The entry pointers are tested before the call, as a library may not provide them.
    if (api_.hasIQBalanceMode && api_.setIQBalanceMode && api_.hasIQBalanceMode(s.dev, SOAPY_SDR_RX, 0))
        api_.setIQBalanceMode(s.dev, SOAPY_SDR_RX, 0, true);
    // Switches the device's automatic gain off, leaving the gain to rxGain and the software
    // window.
    if (hasGainMode_.load()) api_.setGainMode(s.dev, SOAPY_SDR_RX, 0, false);

    double reported = 0.0;
    char* native = api_.getNativeStreamFormat(s.dev, SOAPY_SDR_RX, 0, &reported);
    std::string word = text(native);
    // The library allocated this string; word already holds a copy.
    api_.freeText(native);
    engineLog().info("soapy format {}", word);
    s.fullScale = reported;
    // Any other native format is requested as CF32 and left to the library to convert. The
    // reported full scale belongs to the native format, so it is replaced by 1.0.
    if (drv == "spyserver" || (word != "CS8" && word != "CS16" && word != "CF32")) {
        word = "CF32";
        s.fullScale = 1.0;
        s.directAllowed = false;
    }
    s.format = word == "CS8" ? soapyFormat::cs8 : word == "CS16" ? soapyFormat::cs16 : soapyFormat::cf32;
    s.fullScale = usableFullScale(s.format, s.fullScale);

    engineLog().info("setting up stream ");
    const size_t channels[1] = {0};
    SoapySDRKwargs none{};
    // The older entry hands the stream back through a pointer argument, the newer one returns it.
    // Either way a null stream is the sign of failure.
    if (soapyAbiBefore08(api_.getABIVersion()) || api_.setupStream == nullptr)
        api_.setupStreamOld(s.dev, &s.stream, SOAPY_SDR_RX, word.c_str(), channels, 1, &none);
    else
        s.stream = api_.setupStream(s.dev, SOAPY_SDR_RX, word.c_str(), channels, 1, &none);
    if (s.stream == nullptr) {
        engineLog().error("soapy setupStream failed {}", text(api_.lastError()));
        api_.unmake(s.dev);
        s.dev = nullptr;
        return false;
    }
    engineLog().info("soapy set up stream");
    if (const int err = api_.activateStream(s.dev, s.stream, 0, 0, 0); err != 0) {
        engineLog().error("soapy Activate stream err {}", text(api_.errToStr(err)));
        // The stream is closed before its device is unmade, the same order tearDown uses.
        if (api_.closeStream(s.dev, s.stream) != 0) engineLog().error("soapy close error {}", text(api_.lastError()));
        s.stream = nullptr;
        api_.unmake(s.dev);
        s.dev = nullptr;
        return false;
    }
    engineLog().info("soapy activated stream");
    // The running flag is the strand's alone: set here as well, it would undo a
    // stop that came during the set-up, and the stop's join would never end.
    s.mtu = api_.getStreamMTU(s.dev, s.stream);
    engineLog().info("soapy MTU {}", s.mtu);
    s.scale = sampleScale(s);
    if (s.directAllowed && api_.getNumDirectAccessBuffers(s.dev, s.stream) > 0) {
        engineLog().info("soapy using buffer access");
        s.bufferAccess = true;
        // The RTL driver's direct buffers hold its raw unsigned bytes.
        if (s.rtlsdr && s.format == soapyFormat::cs8) s.format = soapyFormat::cu8;
    } else {
        engineLog().info("soapy using stream access");
        // Two floats for each of the MTU's pairs, so a read of s.mtu pairs fits.
        s.own.assign(2 * s.mtu, 0.0f);
    }
    applyGain(s);
    return true;
}

// One turn of the loop: apply the waiting requests, read one batch, convert it into the receiver
// buffer, then let the gain window judge its peak. Requests are applied here, between reads, so
// device calls and reads stay on one thread.
void SoapyRadio::pass(commsState& s)
{
    if (rate_.take()) {
        // An RTL device takes a new rate while streaming; for the others the stream is stopped
        // around the change.
        if (s.rtlsdr) {
            api_.setSampleRate(s.dev, SOAPY_SDR_RX, 0, SampleRate.get());
        } else {
            if (api_.deactivateStream(s.dev, s.stream, 0, 0) != 0)
                engineLog().error("soapy deactivate error {}", text(api_.lastError()));
            api_.setSampleRate(s.dev, SOAPY_SDR_RX, 0, SampleRate.get());
            if (const int err = api_.activateStream(s.dev, s.stream, 0, 0, 0); err != 0)
                engineLog().error("soapy Activate stream err {}", text(api_.errToStr(err)));
            if (!s.bufferAccess) {
                const size_t want = 2 * api_.getStreamMTU(s.dev, s.stream);
                // The buffer only grows, so the s.mtu pairs asked for below keep fitting.
                if (s.own.size() < want) s.own.assign(want, 0.0f);
            }
        }
    }
    // Calibration is pure arithmetic on the samples; the device is not touched.
    if (levelCalibration_.take()) s.scale = sampleScale(s);
    if (retune_.take()) api_.setFrequencyComponent(s.dev, SOAPY_SDR_RX, 0, "RF", hwFrequency(), nullptr);
    if (gain_.take()) applyGain(s);
    if (antennaChange_.take()) api_.setAntenna(s.dev, SOAPY_SDR_RX, 0, antenna.get().c_str());
    {
        std::vector<std::pair<std::string, std::string>> changes;
        {
            std::lock_guard guard(settingsLock_);
            // Swapping the list out keeps the lock short: the device writes below run without it,
            // so a slow one does not block whoever queues settings.
            changes.swap(pendingSettings_);
        }
        for (const auto& [key, value] : changes) api_.writeSetting(s.dev, key.c_str(), value.c_str());
    }

    int flags = 0;
    long long timeNs = 0;
    size_t handle = 0;
    const void* data = nullptr;
    int n = 0;
    if (s.bufferAccess) {
        n = api_.acquireReadBuffer(s.dev, s.stream, &handle, &data, &flags, &timeNs, readTimeoutUs);
    } else {
        void* buffs[1] = {s.own.data()};
        n = api_.readStream(s.dev, s.stream, buffs, s.mtu, &flags, &timeNs, readTimeoutUs);
        data = s.own.data();
    }
    // Timeouts and overflows are ordinary results here: they skip this branch and leave at the n
    // <= 0 test, without touching the error state.
    if (n < 0 && n != SOAPY_SDR_TIMEOUT && n != SOAPY_SDR_OVERFLOW) {
        // An error at once on every read: a device that went away. Slow down,
        // say so once, and give up after a while.
        const auto now = clock::now();
        if (!s.erring) {
            s.erring = true;
            s.errorSince = now;
            engineLog().error("soapy read error {}", text(api_.errToStr(n)));
        } else if (now - s.errorSince >= lostAfter) {
            engineLog().error("soapy device lost");
            s.lost = true;
        }
        std::this_thread::sleep_for(errorRetry);
        return;
    }
    if (n <= 0) return;
    s.erring = false;

    std::int32_t count = n;
    // Limits the conversion to what own holds. Direct buffers belong to the driver and are not
    // measured against it.
    if (!s.bufferAccess && static_cast<size_t>(n) > s.own.size() / 2) {
        engineLog().error("soapy buff too small {}", n);
        count = static_cast<std::int32_t>(s.own.size() / 2);
    }
    batchConverter convert(s.format, swapIQ.get(), data, s.scale, s.fullScale);
    // Captured by reference because the filler may be called more than once for a batch, and the
    // position and peak must build up in this one object.
    fillRxBuffer([&convert](complexf* out, std::int32_t k) { convert(out, k); }, count, 0);
    // Released only after the conversion, since data points into the driver's buffer until then.
    if (s.bufferAccess) api_.releaseReadBuffer(s.dev, s.stream, handle);

    const std::int32_t rate = SampleRate.get();
    if (rate <= 0 && !s.rateRefusedLogged) {
        s.rateRefusedLogged = true;
        engineLog().error("soapy sample rate {}: no gain window", rate);
    }
    // Most batches end here; the gain is reconsidered only when a window closes.
    if (!s.window.add(count, convert.peak(), rate)) return;
    const double peak = s.window.closedPeak();
    const std::int32_t gain = rxGain.get();
    const std::int32_t next = gainWindow::nextGain(agc.get(), peak, gain, minRxRFGain.get(), maxRxRFGain.get());
    // For example, with agc on, a peak of 0.97 at gain 30 and a minimum of 0 gives 29, and the
    // larger sample scale that goes with it applies from the next batch.
    if (next != gain) {
        rxGain.set(next, true);
        // The hook counted this change; it is applied here already.
        gain_.take();
        applyGain(s);
    }
    if (peak != adcPeak.get()) adcPeak.set(peak, true);
}

// Needs a state that setUp completed. A failing step is logged and the next one still runs; each
// pointer is nulled once its object is released.
void SoapyRadio::tearDown(commsState& s)
{
    engineLog().info("soapy deactivate");
    if (api_.deactivateStream(s.dev, s.stream, 0, 0) != 0) engineLog().error("soapy deactivate error {}", text(api_.lastError()));
    engineLog().info("soapy closestream");
    if (api_.closeStream(s.dev, s.stream) != 0) engineLog().error("soapy close error {}", text(api_.lastError()));
    s.stream = nullptr;
    engineLog().info("soapy unmake");
    if (api_.unmake(s.dev) != 0) engineLog().error("soapy unmake error {}", text(api_.lastError()));
    s.dev = nullptr;
}

} // namespace vc
