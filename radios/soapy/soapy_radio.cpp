/*
 * Finds a SoapySDR device by driver and label, publishes what it offers, and starts and stops the
 * comms thread. Setting either property runs connect, where makeDevice opens a probe,
 * initialConnect reads it into the radio's properties, and the probe is released again. From then
 * on the property hooks and ChangeSetting leave the device alone: they bump counters or queue a
 * change for the comms thread. startRadio needs a connect that succeeded, and stopRadio joins the
 * thread so that the radio can start again.
 */
#include "radios/soapy/soapy_radio.h"

#include <cmath>
#include <cstring>
#include <exception>
#include <system_error>

#include "core/radio/rate_label.h"
#include "frame/runtime/engine_log.h"
#include "radios/soapy/soapy_rates.h"
#include "radios/soapy/soapy_setting_record.h"

namespace vc {

namespace {

std::string text(const char* s) { return s != nullptr ? std::string(s) : std::string(); }

// The record the front end's antennaAdded callback receives; it points into
// `name`, which must outlive the call.
vc_textRecord textRecordOf(const std::string& name)
{
    vc_textRecord r{};
    r.length = static_cast<std::uint32_t>(name.size());
    // Up to 15 characters are copied inline with their terminator; a longer name is lent by
    // address. "RX" gives length 2 and capacity 15, a 20-character name gives 20 for both.
    if (name.size() <= 15) {
        std::memcpy(r.text.inlineText, name.c_str(), name.size() + 1);
        r.capacity = 15;
    } else {
        r.text.address = name.c_str();
        r.capacity = static_cast<std::uint32_t>(name.size());
    }
    return r;
}

// An entry's label: its "label", else its "device".
const char* entryLabel(const SoapySDRKwargs& entry)
{
    const char* device = nullptr;
    for (size_t k = 0; k < entry.size; ++k) {
        if (entry.keys[k] == nullptr) continue;
        if (std::strcmp(entry.keys[k], "label") == 0) return entry.vals[k];
        // Only remembered, since a "label" may still follow later in the entry.
        if (std::strcmp(entry.keys[k], "device") == 0 && device == nullptr) device = entry.vals[k];
    }
    return device;
}

} // namespace

SoapyRadio::SoapyRadio(std::shared_ptr<syncTask> strand, SoapySdrApi& api) : Radio(std::move(strand)), api_(api)
{
    if (hwReceiver* r = receivers.append(firstReceiverFrequency)) {
        r->sampleRate = firstReceiverRate;
        r->adc = 0;
    }
    keepCentreOutOfPassband = true;
    // Either may be set first: connect returns until both hold text.
    label.onSet([this] { connect(); });
    driver.onSet([this] { connect(); });
    rxLevelCalibration.onSet([this] { levelCalibration_.bump(); });
}

SoapyRadio::~SoapyRadio()
{
    running_ = false;
    if (!thread_.joinable()) return;
    // The comms thread may drop the last reference itself (a refused notice).
    if (thread_.get_id() == std::this_thread::get_id()) thread_.detach();
    else thread_.join();
}

std::vector<std::pair<std::string, std::string>> SoapyRadio::settings() const
{
    std::lock_guard guard(settingsLock_);
    return settings_;
}

void SoapyRadio::tune() { retune_.bump(); }

void SoapyRadio::ChangeSetting(std::int32_t index, std::string value)
{
    std::lock_guard guard(settingsLock_);
    if (index < 0 || static_cast<std::size_t>(index) >= settings_.size()) {
        engineLog().error("soapy ChangeSetting index {} not in {} settings", index, settings_.size());
        return;
    }
    // The table takes the value at once, so settings() reports it before the comms thread has
    // written it to the device. The copy comes first because the next line moves value away.
    settings_[static_cast<std::size_t>(index)].second = value;
    pendingSettings_.emplace_back(settings_[static_cast<std::size_t>(index)].first, std::move(value));
}

bool SoapyRadio::hasRadioEntries()
{
    const SoapySdrApi& a = api_;
    // An entry the library lacks is null. getSampleRateRange is left out of this test because
    // initialConnect can do without it, and either form of setupStream will do.
    const bool present = a.enumerate && a.make && a.unmake && a.lastError && a.listSampleRates && a.listAntennas &&
                         a.getAntenna && a.listGains && a.getGainElementRange && a.getGainRange && a.hasGainMode &&
                         a.getSettingInfo && a.getABIVersion && a.setSampleRate && a.setFrequencyComponent &&
                         a.setGain && a.setAntenna && a.hasDCOffsetMode && a.setDCOffsetMode && a.setGainMode &&
                         a.getNativeStreamFormat && (a.setupStream || a.setupStreamOld) && a.activateStream &&
                         a.deactivateStream && a.closeStream && a.getStreamMTU && a.getNumDirectAccessBuffers &&
                         a.readStream && a.acquireReadBuffer && a.releaseReadBuffer && a.writeSetting && a.errToStr &&
                         a.hasHelpers();
    // connect can get here on every set of label or driver, so the message is logged once per
    // radio.
    if (!present && !missingLogged_) {
        missingLogged_ = true;
        engineLog().error("soapy radio: {} lacks an entry the radio needs", api_.fileName());
    }
    return present;
}

void SoapyRadio::connect()
{
    // initialised_ turns true only in initialConnect, so a device that was not found or not opened
    // is tried again on the next set.
    if (driver.get().empty() || label.get().empty() || initialised_) return;
    if (!api_.loaded() || !hasRadioEntries()) return;
    SoapySDRDevice* probe = nullptr;
    try {
        probe = makeDevice();
        if (probe == nullptr) return;
        initialConnect(probe);
        connected_ = true;
    } catch (const std::exception& e) {
        engineLog().error("soapy setup  {}", e.what());
    } catch (...) {
        engineLog().error("soapy setup ??");
    }
    // Reached after success and after an exception alike, so the probe is closed on both paths.
    if (probe != nullptr) api_.unmake(probe);
}

SoapySDRDevice* SoapyRadio::makeDevice()
{
    // The driver name is one value, not an argument string: a "," in it must
    // not add arguments of its own.
    SoapySDRKwargs args{};
    api_.kwargsSet(&args, "driver", driver.get().c_str());
    size_t count = 0;
    SoapySDRKwargs* found = api_.enumerate(&args, &count);
    api_.kwargsClear(&args);
    const std::string wanted = label.get();
    SoapySDRDevice* dev = nullptr;
    bool matched = false;
    // The first entry with the wanted label ends the search, even when make fails on it; a second
    // device of that label is not tried.
    for (size_t i = 0; found != nullptr && i < count && !matched; ++i) {
        const char* name = entryLabel(found[i]);
        if (name == nullptr || wanted != name) continue;
        matched = true;
        engineLog().info("soapy make found {}", wanted);
        dev = api_.make(&found[i]);
        if (dev == nullptr) engineLog().error("soapy make failed {}", text(api_.lastError()));
    }
    if (!matched) engineLog().error("soapy find failed {} {}", count, text(api_.lastError()));
    // Freed only now, because name and the arguments given to make point into this list.
    if (found != nullptr) api_.kwargsListClear(found, count);
    return dev;
}

void SoapyRadio::offerRate(std::int32_t rate)
{
    auto item = std::make_shared<ValueLabelItem>(strand(), rate, formatRateLabel(rate));
    SampleRates.add(std::move(item));
}

void SoapyRadio::sendAntenna(const std::string& name)
{
    // The update holds its own copy of the name, so the address in a long name's record stays
    // valid through the callback.
    queueUpdate([this, name] {
        if (const textRecordCallback callback = antennaAdded.get()) callback(textRecordOf(name));
    });
}

void SoapyRadio::initialConnect(SoapySDRDevice* dev)
{
    if (initialised_) return;
    // Set before any work, so the hooks are installed and the lists filled at most once.
    initialised_ = true;

    // The rtlsdr driver skips its ranges and offers discrete rates instead, which are asked for
    // only when the ranges gave none.
    if (api_.getSampleRateRange && driver.get() != "rtlsdr") {
        size_t n = 0;
        SoapySDRRange* ranges = api_.getSampleRateRange(dev, SOAPY_SDR_RX, 0, &n);
        std::vector<std::pair<double, double>> list;
        for (size_t i = 0; ranges != nullptr && i < n; ++i) list.emplace_back(ranges[i].minimum, ranges[i].maximum);
        api_.freeText(ranges);
        for (std::int32_t rate : ratesFromRanges(list)) offerRate(rate);
    }
    if (SampleRates.size() == 0) {
        size_t n = 0;
        double* rates = api_.listSampleRates(dev, SOAPY_SDR_RX, 0, &n);
        for (size_t i = 0; rates != nullptr && i < n; ++i) {
            const double r = rates[i];
            // Casting NaN or infinity to an integer is undefined, so such a rate is logged as 0.
            engineLog().info("soapy srate {}", std::isfinite(r) ? static_cast<std::int64_t>(r) : 0);
            if (discreteRateUsable(r)) offerRate(static_cast<std::int32_t>(r));
        }
        api_.freeText(rates);
    }

    {
        size_t n = 0;
        char** names = api_.listAntennas(dev, SOAPY_SDR_RX, 0, &n);
        for (size_t i = 0; names != nullptr && i < n; ++i) sendAntenna(text(names[i]));
        if (names != nullptr) api_.stringsClear(&names, n);
    }

    double elementMinimums = 0.0;
    {
        size_t n = 0;
        char** names = api_.listGains(dev, SOAPY_SDR_RX, 0, &n);
        for (size_t i = 0; names != nullptr && i < n; ++i)
            elementMinimums += api_.getGainElementRange(dev, SOAPY_SDR_RX, 0, names[i]).minimum;
        if (names != nullptr) api_.stringsClear(&names, n);
    }

    SampleRate.onSet([this] {
        rate_.bump();
        for (std::size_t i = 0; i < receivers.size(); ++i) receivers[i].sampleRate = SampleRate.get();
    });
    // A SampleRate of 48000 counts as not chosen and gives way to the first offered rate; any
    // other value set before connecting stays.
    if (SampleRates.size() == 0) engineLog().error("soapy no compatible sample rate found");
    else if (SampleRate.get() == 48000)
        if (const auto first = SampleRates.at(0)) SampleRate.set(first->Value.get(), true);
    // Covers a rate that was set before the hook above existed.
    for (std::size_t i = 0; i < receivers.size(); ++i) receivers[i].sampleRate = SampleRate.get();

    const SoapySDRRange overall = api_.getGainRange(dev, SOAPY_SDR_RX, 0);
    // Puts rxGain on a scale that starts at the sum of the elements' minimums. With elements
    // starting at 0 and -10 dB and an overall range of 0 to 50, the offset is 0 - (-10) = 10, the
    // published range is -10 to 40, and rxGain 40 means a device gain of 50.
    const double offset = overall.minimum - elementMinimums;
    gainOffset_.store(offset);
    maxRxRFGain.set(static_cast<std::int32_t>(std::trunc(overall.maximum - offset)), true);
    minRxRFGain.set(static_cast<std::int32_t>(std::trunc(overall.minimum - offset)), true);

    antenna.onSet([this] { antennaChange_.bump(); });
    // A name set before connecting is kept; only an empty one is replaced by the device's current
    // antenna.
    if (antenna.get().empty()) {
        char* current = api_.getAntenna(dev, SOAPY_SDR_RX, 0);
        antenna.set(text(current), true);
        api_.freeText(current);
    }

    rxGain.onSet([this] { gain_.bump(); });
    // A gain outside the range goes to the maximum, even one below the minimum: with a range of
    // -10 to 40, both 60 and -20 become 40.
    if (rxGain.get() < minRxRFGain.get() || rxGain.get() > maxRxRFGain.get()) rxGain.set(maxRxRFGain.get(), true);
    // A new calibration is a retune; the gain control reads agc afresh every window.
    frequencyCalibration.onSet([this] { tune(); });
    hasGainMode_.store(api_.hasGainMode(dev, SOAPY_SDR_RX, 0));

    // An older library ends here with all but the settings published, so settings_ stays empty and
    // ChangeSetting refuses every index.
    if (soapyAbiBefore08(api_.getABIVersion())) return;
    size_t n = 0;
    SoapySDRArgInfo* infos = api_.getSettingInfo(dev, &n);
    for (size_t i = 0; infos != nullptr && i < n; ++i) {
        std::string record = settingRecord(i, infos[i]);
        {
            std::lock_guard guard(settingsLock_);
            settingRecords_.push_back(record);
            // Each setting lands at position i, the index ChangeSetting looks it up by, so no
            // entry may be skipped or reordered.
            settings_.emplace_back(text(infos[i].key), text(infos[i].value));
        }
        settingAdded.send(std::move(record));
    }
    if (infos != nullptr) api_.argInfoListClear(infos, n);
}

void SoapyRadio::startRadio()
{
    if (!connected_ || running_.load()) return;
    if (vtrxs().empty()) addVtrx(firstReceiverFrequency, 0, 0);
    // A thread that has ended but was never joined is still joinable, and assigning a new thread
    // over it would terminate the process.
    if (thread_.joinable()) thread_.join();
    running_ = true;
    thread_ = std::thread([this] { commsLoop(); });
}

void SoapyRadio::stopRadio()
{
    running_ = false;
    try {
        // A stop with no thread, such as a second stop in a row, takes the same path as a failed
        // join: it is logged and nothing is thrown to the caller.
        if (!thread_.joinable()) throw std::system_error(std::make_error_code(std::errc::invalid_argument), "no thread");
        thread_.join();
    } catch (const std::exception& e) {
        engineLog().error("soapy stop {}", e.what());
    } catch (...) {
        engineLog().error("soapy stop ??");
    }
}

} // namespace vc
