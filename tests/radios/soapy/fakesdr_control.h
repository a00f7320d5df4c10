#pragma once
// What a test tells the fake SoapySDR module, and what it reads back. Each copy
// of the module (one per driver name) has its own block; a test finds it with
// dlopen(path, RTLD_NOLOAD) and the entry below, so only a module the library
// really loaded answers. Every field is read and written under `lock`.
#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <vector>

namespace fakesdr {

using args = std::map<std::string, std::string>;

struct range {
    double minimum, maximum;
};

struct setting {
    std::string key, value, name, description, units;
    int type = 0;
    double minimum = 0, maximum = 0, step = 0;
    std::vector<std::string> options, optionNames;
};

enum class reads { flowing, timeouts, overflows, vanished };

// Everything but the lock, so a test can put the defaults back at once.
struct fields {
    // What find lists; unset lists the one default device (label "Fake #0", serial "F1").
    std::vector<args> listing;
    bool useListing = false;

    std::vector<range> rateRanges{{225001, 3200000}};
    std::vector<double> rates{250000, 2048000};
    std::vector<std::string> antennas{"RX", "ANT2"};
    // Overall range and the elements' ranges, in dB.
    range gain{-10, 49};
    std::vector<std::pair<std::string, range>> gainElements{{"LNA", {0, 40}}, {"VGA", {-10, 9}}};
    bool hasGainMode = true;
    std::vector<setting> settings{{"biastee", "false", "Bias tee", "Bias", "", 0, 0, 0, 0, {}, {}}};

    std::string format = "CS16";
    double fullScale = 32768;
    bool directBuffers = false;
    std::size_t mtu = 4096;
    // The tone every read carries: at `toneFrequency` Hz when set, else
    // `toneOffset` Hz from the tuned centre; amplitude as a fraction of full
    // scale at gain `toneGainReference` dB.
    double toneFrequency = 0;
    double toneOffset = 10000;
    double toneAmplitude = 0.5;
    // Scale the amplitude by the gain set, relative to the reference (never past full scale).
    bool toneFollowsGain = false;
    double toneGainReference = 0;
    reads mode = reads::flowing;
    // A faulty driver: each read claims this many samples more than it wrote.
    std::size_t overReport = 0;

    // What the device was told, and what it did.
    double sampleRate = 0;
    double frequency = 0;
    double gainSet = 0;
    std::vector<std::string> journal;
    std::int64_t readCalls = 0;
    std::int64_t devicesOpen = 0;
};

struct control : fields {
    std::mutex lock;
    // Defaults again, the journal and counters emptied (no device may be open).
    void restore()
    {
        std::lock_guard guard(lock);
        static_cast<fields&>(*this) = fields{};
    }
};

using controlEntry = control* (*)();
inline constexpr const char* controlEntryName = "fakesdr_control";

} // namespace fakesdr
