#pragma once
// Base of every mode: what a transceiver calls to turn its filtered receive IQ
// into audio and microphone audio into transmit IQ, the properties every mode
// exports, and the flags through which a mode tells its transceiver how to
// treat it. On its own it is the silent mode: no audio, no transmit samples.
//
// A mode made by its create export lives on the global strand, where its
// property sets run, while the transceiver that holds it calls the operations
// below from its own strand. The flags are written once by the mode's
// constructor; `pttReleased` only by the transceiver's ptt hook.
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>

#include "dsp/buffer/buff.h"
#include "frame/objects/async_object.h"
#include "frame/objects/async_property.h"

namespace vc {

class vtrx;

class modDemod : public asyncObject {
public:
    explicit modDemod(std::shared_ptr<syncTask> strand);
    ~modDemod() override;

    // IQ at sampleRate() → 48 kHz audio (512 samples, or twice that interleaved
    // for stereo). Empty: no audio for this block.
    virtual buff<float> demodulate(buff<complexf> iq);
    // Microphone samples (both parts 0.707 × the sample) → transmit IQ written into
    // `out`, of the same length.
    virtual void modulate(buff<complexf> mic, buff<complexf> out);
    virtual std::int32_t sampleRate();
    virtual void setRxFilter(std::int32_t low, std::int32_t high);
    virtual void setTxFilter(std::int32_t low, std::int32_t high);
    virtual void setVfo(std::int64_t frequency);
    // After a transceiver has taken the mode.
    virtual void init();
    // True on key-down, false on key-up.
    virtual void armTxDelay(bool keyDown);

    // Transmit level meter: every 9600 samples (0.2 s) publishes OpLevel, the peak
    // |z|² when nothing exceeded full scale, else 1 + the fraction that did.
    void measureTxLevel(const buff<complexf>& block);

    asyncProperty<std::int32_t> rxFreq{0};
    asyncProperty<std::int32_t> txFreq{0};
    asyncProperty<bool> rnnoise{false};
    asyncProperty<double> rnnoiseSquelch{80.0};
    asyncProperty<std::int32_t> db1{0};
    asyncProperty<float> OpLevel{0.0f};

    // Samples transmitted after ptt drops; the last 512 form the falling ramp.
    std::int32_t txTailSamples = 512;
    // False on key-down, true on key-up.
    std::atomic<bool> pttReleased{false};
    // The transceiver runs its transmit filter over the mode's output.
    bool useTxFilter = true;
    // The transceiver feeds the mode 512-sample chunks with a silent lead; when
    // false it hands over each whole block the radio asks for.
    bool transmits = true;
    bool minimumPhaseRx = false;

    // The transceiver that holds the mode, if it still exists and still holds it.
    std::shared_ptr<vtrx> owner() const;
    void setOwner(const std::shared_ptr<vtrx>& v);
    // Forgets `v` if it is the owner (it took another mode).
    void releaseOwner(const vtrx* v);
    // Keys or releases the owner from any strand: the change runs on the owner's
    // strand, where its ptt hook belongs. Without an owner nothing happens.
    void setOwnerPtt(bool on);

private:
    mutable std::mutex ownerLock_;
    std::weak_ptr<vtrx> owner_;
    std::int32_t meterClips_ = 0;
    float meterPeak_ = 0.0f;
    std::int32_t meterSamples_ = 0;
};

} // namespace vc
