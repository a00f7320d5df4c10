#pragma once
// The PortAudio provider. PortAudio is driven from one worker thread of the
// provider's own: it is initialised there, the devices are listed there, and
// every stream is opened, started, aborted and closed there, in the order the
// requests were queued from whatever thread. The stream callbacks run on
// PortAudio's threads and go straight to the stream's producer or consumer.
#include "core/audio/audio_job_queue.h"
#include "core/audio/audio_provider.h"

#include <atomic>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace vc {

class PortAudioAudioProvider final : public AudioProvider {
public:
    // Starts the worker, initialises PortAudio and lists the devices at 48000 Hz
    // (outputs stereo, else mono; inputs mono, else mono at 44100 Hz), returning
    // when the lists are complete.
    PortAudioAudioProvider();
    ~PortAudioAudioProvider() override;
    PortAudioAudioProvider(const PortAudioAudioProvider&) = delete;
    PortAudioAudioProvider& operator=(const PortAudioAudioProvider&) = delete;

    // Writes "ap close" and "ap closed" around the shutdown. The first call waits
    // until the worker has closed every stream and terminated PortAudio; later
    // calls, and a call from the worker itself, do not wait.
    void Close() override;
    void OpenOutput(int index, std::shared_ptr<AudioProducer> producer) override;
    void OpenInput(int index, std::shared_ptr<AudioConsumer> consumer) override;
    void CloseInput(int index, audioStreamTag stream) override;
    void CloseOutput(int index, audioStreamTag stream) override;

    struct openStream;

private:
    void run();
    void enumerate();
    void openOutputStream(int index, std::shared_ptr<AudioProducer> producer);
    void openInputStream(int index, std::shared_ptr<AudioConsumer> consumer);
    void closeStream(std::vector<std::unique_ptr<openStream>>& streams, int index, audioStreamTag stream);
    void shutdown();
    bool validIndex(const std::vector<audioDeviceEntry>& list, int index, const char* what) const;

    audioJobQueue jobs_;
    // One slot per list entry; touched on the worker only.
    std::vector<std::unique_ptr<openStream>> outputStreams_;
    std::vector<std::unique_ptr<openStream>> inputStreams_;
    audioStreamTag lastTag_ = 0; // worker only
    bool running_ = false;       // worker only
    std::mutex closeLock_;
    std::thread worker_;
    std::thread::id workerId_; // set once, before any request can arrive
};

} // namespace vc
