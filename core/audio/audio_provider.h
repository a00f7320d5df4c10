#pragma once
// The engine's only contact with the sound system. A provider lists the usable
// output and input devices once, each list beginning with the pseudo-device
// "None", and opens and closes streams on request. The index of an entry in its
// list is the audio stream id used everywhere else (0 = "None").
#include "core/audio/audio_callbacks.h"

#include <memory>
#include <string>
#include <vector>

namespace vc {

struct audioDeviceEntry {
    int listIndex = 0;
    std::string name;
    int deviceIndex = -1; // the sound library's index, -1 for "None"
    int rate = 48000;     // stream rate: 48000, or 44100 for inputs that only take that
    int channels = 1;     // outputs 2 (1 where only mono works), inputs 1
};

class AudioProvider {
public:
    virtual ~AudioProvider() = default;

    // Closes every stream and shuts the sound system down; later requests are
    // ignored. Safe to call again, from any thread; never waits a second time.
    virtual void Close() = 0;

    // Queue the opening of a stream on list entry `index` fed by `producer` (or
    // drained by `consumer`). The provider keeps the client alive while its
    // stream is open.
    virtual void OpenOutput(int index, std::shared_ptr<AudioProducer> producer) = 0;
    virtual void OpenInput(int index, std::shared_ptr<AudioConsumer> consumer) = 0;
    // Queue the abort and close of `stream` on entry `index`; a stream that is no
    // longer the entry's current one is left alone.
    virtual void CloseInput(int index, audioStreamTag stream) = 0;
    virtual void CloseOutput(int index, audioStreamTag stream) = 0;

    int defaultInputDevice() const noexcept { return defaultInput_; }
    int defaultOutputDevice() const noexcept { return defaultOutput_; }
    // Fixed once the provider is built.
    const std::vector<audioDeviceEntry>& outputDevices() const noexcept { return outputs_; }
    const std::vector<audioDeviceEntry>& inputDevices() const noexcept { return inputs_; }

protected:
    int defaultInput_ = 0;
    int defaultOutput_ = 0;
    std::vector<audioDeviceEntry> outputs_;
    std::vector<audioDeviceEntry> inputs_;
};

// The process-wide provider (PortAudio), made on the first call and kept until
// the process ends.
std::shared_ptr<AudioProvider> getAudioProvider();

} // namespace vc
