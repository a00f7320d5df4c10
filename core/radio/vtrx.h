#pragma once
// One receive/transmit channel of a radio: its frequency, filters, gain stages,
// audio streams and mode, and the state of its receive and transmit chains.
//
// A transceiver added by a radio runs on a strand of its own: every request,
// property set, change hook and block task of it runs there, one at a time. Its
// radio's work (receiver allocation, PTT, transmit) is posted to the radio's
// strand. Fields read from other strands are atomics: the receiver slots and
// filter edges (read by the radio's allocation), `transmitting` (read by modes).
#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <utility>

#include "core/audio/audio_inp_stream.h"
#include "core/audio/audio_op_stream.h"
#include "core/radio/mod_demod.h"
#include "core/radio/receiver_allocation.h"
#include "core/radio/rx_noise_stage.h"
#include "dsp/agc/agc.h"
#include "dsp/buffer/buff.h"
#include "dsp/filter/fft_filter.h"
#include "dsp/helpers/loop_recorder.h"
#include "dsp/helpers/tx_ramps.h"
#include "dsp/mixer/mixer_decimator.h"
#include "dsp/resample/rational_resampler.h"
#include "dsp/spectrum/display_spectrum.h"
#include "frame/objects/async_object.h"
#include "frame/objects/async_property.h"
#include "frame/objects/callback_slot.h"
#include "frame/objects/callbacks.h"
#include "frame/objects/object_handle.h"

namespace vc {

class Radio;

// Where a new transceiver's audio goes until the front end chooses: the audio
// provider's default devices. Replaceable so that tests need no sound system.
struct audioDeviceDefaults {
    std::int32_t output = 0;
    std::int32_t input = 0;
};
using audioDefaultsSource = audioDeviceDefaults (*)();
void setAudioDefaultsSource(audioDefaultsSource source) noexcept;

class vtrx : public asyncObject {
public:
    static constexpr std::int32_t filterTaps = 1536;
    static constexpr std::int32_t filterPartition = 512;
    static constexpr std::uint32_t delayRingSamples = 240000; // 5 s at 48 kHz

    explicit vtrx(std::shared_ptr<syncTask> strand);
    ~vtrx() override;

    // Second stage, run once by Radio::addVtrx before the transceiver is shared:
    // gain stages, filters, audio defaults, then the change hooks.
    void create();

    // Requests (their exports' tasks) and the radio's engine tasks.
    void start();
    void stop();
    void remove();
    void setModulation(std::shared_ptr<modDemod> mode);
    // The edges are the front end's: a band the filter refuses (isDesignableBand at
    // the mode's rate, 48000 Hz for transmit) is logged and changes nothing; the mode
    // is not told.
    void setRxFilter(std::int32_t low, std::int32_t high);
    void setTxFilter(std::int32_t low, std::int32_t high);
    // Asks the radio to place its receivers for this transceiver at `frequency`.
    void setRxFrequency(std::int64_t frequency);

    // One received block ("vtrx.processRxChunk"): diversity combination, the raw
    // copy for the front end, mixing the vfo to 0 Hz and decimating to the mode's
    // rate, the receive filter in blocks of 512, the meters (every 18 filter
    // blocks), the mode, the gain stages and the output stream. The block is only
    // read: every transceiver of the receiver gets the same samples at once. A
    // block with a rate of 0 or below or an ADC outside 0..3 is dropped, logged
    // and counted (droppedChunks). The whole block, and a block the mode's rate
    // cannot be reached from, goes to the display spectrum; a block that reached
    // the end takes the VOX step. A mode's `rnnoise` runs its mono audio through
    // the noise reducer (rxNoiseStage).
    void processRxChunk(buff<complexf> block, std::int64_t centre, std::int32_t rate, buff<float> wideband,
                        double nyquist, std::int32_t adc);
    // The radio asks for `samples` transmit samples ("txVtrx.modulate",
    // "modulate"): the microphone (live or through the delay loop) through the
    // mode, the transmit filter and the ramps, handed over with "radio.transmit".
    // The block that ends the key-up ramp's silence tells the radio. A count
    // outside 1..maxTxRequest is logged and produces nothing.
    void modulate(std::int32_t samples);
    // Hands transmit samples to the radio ("radio.transmit").
    void transmitBlock(buff<complexf> samples);
    // The radio will not ask this transceiver for samples (it cannot transmit,
    // transmits for another, or stopped): a key-up under way ends now instead of
    // waiting for blocks that never come.
    void releaseUnasked();
    static constexpr std::int32_t maxTxRequest = 1 << 16;

