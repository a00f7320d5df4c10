// A SoapySDR module for the tests: it registers the driver its file is named
// for ("fakesdrSupport.so" registers "fakesdr", "audioSupport.so" "audio"), so
// copies of one build stand for the modules discovery filters. Its device
// streams a paced tone in the format the test chose and keeps a journal of the
// calls that change it.
#include <dlfcn.h>

#include <SoapySDR/Device.hpp>
#include <SoapySDR/Errors.hpp>
#include <SoapySDR/Formats.hpp>
#include <SoapySDR/Registry.hpp>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cmath>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "fakesdr_control.h"

namespace {

// Holds the settings and journal that find, make, the device and the test all use. The block is
// made on first use and never deleted, so a device destroyed late in process exit still finds its
// lock.
fakesdr::control& state()
{
    static fakesdr::control* c = new fakesdr::control();
    return *c;
}

// Takes the lock itself, and std::mutex is not recursive, so a caller must have released it first.
// Code that already holds the lock, such as find and the device's destructor, pushes to the
// journal directly instead.
void note(const std::string& line)
{
    std::lock_guard guard(state().lock);
    state().journal.push_back(line);
}

// Seventeen significant digits let a double be read back exactly. Whole values stay short (2048000
// gives "2048000"), but 0.1 gives "0.10000000000000001", which a test comparing journal lines has
// to expect.
std::string number(double v)
{
    char text[64];
    std::snprintf(text, sizeof text, "%.17g", v);
    return text;
}

// Asks the loader which file holds this very function, so each copy of the module finds its own
// name. "/x/sdrPlaySupport.so" becomes "sdrPlaySupport.so", then "sdrPlay", then "sdrplay".
std::string driverName()
{
    Dl_info info{};
    if (dladdr(reinterpret_cast<void*>(&driverName), &info) == 0 || info.dli_fname == nullptr) return "fakesdr";
    std::string file = info.dli_fname;
    // Without a slash find_last_of gives npos, and npos + 1 wraps to 0, which keeps the whole
    // name.
    file = file.substr(file.find_last_of('/') + 1);
    file = file.substr(0, file.find("Support"));
    // The parameter is unsigned char because tolower is undefined for negative values other than
    // EOF.
    std::transform(file.begin(), file.end(), file.begin(), [](unsigned char c) { return std::tolower(c); });
    return file;
}

// State of one stream, handed to SoapySDR as an opaque Stream pointer: setupStream allocates it
// and closeStream deletes it. The shared lock does not cover these fields, so calls on one stream
// must not overlap.
struct fakeStream {
    std::string format;
    bool active = false;
    // Carried from one read to the next, so the tone has no jump at block borders.
    double phase = 0;
    // Pairs promised since activation, including those of the read in progress. Divided by the
    // rate, it gives the time at which that read is due.
    std::int64_t produced = 0;
    std::chrono::steady_clock::time_point start;
    // Backs acquireReadBuffer. The pointer given out there holds until a later acquire resizes
    // this vector or the stream is closed.
    std::vector<unsigned char> direct;
};

// A device with one receive channel. Apart from the antenna name its settings live in the shared
// block, where a test can read them and where they outlast the device.
class fakeDevice : public SoapySDR::Device {
public:
    fakeDevice()
    {
        std::lock_guard guard(state().lock);
        ++state().devicesOpen;
        antenna_ = state().antennas.empty() ? std::string() : state().antennas.front();
    }
    // The count and the "unmake" entry change under one lock, so a test that sees the device gone
    // also finds the entry. Calling note here would deadlock.
    ~fakeDevice() override
    {
        std::lock_guard guard(state().lock);
        --state().devicesOpen;
        state().journal.push_back("unmake");
    }

    std::string getDriverKey() const override { return driverName(); }
    std::string getHardwareKey() const override { return "fake"; }
    size_t getNumChannels(const int direction) const override { return direction == SOAPY_SDR_RX ? 1 : 0; }

    std::vector<std::string> listAntennas(const int, const size_t) const override
    {
        std::lock_guard guard(state().lock);
        return state().antennas;
    }
    void setAntenna(const int, const size_t, const std::string& name) override
    {
        antenna_ = name;
        note("setAntenna " + name);
    }
    std::string getAntenna(const int, const size_t) const override { return antenna_; }

    bool hasDCOffsetMode(const int, const size_t) const override { return true; }
    void setDCOffsetMode(const int, const size_t, const bool on) override { note(std::string("setDCOffsetMode ") + (on ? "1" : "0")); }

