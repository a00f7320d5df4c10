#pragma once
// A transceiver's microphone endpoint: reads the shared ring of its input
// device at its own position, converted to 48000 Hz, about 2048 samples behind
// the device (further after reads that found too little). Used on the owner's
// strand.
#include "core/audio/audio_clock.h"
#include "core/audio/ring_reader.h"
#include "dsp/buffer/buff.h"

#include <cstdint>
#include <memory>

namespace vc {

class AudioInputDevice;

class audioInpStream {
public:
    explicit audioInpStream(int id = 0, monotonicClock clock = steadyClockNs);
    // Releases its place on the device.
    ~audioInpStream();
    audioInpStream(const audioInpStream&) = delete;
    audioInpStream& operator=(const audioInpStream&) = delete;

    // Moves to input device `id` (0 = "None"); ids outside the published device
    // table, or any id but 0 while none is published, are logged and refused.
    void setStreamId(int id);
    int streamId() const noexcept { return streamId_; }

    // Fills dst with microphone samples at 48000 Hz, or zeros when closed.
    void read(buff<float> dst);
    // Peak level of the device's last buffer, 0 when closed.
    double level() const noexcept;

    // Where a resynchronised reader starts, relative to the device's writer.
    int readOffset() const noexcept { return readOffset_; }

private:
    const monotonicClock clock_;
    std::shared_ptr<AudioInputDevice> device_;
    int streamId_ = 0;
    ringReader reader_;
    std::int64_t lastReadNs_ = 0;
    int readOffset_ = -2048;
};

} // namespace vc