    asyncProperty<bool> ptt{false};
    asyncProperty<bool> tune{false};
    asyncProperty<std::int64_t> specFreq{14095600};
    asyncProperty<std::int64_t> specOffset{0};
    asyncProperty<double> specZoom{1.0};
    asyncProperty<std::int32_t> audioInput{0};
    asyncProperty<std::int32_t> audioOutput{0};
    asyncProperty<bool> muted{false};
    asyncProperty<std::shared_ptr<agc>> rxagc;
    asyncProperty<std::shared_ptr<agc>> txagc;
    asyncProperty<double> signalStrength{0.0};
    asyncProperty<bool> foregroundDisplay{false};
    asyncProperty<std::int32_t> oversample{1};
    asyncProperty<std::int32_t> waterfallSpeed{0};
    asyncProperty<std::int64_t> vfo{14095600};
    asyncProperty<std::int32_t> TxOffset{0};
    asyncProperty<bool> useResampler{true};
    asyncProperty<double> micLevel{0.0};
    asyncProperty<bool> bandwidthSufficient{true};
    asyncProperty<bool> useVox{false};
    asyncProperty<double> VoxThreshold{0.4};
    asyncProperty<double> VoxHold{0.5};
    asyncProperty<std::int32_t> drive{0};
    asyncProperty<std::int32_t> ADCs{1};
    asyncProperty<double> ADC1Gain{1.0};
    asyncProperty<double> ADC1Phase{0.0};
    asyncProperty<float> Balance{0.5f};
    asyncProperty<bool> DelayAudio{false};
    asyncProperty<bool> SendAudio{false};
    asyncProperty<bool> SendIQ{false};
    asyncProperty<bool> TuningValid{true};
    asyncProperty<std::int32_t> OwnerID{0};
    asyncProperty<bool> ModClosing{false};

    CallbackSlot<spectrumCallback> newSpectrum;
    CallbackSlot<arrayCallback> newAudio;
    CallbackSlot<iqCallback> newIQ;

    // Receiver slot k: the radio's receiver that feeds this transceiver on ADC k.
    receiverSlotArray receiverSlots{};

    // The owning radio, empty for a transceiver of vtrx_create or once the radio is gone.
    std::shared_ptr<Radio> radio() const { return radio_.lock(); }
    void attachTo(const std::shared_ptr<Radio>& radio) { radio_ = radio; }

    const std::shared_ptr<modDemod>& mode() const noexcept { return mode_; }
    std::int32_t rxFilterLow() const noexcept { return rxFilterLow_.load(std::memory_order_relaxed); }
    std::int32_t rxFilterHigh() const noexcept { return rxFilterHigh_.load(std::memory_order_relaxed); }
    bool started() const noexcept { return started_; }
    // From key-down until the radio is told that transmission ended.
    bool transmitting() const noexcept { return transmitting_.load(std::memory_order_relaxed); }

    const fftFilter& rxFilter() const noexcept { return rxFilter_; }
    const fftFilter& txFilter() const noexcept { return txFilter_; }
    const std::shared_ptr<agc>& noiseAgc() const noexcept { return noiseAgc_; }
    const audioOpStream& outputStream() const noexcept { return outputStream_; }
    // The sidetone setters are atomic: a mode keys them from any strand.
    audioOpStream& outputStream() noexcept { return outputStream_; }
    const audioInpStream& inputStream() const noexcept { return inputStream_; }
    const loopRecorder& delayLoop() const noexcept { return delayLoop_; }
    const txRamps& ramps() const noexcept { return ramps_; }
    std::int32_t spectrumFill() const noexcept { return static_cast<std::int32_t>(spectrum_.fill()); }

    // Blocks and transmit requests taken so far (any thread).
    std::uint64_t rxChunks() const noexcept { return rxChunks_.load(std::memory_order_relaxed); }
    std::uint64_t txRequests() const noexcept { return txRequests_.load(std::memory_order_relaxed); }
    // What came with the last block (own strand).
    struct chunkInfo {
        std::int64_t centre = 0;
        std::int32_t rate = 0;
        std::int32_t adc = 0;
        double nyquist = 0.0;
        std::uint32_t size = 0;
    };
    const chunkInfo& lastChunk() const noexcept { return lastChunk_; }
    // Malformed blocks dropped so far (own strand).
    std::uint64_t droppedChunks() const noexcept { return droppedChunks_; }
    // Receive filter blocks run and the mode's demodulate calls (own strand).
    std::uint64_t filterBlocks() const noexcept { return filterBlocks_; }
    std::uint64_t demodulated() const noexcept { return demodulated_; }
    // The receive path's rate change after the half-band stages (factors 0 when none).
    const rationalResampler& resampler() const noexcept { return resampler_; }
    const mixerDecimator& rxMixer() const noexcept { return rxMixer_; }
    const mixerDecimator& spectrumMixer() const noexcept { return spectrum_.mixer(); }

