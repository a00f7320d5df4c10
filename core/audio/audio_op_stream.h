#pragma once
// A transceiver's audio output endpoint: its ring and the id of the output
// device it plays on (0 = "None", audio is dropped). Used on the owner's strand.
#include "core/audio/audio_clock.h"
#include "dsp/buffer/buff.h"

#include <memory>

namespace vc {

class AudioOutputDevice;
class audioIO;

class audioOpStream {
public:
    explicit audioOpStream(monotonicClock clock = steadyClockNs);
    // Detaches the ring from its device, so that the device stops rendering it.
    ~audioOpStream();
    audioOpStream(const audioOpStream&) = delete;
    audioOpStream& operator=(const audioOpStream&) = delete;

    // Moves the ring to output device `id`. An id outside the published device
    // table, or any id but 0 while no table is published, is logged and refused.
    void setStreamId(int id);
    int streamId() const noexcept { return streamId_; }

    // Writes a block into the ring when a device is selected; drops it otherwise.
    void write(const buff<float>& audio, bool useResampler, bool stereo, float balance);

    void setSidetoneKey(bool down) noexcept;
    void setSidetoneFrequency(int hz) noexcept;
    void setSidetoneLevel(float level) noexcept;
    // The key lives in the shared ring, so a radio that reads the board's key
    // input sets it through the transceiver's read-only view of the stream.
    void setRadioKey(bool down) const noexcept;

    const std::shared_ptr<audioIO>& ring() const noexcept { return io_; }

private:
    int streamId_ = 0;
    std::shared_ptr<audioIO> io_;
    std::shared_ptr<AudioOutputDevice> device_; // the device the ring is added to
};

} // namespace vc
