#pragma once
// FreeDV digital voice over codec2's FreeDV API, opened at run time (see
// FreeDVApi): without the library the mode offers no modes and is silent.
//
// Receive: the 48 kHz IQ is levelled, taken every D-th sample (D = 48000 / modem
// rate) into the library's demodulator, and the decoded speech goes through a
// 16384-sample ring (the reader starts 8192 behind the writer, 1.024 s at
// 8 kHz, and starts so again whenever it catches the writer up) and an
// interpolating band-pass back to 48 kHz. Transmit: the microphone
// goes through an equalised band-pass, is taken as speech and modulated a frame
// at a time; the modem samples are placed every D-th output sample for the
// transceiver's transmit filter to smooth. Both directions step one speech
// sample per D x (nominal modem samples / speech samples) output samples, so a
// modem frame always spans exactly its speech (2400A: 6.25, not the speech
// rate's 6). Below 10 MHz the spectrum is mirrored both ways.
//
// Threads. Processing runs on the holding transceiver's strand, property sets
// and the Mode hook on the global strand; the modem, its buffers and every
// position are guarded by one lock held by the hook and by each processing call.
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include "core/radio/mod_demod.h"
#include "dsp/filter/fft_filter.h"
#include "frame/objects/async_collection.h"
#include "frame/runtime/value_label_item.h"
#include "modes/freedv/freedv_api.h"
#include "modes/freedv/freedv_leveller.h"

namespace vc {

class FreeDVModDemod : public modDemod {
public:
    // Over the process-wide library table, loaded on first construction.
    explicit FreeDVModDemod(std::shared_ptr<syncTask> strand);
    // Over `api` (loaded here if it is not yet), which must outlive the mode.
    FreeDVModDemod(std::shared_ptr<syncTask> strand, FreeDVApi& api);
    // Closes the modem, telling standard output "closing fdv" and "closed fdv".
    ~FreeDVModDemod() override;

    // Any block length (processed in pieces of the filters' 512).
    buff<float> demodulate(buff<complexf> iq) override;
    void modulate(buff<complexf> mic, buff<complexf> out) override;

    // The modes the loaded library opens, in the offered order (Value the codec2
    // number, Label its name); empty without the library.
    asyncCollection<ValueLabelItem> Modes;
    // codec2 mode number; a number not in Modes is refused (logged) and the
    // open modem kept, its number published back.
    asyncProperty<std::int32_t> Mode{7};
    asyncProperty<float> Squelch{0.0f};
    asyncProperty<bool> SquelchEnabled{false};
    // Linear microphone gain: speech = filtered microphone x compression x 32000,
    // saturated to 16 bits; NaN or infinite counts as 1.
    asyncProperty<double> compression{1.0};

    // The number of the open modem, -1 when none is open.
    std::int32_t openModem() const;
    // Ring samples not yet played: 8192 after an open (silence), and it stays
    // near that while the modem keeps up.
    std::uint32_t ringAhead() const;

private:
    static constexpr std::uint32_t ringSize = 16384;
    static constexpr std::uint32_t block = 512;

    void onMode();
    // Under lock_: closes the open modem and opens `mode`; false (no modem open)
    // when the library does not open it.
    bool openMode(std::int32_t mode);
    void resetPositions();
    bool mirrored() const;
    void demodulateBlock(buff<complexf> iq, buff<float> audio, bool mirror);
    void modulateBlock(buff<complexf> mic, buff<complexf> out, float micScale);
    void modulateFrame();
    std::int16_t nextRingSample();

    FreeDVApi& api_;
    mutable std::mutex lock_;
    struct freedv* handle_ = nullptr;
    std::int32_t number_ = -1;
    freedvShape shape_;
    std::int32_t decimation_ = 6; // D: output samples per modem sample
    std::int64_t frameSpan_ = 0;  // L = D x nominal modem samples: output samples per frame
    float step_ = 6.0f;           // L / speech samples: output samples per speech sample
    float txScale_ = 0.0f;

    freedvLeveller leveller_;
    buff<complexf> demodIn_;
    std::int32_t demodFill_ = 0;
    buff<std::int16_t> speechOut_;
    std::vector<std::int16_t> ring_ = std::vector<std::int16_t>(ringSize, 0);
    std::uint32_t ringWrite_ = 0;
    std::uint32_t ringAhead_ = ringSize / 2; // the reader sits this far behind the writer
    std::int64_t rxInput_ = 0;    // next input sample to take, from the block start
    std::int64_t rxPlace_ = 0;    // next ring sample's place, in 1/speech-samples of an output sample
    fftFilter rxFilter_;

    fftFilter txFilter_;
    buff<std::int16_t> speechIn_;
    buff<complexf> modemOut_;
    std::vector<std::int16_t> realModem_;
    std::int32_t speechFill_ = 0;
    std::int64_t framePos_ = 0;   // output samples into the current frame
    std::int64_t nextSpeech_ = 0; // frame position of the next speech sample
    std::int64_t nextModem_ = 0;  // frame position of the next modem sample
};

} // namespace vc