    std::vector<std::string> listGains(const int, const size_t) const override
    {
        std::lock_guard guard(state().lock);
        std::vector<std::string> names;
        for (const auto& e : state().gainElements) names.push_back(e.first);
        return names;
    }
    bool hasGainMode(const int, const size_t) const override
    {
        std::lock_guard guard(state().lock);
        return state().hasGainMode;
    }
    void setGainMode(const int, const size_t, const bool on) override { note(std::string("setGainMode ") + (on ? "1" : "0")); }
    // The value is stored as given, without clamping to the gain range. The inner block ends
    // before note, which takes the same lock.
    void setGain(const int, const size_t, const double value) override
    {
        {
            std::lock_guard guard(state().lock);
            state().gainSet = value;
        }
        note("setGain " + number(value));
    }
    SoapySDR::Range getGainRange(const int, const size_t) const override
    {
        std::lock_guard guard(state().lock);
        return SoapySDR::Range(state().gain.minimum, state().gain.maximum);
    }
    SoapySDR::Range getGainRange(const int, const size_t, const std::string& name) const override
    {
        std::lock_guard guard(state().lock);
        for (const auto& e : state().gainElements)
            if (e.first == name) return SoapySDR::Range(e.second.minimum, e.second.maximum);
        // An unknown element name gets the empty range 0 to 0, not an error.
        return SoapySDR::Range(0, 0);
    }

    // The stored centre matters to produce only when the test set an absolute tone frequency;
    // otherwise the tone keeps its offset wherever the device is tuned.
    void setFrequency(const int, const size_t, const std::string& name, const double frequency,
                      const SoapySDR::Kwargs&) override
    {
        {
            std::lock_guard guard(state().lock);
            state().frequency = frequency;
        }
        note("setFrequency " + name + " " + number(frequency));
    }

    // Accepts rates outside the listed ones. The rate paces the reads, and while it is still 0
    // each read that gets as far as the rate check times out.
    void setSampleRate(const int, const size_t, const double rate) override
    {
        {
            std::lock_guard guard(state().lock);
            state().sampleRate = rate;
        }
        note("setSampleRate " + number(rate));
    }
    double getSampleRate(const int, const size_t) const override
    {
        std::lock_guard guard(state().lock);
        return state().sampleRate;
    }
    std::vector<double> listSampleRates(const int, const size_t) const override
    {
        std::lock_guard guard(state().lock);
        return state().rates;
    }
    SoapySDR::RangeList getSampleRateRange(const int, const size_t) const override
    {
        std::lock_guard guard(state().lock);
        SoapySDR::RangeList list;
        for (const auto& r : state().rateRanges) list.emplace_back(r.minimum, r.maximum);
        return list;
    }

    SoapySDR::ArgInfoList getSettingInfo() const override
    {
        std::lock_guard guard(state().lock);
        SoapySDR::ArgInfoList list;
        for (const auto& s : state().settings) {
            SoapySDR::ArgInfo a;
            a.key = s.key;
            a.value = s.value;
            a.name = s.name;
            a.description = s.description;
            a.units = s.units;
            // The test's plain int has to match the order of SoapySDR's enum, where 0 is BOOL, as
            // for the default "biastee" setting.
            a.type = static_cast<SoapySDR::ArgInfo::Type>(s.type);
            a.range = SoapySDR::Range(s.minimum, s.maximum, s.step);
            a.options = s.options;
            a.optionNames = s.optionNames;
            list.push_back(a);
        }
        return list;
    }
    // Only the journal shows the write: getSettingInfo goes on reporting the value the test
    // configured.
    void writeSetting(const std::string& key, const std::string& value) override { note("writeSetting " + key + " " + value); }

