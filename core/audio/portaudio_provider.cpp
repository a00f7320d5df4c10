/*
 * Turns a sound library's devices into two numbered lists and runs at most one stream per list
 * entry, feeding or draining it through a producer or consumer object. Public calls check the
 * index on the caller's thread and queue a job; the worker loop runs the jobs, so the stream slots
 * and tags need no lock. Construction returns once the first job has built the lists, which the
 * index checks rely on. A started stream reports its end with its tag, and a close carrying that
 * tag reaches that stream and no later one in the same slot. Shutdown travels through the same
 * queue, after which the worker closes what is still open.
 */
#include "core/audio/portaudio_provider.h"

#include "platform/sound_library_log.h"
#include "frame/runtime/engine_log.h"

#include <portaudio.h>

#include <cstdio>
#include <exception>
#include <future>

namespace vc {

// One stream together with what its callbacks need. PortAudio holds the raw address as user data,
// so the object must stay alive and in place until the stream is closed. Either producer or
// consumer is set, according to direction.
struct PortAudioAudioProvider::openStream {
    PaStream* stream = nullptr;
    audioStreamTag tag = 0;
    std::shared_ptr<AudioProducer> producer;
    std::shared_ptr<AudioConsumer> consumer;
};

namespace {

// Used for the output format probe and for opening outputs; inputs open at the rate stored in
// their entry instead.
constexpr double streamRate = 48000.0;

void say(const char* text)
{
    std::fputs(text, stdout);
    // Flushed at once so that the text appears even when standard output is a pipe or a file.
    std::fflush(stdout);
}

PaStreamParameters streamParameters(int device, int channels, bool output)
{
    PaStreamParameters p{};
    p.device = device;
    p.channelCount = channels;
    p.sampleFormat = paFloat32;
    const PaDeviceInfo* info = Pa_GetDeviceInfo(device);
    // An unknown device leaves the latency at the zero set by the initialiser above.
    if (info) p.suggestedLatency = output ? info->defaultLowOutputLatency : info->defaultLowInputLatency;
    // PortAudio's WASAPI stream information exists only in Windows builds; other
    // host APIs take no host-specific block.
    p.hostApiSpecificStreamInfo = nullptr;
    return p;
}

using streamContext = PortAudioAudioProvider::openStream;

// Output-only streams carry no input time; the output time serves the same
// purpose for the gap logic of the rings.
int outputCallback(const void*, void* output, unsigned long frames, const PaStreamCallbackTimeInfo* time,
                   PaStreamCallbackFlags, void* user)
{
    auto* s = static_cast<streamContext*>(user);
    const double t = time ? (time->inputBufferAdcTime != 0 ? time->inputBufferAdcTime : time->outputBufferDacTime) : 0;
    // The result goes back to PortAudio as the callback result, so the producer decides whether
    // the stream goes on. The count is in frames: 256 frames of a stereo stream are 512
    // interleaved floats to fill.
    return s->producer->produce(static_cast<float*>(output), static_cast<int>(frames), t);
}

int inputCallback(const void* input, void*, unsigned long frames, const PaStreamCallbackTimeInfo* time,
                  PaStreamCallbackFlags, void* user)
{
    auto* s = static_cast<streamContext*>(user);
    // The mirror of the output case: an input-only stream has no output time, so the capture time
    // is passed instead.
    const double t = time ? (time->outputBufferDacTime != 0 ? time->outputBufferDacTime : time->inputBufferAdcTime) : 0;
    return s->consumer->consume(static_cast<const float*>(input), static_cast<int>(frames), t);
}

void streamFinished(void* user)
{
    auto* s = static_cast<streamContext*>(user);
    // The tag tells the receiver which stream ended, so that a close it queues in reply can name
    // that one.
    if (s->producer) s->producer->streamFinished(s->tag);
    if (s->consumer) s->consumer->streamFinished(s->tag);
}

} // namespace

PortAudioAudioProvider::PortAudioAudioProvider()
{
    // Entry 0 of both lists stands for no device. Its device index of -1 makes the open jobs
    // return early, so slot 0 stays empty.
    outputs_.push_back({0, "None", -1, 48000, 2});
    inputs_.push_back({0, "None", -1, 48000, 1});
    worker_ = std::thread([this] { run(); });
    // Set before the first job is queued, since a job that reaches shutdown compares its thread
    // against this.
    workerId_ = worker_.get_id();
    std::promise<void> listed;
    auto done = listed.get_future();
    // Capturing the local promise by reference is sound because the constructor waits below until
    // the job has fulfilled it.
    jobs_.push([this, &listed] {
        try {
            enumerate();
        } catch (...) {
            // The slots must match whatever entries were added before the failure. The promise is
            // fulfilled here too, otherwise the constructor would wait forever; the rethrow lets
            // the worker loop log the error.
            outputStreams_.resize(outputs_.size());
            inputStreams_.resize(inputs_.size());
            listed.set_value();
            throw;
        }
        listed.set_value();
    });
    done.wait();
}

PortAudioAudioProvider::~PortAudioAudioProvider() { shutdown(); }

void PortAudioAudioProvider::run()
{
    // PortAudio probes every ALSA device and the JACK server as it initialises.
    platform::routeSoundLibraryMessages(&engineLog);
    Pa_Initialize();
    running_ = true;
    while (running_) {
        auto work = jobs_.pop();
        // An exception leaving a thread function would terminate the process, so a failing job is
        // logged and the loop moves on to the next.
        try {
            work();
        } catch (const std::exception& e) {
            engineLog().error("pa worker {}", e.what());
        } catch (...) {
            engineLog().error("paworker");
        }
    }
    say("pa close op\r\n");
    // Starts at 1 because slot 0 never holds a stream; tag 0 closes whichever stream is there.
    for (std::size_t i = 1; i < outputStreams_.size(); ++i) closeStream(outputStreams_, static_cast<int>(i), 0);
    say("pa close ip\r\n");
    for (std::size_t i = 1; i < inputStreams_.size(); ++i) closeStream(inputStreams_, static_cast<int>(i), 0);
    say("pa term\r\n");
    Pa_Terminate();
    say("pa termed\r\n");
}

void PortAudioAudioProvider::enumerate()
{
    const int n = Pa_GetDeviceCount();
    if (n < 0) engineLog().error("ERROR: Pa_CountDevices returned {}", n);
    engineLog().info("AudioProvider::enumerate {}", n);
    // List positions differ from PortAudio's device numbers. If device 0 only records, 1 only
    // plays and 2 does both, outputs become None, 1, 2 and inputs None, 0, 2. A negative count
    // skips the loop and leaves just the None entries.
    for (int i = 0; i < n; ++i) {
        const PaDeviceInfo* info = Pa_GetDeviceInfo(i);
        if (!info) continue;
        const std::string name = info->name ? info->name : "";
        if (info->maxOutputChannels > 0) {
            // Stereo is tried even on a device with one output channel; the probe then fails and
            // the mono attempt follows.
            PaStreamParameters out = streamParameters(i, 2, true);
            PaError err = Pa_IsFormatSupported(nullptr, &out, streamRate);
            int channels = 0;
            if (err == paFormatIsSupported) {
                channels = 2;
                engineLog().info("Pa op format supported {} {}", i, name);
            } else {
                out.channelCount = 1;
                err = Pa_IsFormatSupported(nullptr, &out, streamRate);
                if (err == paFormatIsSupported) {
                    channels = 1;
                    engineLog().info("Pa op format supported - mono {} {}", i, name);
                } else {
                    engineLog().info("Pa op format not supported {} {} {}", i, name, Pa_GetErrorText(err));
                }
            }
            if (channels) {
                const int index = static_cast<int>(outputs_.size());
                outputs_.push_back({index, name, i, 48000, channels});
                // Stores the list position, not the device number, and does so only for a device
                // that passed the probe.
                if (Pa_GetDefaultOutputDevice() == i) defaultOutput_ = index;
            }
        }
        if (info->maxInputChannels > 0) {
            PaStreamParameters in = streamParameters(i, 1, false);
            int rate = 0;
            if (Pa_IsFormatSupported(&in, nullptr, 48000.0) == paFormatIsSupported)
                rate = 48000;
            else if (Pa_IsFormatSupported(&in, nullptr, 44100.0) == paFormatIsSupported)
                rate = 44100;
            if (rate) {
                const int index = static_cast<int>(inputs_.size());
                inputs_.push_back({index, name, i, rate, 1});
                if (Pa_GetDefaultInputDevice() == i) defaultInput_ = index;
                engineLog().info("Pa ip format supported {} {}", i, name);
            } else {
                engineLog().info("Pa ip format not supported {} {}", i, name);
            }
        }
    }
    // One empty slot per entry, so an index checked against a list is also valid for its slots.
    outputStreams_.resize(outputs_.size());
    inputStreams_.resize(inputs_.size());
}

bool PortAudioAudioProvider::validIndex(const std::vector<audioDeviceEntry>& list, int index, const char* what) const
{
    if (index >= 0 && static_cast<std::size_t>(index) < list.size()) return true;
    engineLog().error("audio provider {} index {} out of range", what, index);
    return false;
}

void PortAudioAudioProvider::OpenOutput(int index, std::shared_ptr<AudioProducer> producer)
{
    if (!validIndex(outputs_, index, "output")) return;
    // The job holds its own share of the producer, keeping it alive until the worker gets there;
    // mutable lets that share be moved onward.
    jobs_.push([this, index, producer = std::move(producer)]() mutable {
        openOutputStream(index, std::move(producer));
    });
}

void PortAudioAudioProvider::OpenInput(int index, std::shared_ptr<AudioConsumer> consumer)
{
    if (!validIndex(inputs_, index, "input")) return;
    jobs_.push([this, index, consumer = std::move(consumer)]() mutable {
        openInputStream(index, std::move(consumer));
    });
}

void PortAudioAudioProvider::CloseOutput(int index, audioStreamTag stream)
{
    if (!validIndex(outputs_, index, "output")) return;
    jobs_.push([this, index, stream] { closeStream(outputStreams_, index, stream); });
}

void PortAudioAudioProvider::CloseInput(int index, audioStreamTag stream)
{
    if (!validIndex(inputs_, index, "input")) return;
    jobs_.push([this, index, stream] { closeStream(inputStreams_, index, stream); });
}

void PortAudioAudioProvider::openOutputStream(int index, std::shared_ptr<AudioProducer> producer)
{
    const audioDeviceEntry& e = outputs_[static_cast<std::size_t>(index)];
    engineLog().info("pa_start op {}", e.deviceIndex);
    if (e.deviceIndex < 0 || !producer) return;
    auto& slot = outputStreams_[static_cast<std::size_t>(index)];
    if (slot) {
        // A second stream would take the device from the first one's producer.
        engineLog().error("pa_start op {} refused, stream already open", e.deviceIndex);
        return;
    }
    auto s = std::make_unique<openStream>();
    // Incremented before use, so the first tag is 1 and 0 stays free to mean any stream in
    // closeStream.
    s->tag = ++lastTag_;
    // Copied rather than moved, because the failure paths below still call the producer through
    // the parameter.
    s->producer = producer;
    const PaStreamParameters out = streamParameters(e.deviceIndex, e.channels, true);
    // The callback gets the heap object's address, which stays the same when ownership moves into
    // the slot at the end.
    PaError err = Pa_OpenStream(&s->stream, nullptr, &out, streamRate, paFramesPerBufferUnspecified, paNoFlag,
                                outputCallback, s.get());
    if (err != paNoError) {
        engineLog().error("pa_openstream output failed {} {}", e.deviceIndex, Pa_GetErrorText(err));
        producer->streamOpenFailed();
        return;
    }
    err = Pa_SetStreamFinishedCallback(s->stream, streamFinished);
    if (err != paNoError) engineLog().error("Pa_SetStreamFinishedCallback output failed {}", Pa_GetErrorText(err));
    err = Pa_StartStream(s->stream);
    if (err != paNoError) {
        engineLog().error("pa_startstream output failed {} {}", e.deviceIndex, Pa_GetErrorText(err));
        // Closed again so that it holds no device; no finished report for a stream that never ran.
        Pa_SetStreamFinishedCallback(s->stream, nullptr);
        Pa_CloseStream(s->stream);
        producer->streamOpenFailed();
        return;
    }
    engineLog().info("pa_startstream output worked {}", e.deviceIndex);
    // Only a started stream reaches the slot; after a failure it stays empty and a later open can
    // try again.
    slot = std::move(s);
}

void PortAudioAudioProvider::openInputStream(int index, std::shared_ptr<AudioConsumer> consumer)
{
    const audioDeviceEntry& e = inputs_[static_cast<std::size_t>(index)];
    engineLog().info("pa_start inp {}", e.deviceIndex);
    if (e.deviceIndex < 0 || !consumer) return;
    auto& slot = inputStreams_[static_cast<std::size_t>(index)];
    if (slot) {
        engineLog().error("pa_start inp {} refused, stream already open", e.deviceIndex);
        return;
    }
    auto s = std::make_unique<openStream>();
    s->tag = ++lastTag_;
    s->consumer = consumer;
    const PaStreamParameters in = streamParameters(e.deviceIndex, 1, false);
    // Opened at the rate the probe settled on, 48000 or 44100, so the consumer may receive either.
    PaError err = Pa_OpenStream(&s->stream, &in, nullptr, e.rate, paFramesPerBufferUnspecified, paNoFlag,
                                inputCallback, s.get());
    if (err != paNoError) {
        engineLog().error("pa_openstream input failed {} {} {}", e.name, e.deviceIndex, Pa_GetErrorText(err));
        consumer->streamOpenFailed();
        return;
    }
    err = Pa_SetStreamFinishedCallback(s->stream, streamFinished);
    if (err != paNoError)
        engineLog().error("Pa_SetStreamFinishedCallback input failed {} {} {}", e.name, e.deviceIndex,
                      Pa_GetErrorText(err));
    err = Pa_StartStream(s->stream);
    if (err != paNoError) {
        engineLog().error("pa_startstream input failed {} {} {}", e.name, e.deviceIndex, Pa_GetErrorText(err));
        Pa_SetStreamFinishedCallback(s->stream, nullptr);
        Pa_CloseStream(s->stream);
        consumer->streamOpenFailed();
        return;
    }
    engineLog().info("pa_startstream input started");
    slot = std::move(s);
}

void PortAudioAudioProvider::closeStream(std::vector<std::unique_ptr<openStream>>& streams, int index,
                                         audioStreamTag stream)
{
    auto& slot = streams[static_cast<std::size_t>(index)];
    // Closing an empty slot does nothing, so a repeated close is harmless.
    if (!slot) return;
    // A close raised by the end of an earlier stream must not take the current one.
    if (stream != 0 && slot->tag != stream) return;
    // Abort drops pending buffers instead of playing them out. The slot is released last because
    // the callbacks use it until the stream is closed; errors are logged and do not stop the
    // release.
    PaError err = Pa_AbortStream(slot->stream);
    if (err != paNoError) engineLog().error("pa_abortstream  failed {} ", Pa_GetErrorText(err));
    err = Pa_CloseStream(slot->stream);
    if (err != paNoError) engineLog().error("pa_CloseStream  failed {} ", Pa_GetErrorText(err));
    slot.reset();
}

void PortAudioAudioProvider::Close()
{
    say("ap close\r\n");
    shutdown();
    say("ap closed\r\n");
}

void PortAudioAudioProvider::shutdown()
{
    auto stop = [this] {
        running_ = false;
        jobs_.shut();
    };
    // The worker cannot join itself, so it stops the loop directly.
    if (std::this_thread::get_id() == workerId_) {
        // From a job: the worker stops after this job; nobody to wait for.
        stop();
        return;
    }
    // Held across the join, so a second caller arriving meanwhile waits here and then finds
    // nothing left to join.
    std::lock_guard guard(closeLock_);
    if (!worker_.joinable()) return;
    // Queued rather than called, because running_ belongs to the worker and requests queued
    // earlier should run first.
    jobs_.push(stop);
    worker_.join();
}

// The first call builds the provider and so waits for the device listing; later calls share the
// same one, even after Close. Its destructor never runs, so Close is what ends PortAudio.
std::shared_ptr<AudioProvider> getAudioProvider()
{
    // Deliberately never destroyed: sound threads may still run while the
    // process's static objects are torn down.
    static auto* provider = new std::shared_ptr<AudioProvider>(std::make_shared<PortAudioAudioProvider>());
    return *provider;
}

} // namespace vc