    // The filter block length of the receive path and its meter period.
    static constexpr std::uint32_t rxBlock = 512;
    static constexpr std::int32_t meterPeriod = 18;
    // Filter blocks the gain stages take to hand over after a change of direction.
    static constexpr std::int32_t changeOverBlocks = 50;
    static constexpr std::int32_t changeOverThreshold = 20;

private:
    std::shared_ptr<vtrx> self();
    // Posts `body(radio)` to the radio's strand under `task`; a transceiver
    // without a radio logs and posts nothing.
    template <class Body>
    bool postToRadio(const char* task, Body body);

    void pttChanged();
    void vfoChanged();
    void updateSpecFreq();
    void selectOutput();
    void selectInput();
    void delayAudioChanged();
    void keyUp();
    // Transmit chain steps, own strand.
    buff<float> readMicrophone(std::uint32_t m);
    void modulateDirect(const buff<complexf>& out);
    void modulateChunked(const buff<complexf>& out);
    void voxStep(std::uint32_t samples, std::int32_t rate);
    // Receive chain steps, own strand.
    bool acceptChunk(std::int32_t rate, std::int32_t adc);
    // False while the other ADC's block of a pair is awaited; else iq is the block to use.
    bool combineDiversity(buff<complexf>& iq, std::int32_t adc);
    void sendIQ(const buff<complexf>& iq, std::int64_t centre, std::int32_t rate);
    void filterBlock(double w);
    void updateMeters();
    void gainAndPlay(buff<float> audio);
    void sendAudio(const buff<float>& audio, bool stereo);
    // Display lines from a received block, sent as newSpectrum on the render
    // queue; nothing is computed while newSpectrum is unbound.
    void processRxSpectrumChunk(const buff<complexf>& iq, std::int64_t centre, std::int32_t rate,
                                const buff<float>& wide, double nyquist);
    // A gain-stage set without a stage is refused: the previous stage comes back.
    void keepGainStage(asyncProperty<std::shared_ptr<agc>>& stage, std::shared_ptr<agc>& kept, const char* name);

    std::weak_ptr<Radio> radio_;
    std::atomic<bool> transmitting_{false};
    audioOpStream outputStream_;
    // The edges of the last transmit band accepted, for a mode attached later.
    std::optional<std::pair<std::int32_t, std::int32_t>> txEdges_;
    std::atomic<std::int32_t> rxFilterLow_{-3000};
    std::atomic<std::int32_t> rxFilterHigh_{3000};
    audioInpStream inputStream_;
    fftFilter rxFilter_;
    fftFilter txFilter_;
    std::shared_ptr<agc> noiseAgc_;
    std::shared_ptr<modDemod> mode_;
    bool started_ = false;

    // Transmit chain state: the ramps, the read position in the transmit
    // filter's block, the delay loop and the VOX hang time left (s).
    txRamps ramps_;
    std::uint32_t txChunkPos_ = 0;
    loopRecorder delayLoop_;
    double voxTimer_ = 0.0;

    displaySpectrum spectrum_;

    std::shared_ptr<agc> rxagcKept_;
    std::shared_ptr<agc> txagcKept_;

    // Receive chain state: the fill of the filter input, the rate plan of the
    // previous block, the meter and change-over counters and a diversity pair.
    mixerDecimator rxMixer_;
    rationalResampler resampler_;
    std::uint32_t rxFill_ = 0;
    std::int32_t lastInputRate_ = 0;
    std::int32_t lastModeRate_ = 0;
    std::int32_t strengthCount_ = 0;
    double micPeak_ = 0.0;
    std::int32_t txToRxCount_ = 0;
    std::int32_t rxToTxCount_ = 0;
    std::uint32_t diversityMask_ = 0;
    std::array<buff<complexf>, 4> diversityBlocks_;
    bool badChunkLogged_ = false;
    rxNoiseStage noiseStage_;
    std::uint64_t droppedChunks_ = 0;
    std::uint64_t filterBlocks_ = 0;
    std::uint64_t demodulated_ = 0;

    chunkInfo lastChunk_;
    std::atomic<std::uint64_t> rxChunks_{0};
    std::atomic<std::uint64_t> txRequests_{0};
};

} // namespace vc