    // Format and full scale are read under one lock, so the pair belongs together even if a test
    // changes both meanwhile.
    std::string getNativeStreamFormat(const int, const size_t, double& fullScale) const override
    {
        std::lock_guard guard(state().lock);
        fullScale = state().fullScale;
        return state().format;
    }
    // Keeps the format the caller asked for, which may differ from the native one; produce then
    // picks the full scale to match.
    SoapySDR::Stream* setupStream(const int, const std::string& format, const std::vector<size_t>&,
                                  const SoapySDR::Kwargs&) override
    {
        note("setupStream " + format);
        auto* s = new fakeStream();
        s->format = format;
        return reinterpret_cast<SoapySDR::Stream*>(s);
    }
    void closeStream(SoapySDR::Stream* stream) override
    {
        note("closeStream");
        delete reinterpret_cast<fakeStream*>(stream);
    }
    size_t getStreamMTU(SoapySDR::Stream*) const override
    {
        std::lock_guard guard(state().lock);
        return state().mtu;
    }
    // Restarting both the count and the clock keeps idle time out of the pacing. Otherwise, after
    // a pause, the reads would be overdue and return in a burst.
    int activateStream(SoapySDR::Stream* stream, const int, const long long, const size_t) override
    {
        auto* s = reinterpret_cast<fakeStream*>(stream);
        s->active = true;
        s->produced = 0;
        s->start = std::chrono::steady_clock::now();
        note("activateStream");
        return 0;
    }
    int deactivateStream(SoapySDR::Stream* stream, const int, const long long) override
    {
        reinterpret_cast<fakeStream*>(stream)->active = false;
        note("deactivateStream");
        return 0;
    }
    size_t getNumDirectAccessBuffers(SoapySDR::Stream*) override
    {
        std::lock_guard guard(state().lock);
        return state().directBuffers ? 1 : 0;
    }

