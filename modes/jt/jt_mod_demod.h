#pragma once
// The mode of the period-based weak-signal modes (FT8, FT4, JS8). It decodes
// nothing: on receive it passes the audio through, cuts one capture out of each
// UTC period, writes it off the strands as a WAV or .c2 file and announces the
// path through newFile, for the front end to decode; on transmit it plays the
// tone list queued for a period as continuous-phase FSK and releases ptt at its end.
//
// Threads: property sets, the Enabled hook and queueMsg run on the global
// strand; demodulate and modulate on the owner transceiver's strand. The two
// meet only in atomics (properties, the disable flag) and the queued message,
// which is swapped whole under its own lock. Saves run on task threads and touch
// only their own copy of the capture.
#include "core/radio/mod_demod.h"
#include "dsp/buffer/array_argument.h"
#include "frame/objects/async_event.h"
#include "modes/jt/period_schedule.h"
#include "modes/jt/tone_transmitter.h"

#include <atomic>
#include <deque>
#include <future>
#include <mutex>
#include <string>

namespace vc {

class JTModDemod : public modDemod {
public:
    explicit JTModDemod(std::shared_ptr<syncTask> strand);
    ~JTModDemod() override;

    buff<float> demodulate(buff<complexf> iq) override;
    void modulate(buff<complexf> mic, buff<complexf> out) override;

    // Replaces the queued message. Refused (logged) when a tone is not finite.
    void queueMsg(buff<float> tones, std::int32_t tag, std::int32_t startMs);

    asyncProperty<std::string> saveDirectory{std::string()};
    asyncProperty<std::int32_t> samplesPerSymbol{7680};
    asyncProperty<double> toneSpacing{6.25};
    asyncProperty<std::int32_t> samplesPerBlock{151200};
    asyncProperty<std::int32_t> endPadding{0};
    asyncProperty<std::int32_t> period{15000};
    asyncProperty<std::int32_t> Decimation{4};
    asyncProperty<std::int32_t> SaveMode{0};
    asyncProperty<std::int32_t> FreqDevTable{0};
    asyncProperty<std::int32_t> TaperSamples{0};
    asyncProperty<std::int32_t> StartDelaySamples{0};
    asyncProperty<bool> Enabled{true};
    asyncEvent<std::string> newFile;

    // The UTC clock the period logic reads (the system's by default). Set before
    // the mode is attached; tests run the periods in simulated time.
    void setClock(jt::utcClock clock) { clock_ = std::move(clock); }

    // Waits for every save handed to a writer and announces it (tests, shutdown).
    void finishSaves();

    // Observers for tests, on the transceiver's strand.
    bool recording() const { return recording_; }
    bool transmitting() const { return transmitter_.active(); }
    std::int32_t symbolIndex() const { return transmitter_.symbolIndex(); }
    jt::toneTransmitter& transmitterForTest() { return transmitter_; }

private:
    struct savedFile {
        std::string path;
        bool written;
    };
    struct pendingSave {
        std::future<savedFile> done;
        std::int32_t tag;
    };
    // The values that divide or size the capture, checked once a block: a value
    // that would divide by zero or overrun keeps the last good one (or is clamped), logged once.
    struct checkedSettings {
        std::int32_t period, decimation, samplesPerSymbol, capacity, endPadding;
        bool c2;
    };

    checkedSettings checkSettings();
    void startPeriodIfDue(const checkedSettings& s);
    void capture(const buff<complexf>& iq);
    void endPeriodIfFull();
    void startTransmitIfDue(const checkedSettings& s);
    void announceReadySaves(bool wait);
    void applyDisable();
    bool ownerTransmitting() const;
    static savedFile saveRecording(buff<float> capture, double peak, double meanLevel, std::string path,
                                   double frequencyMHz, bool c2);

    jt::utcClock clock_;
    std::atomic<bool> disableRequested_{false};

    // Receive state, transceiver strand.
    bool recording_ = false;
    buff<float> capture_;
    std::int32_t position_ = 0;
    float peak_ = 0.0f;
    double levelSum_ = 0.0;
    double samplesTaken_ = 0.0;
    double mixerPhase_ = 0.0;
    std::string path_;
    std::int32_t periodStart_ = 0;
    jt::utcTicks lastStartHalfSecond_ = -1;
    // Latched at the period start: what this capture was made for.
    checkedSettings latched_{};
    std::deque<pendingSave> saves_;

    // Last good values and the last bad value logged, per checked setting.
    std::int32_t goodPeriod_ = 15000, goodDecimation_ = 4, goodSamplesPerSymbol_ = 7680;
    std::int32_t loggedPeriod_ = 0, loggedDecimation_ = 1, loggedSamplesPerSymbol_ = 1, loggedCapacity_ = 151200,
                 loggedPadding_ = 0;

    // Transmit state, transceiver strand.
    jt::toneTransmitter transmitter_;
    std::int32_t activeTag_ = 8;

    // The queued message, global strand in, transceiver strand out.
    std::mutex queueLock_;
    buff<float> queuedTones_;
    std::int32_t queuedTag_ = 8;
    std::int32_t queuedStart_ = 0;
};

} // namespace vc