    int readStream(SoapySDR::Stream* stream, void* const* buffs, const size_t numElems, int& flags, long long& timeNs,
                   const long timeoutUs) override
    {
        flags = 0;
        timeNs = 0;
        auto& s = *reinterpret_cast<fakeStream*>(stream);
        return produce(s, buffs[0], numElems, timeoutUs, s.format);
    }
    int acquireReadBuffer(SoapySDR::Stream* stream, size_t& handle, const void** buffs, int& flags, long long& timeNs,
                          const long timeoutUs) override
    {
        auto& s = *reinterpret_cast<fakeStream*>(stream);
        size_t mtu;
        {
            // The lock is released before produce, which takes it again.
            std::lock_guard guard(state().lock);
            mtu = state().mtu;
        }
        // Bytes for one full block: 4096 pairs of CS16 at 4 bytes each make 16384.
        s.direct.resize(mtu * SoapySDR::formatToSize(s.format));
        flags = 0;
        timeNs = 0;
        handle = 0;
        buffs[0] = s.direct.data();
        // The RTL driver's direct buffers hold the stick's raw unsigned bytes.
        const bool raw = driverName() == "rtlsdr" && s.format == SOAPY_SDR_CS8;
        // Switching to CU8 needs no other buffer size, as both 8-bit formats take 2 bytes a pair.
        return produce(s, s.direct.data(), mtu, timeoutUs, raw ? SOAPY_SDR_CU8 : s.format);
    }
    void releaseReadBuffer(SoapySDR::Stream*, const size_t) override {}

private:
    // Copies the settings, applies the failure mode, waits until the samples are due and writes n
    // pairs. Returns the count claimed or a negative SoapySDR error code.
    int produce(fakeStream& s, void* out, size_t n, long timeoutUs, const std::string& format)
    {
        fakesdr::reads mode;
        double rate, offset, amplitude, fullScale, gain, reference;
        bool follows;
        std::int64_t call;
        size_t extra;
        {
            // One lock covers the whole copy, so a read uses settings of a single moment. It is
            // released before any sleep, leaving the test free to change them while a read waits.
            std::lock_guard guard(state().lock);
            call = ++state().readCalls;
            mode = state().mode;
            rate = state().sampleRate;
            // A tone at 100.1 MHz with the device tuned to 100 MHz lands 100 kHz above the centre,
            // and retuning moves it.
            offset = state().toneFrequency > 0 ? state().toneFrequency - state().frequency : state().toneOffset;
            amplitude = state().toneAmplitude;
            fullScale = state().fullScale;
            gain = state().gainSet;
            reference = state().toneGainReference;
            follows = state().toneFollowsGain;
            extra = state().overReport;
        }
        if (mode == fakesdr::reads::vanished) return SOAPY_SDR_STREAM_ERROR;
        // Even-numbered calls fail and odd ones deliver. The number counts reads of the whole
        // module, not of this stream.
        if (mode == fakesdr::reads::overflows && call % 2 == 0) return SOAPY_SDR_OVERFLOW;
        // Also keeps a zero rate away from the divisions below.
        if (!s.active || rate <= 0 || (mode == fakesdr::reads::timeouts && call % 2 == 0)) {
            std::this_thread::sleep_for(std::chrono::microseconds(timeoutUs));
            return SOAPY_SDR_TIMEOUT;
        }
        // Paced as hardware would be: a read returns once its samples are due.
        s.produced += static_cast<std::int64_t>(n);
        // Computed from the running total, so rounding does not add up: 4096 pairs at 2048000 a
        // second are due 2 ms after the start, the next 4096 at 4 ms.
        const auto due = s.start + std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                                       std::chrono::duration<double>(static_cast<double>(s.produced) / rate));
        // The timeout only caps the wait; the samples are still delivered, ahead of their due
        // time.
        std::this_thread::sleep_until(std::min(due, std::chrono::steady_clock::now() + std::chrono::microseconds(timeoutUs)));
        // Decibels of amplitude, hence 20: amplitude 0.05 with a gain 20 dB above the reference
        // becomes 0.5, while 0.5 would become 5 and is capped at 1.
        if (follows) amplitude = std::min(1.0, amplitude * std::pow(10.0, (gain - reference) / 20.0));
        // Full scale is the native format's; a format the device converts to has its nominal one.
        double native;
        {
            std::lock_guard guard(state().lock);
            native = format == state().format ? fullScale
                     : format == SOAPY_SDR_CF32 ? 1.0
                     : format == SOAPY_SDR_CS16 ? 32768.0
                                                : 128.0;
        }
        const double a = amplitude * native;
        // Phase advance per sample: 10000 Hz at 250000 samples a second is 0.04 of a turn, so 25
        // samples make a cycle. A negative offset turns the other way.
        const double step = 2.0 * M_PI * offset / rate;
        for (size_t i = 0; i < n; ++i) {
            const double re = a * std::cos(s.phase);
            const double im = a * std::sin(s.phase);
            // Wrapping keeps the phase small, so a long stream loses no precision in cos and sin.
            s.phase = std::fmod(s.phase + step, 2.0 * M_PI);
            if (format == SOAPY_SDR_CF32) {
                float* f = static_cast<float*>(out) + 2 * i;
                f[0] = static_cast<float>(re);
                f[1] = static_cast<float>(im);
            } else if (format == SOAPY_SDR_CS16) {
                auto* v = static_cast<std::int16_t*>(out) + 2 * i;
                // At full amplitude the peak rounds to 32768, one past the largest int16_t;
                // without the clamp it would turn into -32768.
                v[0] = static_cast<std::int16_t>(std::clamp(std::lround(re), -32768L, 32767L));
                v[1] = static_cast<std::int16_t>(std::clamp(std::lround(im), -32768L, 32767L));
            } else if (format == SOAPY_SDR_CS8) {
                auto* v = static_cast<std::int8_t*>(out) + 2 * i;
                v[0] = static_cast<std::int8_t>(std::clamp(std::lround(re), -128L, 127L));
                v[1] = static_cast<std::int8_t>(std::clamp(std::lround(im), -128L, 127L));
            } else {
                auto* v = static_cast<std::uint8_t*>(out) + 2 * i;
                // Unsigned bytes have their zero at 128: -128 becomes 0, and +128 would be 256 and
                // is held at 255. A format not matched above also ends up here.
                v[0] = static_cast<std::uint8_t>(std::clamp(std::lround(re) + 128, 0L, 255L));
                v[1] = static_cast<std::uint8_t>(std::clamp(std::lround(im) + 128, 0L, 255L));
            }
        }
        // Only n pairs were written; a nonzero extra makes the claim larger than the data.
        return static_cast<int>(n + extra);
    }

    // Kept per device, so a newly made one starts again at the first antenna listed.
    std::string antenna_;
};

// Ignores the filter arguments it is given. With useListing set, an empty listing means no device
// at all, unlike the unset default.
SoapySDR::KwargsList find(const SoapySDR::Kwargs&)
{
    std::lock_guard guard(state().lock);
    state().journal.push_back("find");
    if (state().useListing) return SoapySDR::KwargsList(state().listing.begin(), state().listing.end());
    return {{{"label", "Fake #0"}, {"serial", "F1"}}};
}

// The journal entry comes before the constructor, which takes the lock itself. The caller owns the
// device.
SoapySDR::Device* make(const SoapySDR::Kwargs&)
{
    note("make");
    return new fakeDevice();
}

// Its constructor runs while the module is being loaded, which is what makes the driver known to
// SoapySDR. The name is worked out at that moment from the file loaded.
const SoapySDR::Registry registration(driverName(), &find, &make, SOAPY_SDR_ABI_VERSION);

} // namespace

// C linkage keeps the name unmangled, so dlsym finds it under controlEntryName, and default
// visibility exports it even when the build hides symbols.
extern "C" __attribute__((visibility("default"))) fakesdr::control* fakesdr_control() { return &state(); }
